/*
 * Runs the time duties of the main tick: the daylight-saving change when its day and minute come,
 * and the sending of the time to the terminals through the net root; it also sets the PC's date or
 * time. One shared tTimeSending, created on first use, holds the minute of the last sending and
 * whether the fixed minute has been served. MarkTimeSent, called after a change or a dialog,
 * restarts the interval count.
 */
#include "time/time_services.h"

#include "config/formatting.h"
#include "config/options.h"
#include "model/net.h"
#include "platform/system_clock.h"

#include <cmath>

namespace {

using platform::tDateTime;

constexpr int kMinutesPerDay = 1440;

tDateTime dayOf(tDateTime value)
{
    // Date values count days, with the time of day as the fraction.
    return std::floor(value);
}

// Time of day of a moment, rounded to the millisecond like every decoded time.
tDateTime timeOf(tDateTime value)
{
    const platform::TimeFields t = platform::DecodeTime(value);
    return platform::EncodeTime(t.hour, t.minute, t.second, t.msec);
}

void markLastSend()
{
    MarkTimeSent();
}

void requestSendTime()
{
    if (tNet* root = NetRoot())
        root->RequestSendTime();
}

void requestSendLegal()
{
    if (tNet* root = NetRoot())
        root->RequestSendLegal();
}

} // namespace

tTimeSending& TimeSending()
{
    static tTimeSending sending;
    return sending;
}

void ResetTimeSending()
{
    // The interval count starts now, and the fixed minute counts as already served.
    TimeSending() = {MinuteOfDay(platform::Clock::Now()), true};
}

void MarkTimeSent()
{
    TimeSending().lastSendMinute = MinuteOfDay(platform::Clock::Now());
}

tDateTime DefaultLegalDay()
{
    const platform::DateFields today = platform::DecodeDate(platform::Clock::Now());
    int year = today.year;
    int month = 3;
    // April to October gives October of this year, November and December give March of next year,
    // January to March give March of this year.
    if (today.month >= 4 && today.month <= 10) {
        month = 10;
    } else if (today.month >= 11) {
        ++year;
    }
    tDateTime day = platform::EncodeDate(year, month, 31);
    while (platform::DayOfWeek(day) != 7)
        day -= 1;
    return day;
}

bool LegalChangeDue()
{
    const tDateTime legalDay = Options().LegalDay;
    // LegalDay 0 means no change is scheduled; from that day on the change is due, so a missed day
    // still changes later.
    return legalDay != 0 && dayOf(platform::Clock::Now()) >= dayOf(legalDay);
}

bool SetPcDate(int year, int month, int day, QString* refusal)
{
    tDateTime date = 0;
    if (!platform::TryEncodeDate(year, month, day, date))
        return false;
    // Keeps the time of day and replaces only the date; an invalid date returns false without
    // touching the clock.
    return platform::SetLocalClock(date + timeOf(platform::Clock::Now()), refusal);
}

bool SetPcTime(int hour, int minute, int second, int msec, QString* refusal)
{
    tDateTime time = 0;
    if (!platform::TryEncodeTime(hour, minute, second, msec, time))
        return false;
    return platform::SetLocalClock(dayOf(platform::Clock::Now()) + time, refusal);
}

void TimeTick()
{
    CheckLegalChange();
    CheckTimeSending();
}

void CheckLegalChange()
{
    tOptions& o = Options();
    if (!LegalChangeDue())
        return;
    const tDateTime now = platform::Clock::Now();
    // Clearing LegalDay below makes the change run only once, in the minute of LegalTime.
    if (MinuteOfDay(now) != MinuteOfDay(o.LegalTime))
        return;
    const platform::TimeFields current = platform::DecodeTime(now);
    const platform::TimeFields newTime = platform::DecodeTime(o.LegalNewTime);
    o.LegalOldDay = o.LegalDay;
    o.LegalOldTime = timeOf(now);
    // The new hour and minute keep the current seconds.
    o.LegalOldNewTime = platform::EncodeTime(newTime.hour, newTime.minute, current.second);
    o.LegalDay = 0;
    WriteOptions();
    markLastSend();
}

void CheckTimeSending()
{
    tTimeSending& sending = TimeSending();
    const tOptions& o = Options();
    const int minute = MinuteOfDay(platform::Clock::Now());
    // Modality 1 sends at minute TimeLimit of the day, 2 every TimeLimit minutes; other values
    // send nothing.
    switch (o.Modality) {
    case 1:
        if (minute != o.TimeLimit) {
            // Reset in every other minute, so the next day fires again.
            sending.sentThisMinute = false;
        } else if (!sending.sentThisMinute) {
            requestSendTime();
            sending.sentThisMinute = true;
        }
        break;
    case 2: {
        int elapsed = minute - sending.lastSendMinute;
        // Across midnight: last at 1430, now at 5 gives -1425 + 1440 = 15 minutes.
        if (elapsed < 0)
            elapsed += kMinutesPerDay;
        if (elapsed >= o.TimeLimit) {
            requestSendTime();
            sending.lastSendMinute = minute;
        }
        break;
    }
    default:
        break;
    }
}

void AfterTimeDialog(bool confirmed)
{
    if (confirmed && Options().SendNow)
        requestSendTime();
    markLastSend();
}

void AfterLegalDialog(bool confirmed)
{
    // Daylight-saving data are sent only while a change is scheduled and not yet due.
    if (confirmed && Options().LegalDay != 0 && !LegalChangeDue())
        requestSendLegal();
    markLastSend();
}

void StartupLegalRequest()
{
    if (Options().LegalDay != 0 && !LegalChangeDue())
        requestSendLegal();
}
