/*
 * Runs a radio clock: its settings live in the options file's Synchronizer section, and a state
 * machine paced by SyncTick takes the readings. In Idle a countdown checks every few ticks whether
 * the configured minute has come. PollClock then writes the poll byte, arms a virtual timer and
 * waits while DataArrived collects bytes until the end byte, the byte limit or the timeout.
 * ProcessTelegram judges the bytes, checks the tolerance, may set the PC clock and have the time
 * sent to terminals, and records the result. Failures retry after Interval minutes while attempts
 * remain; RequestNow follows the same path but is never retried.
 */
#include "time/syncro.h"

#include "config/files.h"
#include "config/formatting.h"
#include "config/options.h"
#include "config/profile_file.h"
#include "engine/port_factory.h"
#include "engine/timer_manager.h"
#include "log/event_log.h"
#include "model/net.h"
#include "time/time_services.h"

#include <QLoggingCategory>

#include <cmath>
#include <utility>

// Logs at info level and above by default; state changes and dropped bytes are logged only at
// debug level.
Q_LOGGING_CATEGORY(lcSync, "quorvin.time.sync", QtInfoMsg)

namespace {

using platform::tDateTime;

// The options-file section that holds every key below.
const QString kSection = QStringLiteral("Synchronizer");

// The minute is checked once the countdown runs out, about every 11 seconds.
constexpr int kMinuteCheckTicks = 10;
// After a daily reading the countdown outlasts its minute, so that the same
// minute does not start a second one.
constexpr int kAfterDailyTicks = 65;
// After a manual reading or failure, the countdown restarts on the usual check cycle.
constexpr int kAfterManualTicks = 10;
// Far more than any telegram: a line that only brings noise is judged at once.
constexpr int kMaxReplyBytes = 256;

// A single table drives both reading and saving, so the keys stay in step; the fallback applies
// when a key is missing or is not an integer.
struct tFlagKey {
    const char* key;
    bool tSyncSettings::*field;
    bool fallback;
};
constexpr tFlagKey kFlags[] = {
    {"UseSynchro", &tSyncSettings::UseSynchro, false},
    {"Orolo3000", &tSyncSettings::Orolo3000, true},
    {"IgnoreNoSyncro", &tSyncSettings::IgnoreNoSyncro, false},
    {"UpdatePc", &tSyncSettings::UpdatePc, false},
    {"SendToterminals", &tSyncSettings::SendToterminals, true},
};

// A value outside its limits reads as the fallback; for example, a Retry outside kSyncRetryLimits
// becomes 3.
struct tNumberKey {
    const char* key;
    int tSyncSettings::*field;
    tSyncLimits limits;
    int fallback;
};
constexpr tNumberKey kNumbers[] = {
    {"Port", &tSyncSettings::Port, kSyncPortLimits, 1},
    {"Speed", &tSyncSettings::Speed, kSyncSpeedLimits, 6},
    {"Tollerance", &tSyncSettings::Tollerance, kSyncTolleranceLimits, 15},
    {"Retry", &tSyncSettings::Retry, kSyncRetryLimits, 3},
    {"Interval", &tSyncSettings::Interval, kSyncIntervalLimits, 1},
};

QString deviceName(int port)
{
    // Port 3 becomes "Com3".
    return QStringLiteral("Com") + QString::number(port);
}

// The speed indexes are the first entries of the port's rates.
TBaudRate baudRate(int speedIndex)
{
    return static_cast<TBaudRate>(speedIndex);
}

} // namespace

const char* SyncStateName(tSyncState state)
{
    // Names used in log lines; any value outside the enum gives "?".
    switch (state) {
    case tSyncState::Idle:
        return "idle";
    case tSyncState::AwaitingReply:
        return "awaiting reply";
    case tSyncState::AwaitingRetry:
        return "awaiting retry";
    }
    return "?";
}

tSyncro::tSyncro()
    : fPort(CreateComm())
{
    LoadSyncSettings();
    fPort->SetDeviceName(deviceName(fSettings.Port));
    fPort->SetBaudRate(TBaudRate::cbr9600);
    fPort->SetDatabits(TDatabits::da8);
    fPort->SetParity(TParity::paNone);
    fPort->SetStopbits(TStopbits::sb10);
    fPort->SetMonitorEvents(TCommEventType::evRxChar);
    // Every received character leads to DataArrived.
    fPort->OnRxChar = [this](int) { DataArrived(); };
}

tSyncro::~tSyncro()
{
    // Cancels any virtual timer still set for this object.
    CancelVirtualTimer(this);
}

bool tSyncro::Effective() const
{
    // Both the clock's own switch and the general Clock option must be on; with either one off,
    // ticks and StartSync do nothing.
    return fSettings.UseSynchro && Options().Clock;
}

tSyncFormat tSyncro::format() const
{
    return fSettings.Orolo3000 ? tSyncFormat::Orolo3000 : tSyncFormat::Standard;
}

void tSyncro::LoadSyncSettings()
{
    fSettings = ReadSyncSettings();
}

tSyncSettings ReadSyncSettings()
{
    // The file is read afresh on every call, so the result matches whatever was last saved.
    const ProfileDocument doc = ProfileFile(OptionsFileName()).Load();
    tSyncSettings read;
    for (const tFlagKey& flag : kFlags) {
        const std::optional<QString> value = doc.Value(kSection, QString::fromLatin1(flag.key));
        const std::optional<int> number = value ? ProfileFile::ParseInteger(*value) : std::nullopt;
        // Any non-zero integer means true; text that is not an integer takes the fallback.
        read.*flag.field = number ? *number != 0 : flag.fallback;
    }
    if (const std::optional<QString> value = doc.Value(kSection, QStringLiteral("Time"))) {
        // An unreadable Time keeps the default from tSyncSettings.
        if (const std::optional<tDateTime> time = ParseTime(*value))
            read.Time = *time;
    }
    for (const tNumberKey& number : kNumbers) {
        const std::optional<QString> value = doc.Value(kSection, QString::fromLatin1(number.key));
        const std::optional<int> parsed = value ? ProfileFile::ParseInteger(*value) : std::nullopt;
        const bool fits = parsed && *parsed >= number.limits.low && *parsed <= number.limits.high;
        read.*number.field = fits ? *parsed : number.fallback;
    }
    // Missing texts read as empty.
    read.Result = doc.Value(kSection, QStringLiteral("Result")).value_or(QString());
    read.LastReceived = doc.Value(kSection, QStringLiteral("LastReceived")).value_or(QString());
    return read;
}

bool SyncPortReserved(int portNumber)
{
    // Judged from the file rather than from a running instance, so code without one can still tell
    // whether a port number belongs to the clock.
    const tSyncSettings settings = ReadSyncSettings();
    return settings.UseSynchro && Options().Clock && settings.Port == portNumber;
}

bool tSyncro::SaveSyncSettings()
{
    const tSyncSettings& s = fSettings;
    // UseSynchro is saved as the effective state, so with the Clock option off it is written as 0
    // even when it is set.
    const bool effective = Effective();
    // Every key is rewritten from fSettings, and the update's result is returned.
    return ProfileFile(OptionsFileName()).Update([&](ProfileDocument& doc) {
        for (const tFlagKey& flag : kFlags) {
            const bool value = flag.field == &tSyncSettings::UseSynchro ? effective : s.*flag.field;
            doc.SetValue(kSection, QString::fromLatin1(flag.key), value ? QStringLiteral("1") : QStringLiteral("0"));
        }
        doc.SetValue(kSection, QStringLiteral("Time"), IniTimeText(s.Time));
        for (const tNumberKey& number : kNumbers)
            doc.SetValue(kSection, QString::fromLatin1(number.key), QString::number(s.*number.field));
        doc.SetValue(kSection, QStringLiteral("Result"), s.Result);
        doc.SetValue(kSection, QStringLiteral("LastReceived"), s.LastReceived);
    });
}

void tSyncro::StartSync()
{
    // OpenPort throws tSyncException when the port cannot be opened.
    if (Effective())
        OpenPort(fSettings.Port, fSettings.Speed);
}

void tSyncro::OpenPort(int port, int speedIndex)
{
    const QString name = deviceName(port);
    // If the same port is already open, only the rate changes, without closing the port.
    if (name == fPort->DeviceName() && fPort->Enabled()) {
        fPort->SetBaudRate(baudRate(speedIndex));
        return;
    }
    // The previous port is remembered so that a failed switch can restore it.
    const QString previousName = fPort->DeviceName();
    const TBaudRate previousRate = fPort->BaudRate();
    const bool previousOpen = fPort->Enabled();
    fPort->Close();
    fPort->SetDeviceName(name);
    fPort->SetBaudRate(baudRate(speedIndex));
    try {
        fPort->Open();
        return;
    } catch (const ECommError& error) {
        qCInfo(lcSync).noquote() << "radio clock port" << name << error.Text();
    }
    // The new port failed, so the old name and rate are restored and the old port is reopened if
    // it was open. Readings go on there while the caller gets the exception.
    fPort->SetDeviceName(previousName);
    fPort->SetBaudRate(previousRate);
    if (previousOpen) {
        try {
            fPort->Open();
        } catch (const ECommError& error) {
            qCInfo(lcSync).noquote() << "radio clock port" << previousName << error.Text();
        }
    }
    throw tSyncException(MsgFormat("SyncOpenErr", {port}));
}

void tSyncro::ClosePort()
{
    fPort->Close();
}

bool tSyncro::PortOpen() const
{
    return fPort->Enabled();
}

void tSyncro::SetState(tSyncState state)
{
    // Only real transitions are logged.
    if (state != fState)
        qCDebug(lcSync) << SyncStateName(fState) << "->" << SyncStateName(state);
    fState = state;
}

void tSyncro::SyncTick()
{
    if (!Effective())
        return;
    switch (fState) {
    case tSyncState::Idle:
        // The countdown reloads on the tick after it reaches zero. From 1 it drops to 0 and the
        // minute is checked; the next tick sets it to 10, so a check comes every 11 ticks.
        if (fMinuteCountdown > 0) {
            if (--fMinuteCountdown == 0)
                CheckMinute();
        } else {
            fMinuteCountdown = kMinuteCheckTicks;
        }
        break;
    case tSyncState::AwaitingRetry:
        // fRetryCountdown starts at Interval × 60; with Interval 1 the next poll comes on the 61st
        // tick.
        if (fRetryCountdown <= 0)
            PollClock();
        else
            --fRetryCountdown;
        break;
    case tSyncState::AwaitingReply:
        // Nothing is counted here: the reply or the reply timer ends this state.
        break;
    }
}

void tSyncro::CheckMinute()
{
    // Only the configured minute of the day starts a daily reading.
    if (MinuteOfDay(platform::Clock::Now()) != MinuteOfDay(fSettings.Time))
        return;
    // Each daily reading starts with the full number of attempts.
    fAttemptsLeft = fSettings.Retry;
    PollClock();
}

void tSyncro::RequestNow()
{
    // A manual request leaves fAttemptsLeft alone, because SyncFailed never retries one.
    fManual = true;
    PollClock();
}

void tSyncro::PollClock()
{
    LogAlways(Msg("SyncPoll"));
    fBuffer.clear();
    // The state changes before the port is tried, so a refusal below goes through SyncFailed like
    // any other failed reading.
    SetState(tSyncState::AwaitingReply);
    // A port lost since the last reading (a USB adapter pulled out and put
    // back) is opened again rather than polled in vain for months.
    if (!fPort->Enabled() && Effective()) {
        try {
            fPort->Open();
        } catch (const ECommError& error) {
            qCInfo(lcSync).noquote() << "radio clock port" << fPort->DeviceName() << error.Text();
        }
    }
    if (!fPort->Enabled()) {
        // A port that stays closed counts as a failed attempt.
        Refuse(MsgFormat("SyncOpenErr", {fSettings.Port}));
        return;
    }
    // The timer is armed before the poll is written, and its arming is kept so that event can tell
    // this exchange's message from older ones.
    fReplyArming = SetVirtualTimer(this, kReplyMs);
    fPort->Write(QByteArray(1, SyncPollCharacter(format())));
}

void tSyncro::CancelReplyTimer()
{
    // Zeroing the arming makes any message already posted fail the check in event.
    fReplyArming = 0;
    CancelVirtualTimer(this);
}

bool tSyncro::event(QEvent* event)
{
    if (event->type() != tTimerMessage::MessageType())
        return QObject::event(event);
    // A message posted before the reply came or the poll was repeated
    // belongs to an exchange that is over.
    if (static_cast<tTimerMessage*>(event)->Arming() != fReplyArming || fState != tSyncState::AwaitingReply)
        return true;
    fReplyArming = 0;
    ReplyTimedOut();
    return true;
}

void tSyncro::DataArrived()
{
    // Whatever is queued is read; a negative queue size reads nothing.
    const QByteArray bytes = fPort->Read(std::max(fPort->InQueue(), 0));
    // Bytes that arrive outside a reading are dropped so they cannot prefix the next telegram.
    if (fState != tSyncState::AwaitingReply) {
        qCDebug(lcSync) << "dropped" << bytes.size() << "bytes outside a reading";
        return;
    }
    fBuffer += bytes;
    if (fBuffer.isEmpty())
        return;
    // A reply ends at the format's end byte or once it passes 256 bytes; in either case the timer
    // is cancelled before the bytes are judged.
    if (fBuffer.endsWith(SyncEndCharacter(format())) || fBuffer.size() > kMaxReplyBytes) {
        CancelReplyTimer();
        ProcessTelegram();
    }
}

void tSyncro::ReplyTimedOut()
{
    // Bytes that never made a whole telegram are judged as they stand: the
    // operator learns that the clock answered wrongly, not that it was silent.
    if (!fBuffer.isEmpty()) {
        ProcessTelegram();
        return;
    }
    // No byte arrived at all, so the clock was silent.
    Refuse(Msg("SyncTimeout"));
}

void tSyncro::ProcessTelegram()
{
    // The buffer is taken and left empty in one step.
    const QByteArray telegram = std::exchange(fBuffer, QByteArray());
    const tDateTime now = platform::Clock::Now();
    const tSyncReading reading = ReadSyncTelegram(format(), telegram, fSettings.IgnoreNoSyncro, now);
    // The leap second is logged even when the telegram is then refused.
    if (reading.leapSecond)
        LogAlways(Msg("SyncLeapSecond"));
    if (reading.faultKey) {
        Refuse(Msg(QString::fromLatin1(reading.faultKey)));
        return;
    }
    LogAlways(MsgFormat("SyncTimeReceived", {FormatTime(reading.time)}));
    LogAlways(MsgFormat("SyncTimePc", {FormatTime(now)}));
    // Two instants, not two times of day: the date is today's already, and a
    // reading either side of midnight compares soundly all the same.
    const double differenceMs = std::fabs(reading.date + reading.time - now) * 86400000.0;
    // With Tollerance 15 the limit is 900000 ms, so a reading 20 minutes off (1200000 ms) is
    // refused.
    if (std::llround(differenceMs) > static_cast<long long>(fSettings.Tollerance) * 60000) {
        Refuse(Msg("SyncTollerance"));
        return;
    }
    QString refusal;
    if (fSettings.UpdatePc) {
        // The PC clock is set only with UpdatePc. Terminals are asked for the time whenever
        // SendToterminals is on, whatever SetPcClock returned.
        refusal = SetPcClock(reading.date, reading.time);
        if (fSettings.SendToterminals) {
            if (tNet* root = NetRoot())
                root->RequestSendTime();
            MarkTimeSent();
        }
    }
    // The success is recorded first; if the PC refused the time, that refusal then replaces Result
    // with its own text and LastReceived is kept.
    RecordResult(Msg("SyncOk"), reading.time, reading.date);
    if (!refusal.isEmpty())
        RecordRefusal(refusal);
    // Manual readings return to the usual check cycle.
    fMinuteCountdown = fManual ? kAfterManualTicks : kAfterDailyTicks;
    fManual = false;
    SetState(tSyncState::Idle);
}

QString tSyncro::SetPcClock(tDateTime date, tDateTime time)
{
    // Both calls run even if setting the date fails, and milliseconds are set to 0. The result is
    // empty only when both succeeded; otherwise it is the text they left in refusal.
    const platform::DateFields d = platform::DecodeDate(date);
    const platform::TimeFields t = platform::DecodeTime(time);
    QString refusal;
    const bool dateSet = SetPcDate(d.year, d.month, d.day, &refusal);
    const bool timeSet = SetPcTime(t.hour, t.minute, t.second, 0, &refusal);
    return dateSet && timeSet ? QString() : refusal;
}

void tSyncro::Refuse(const QString& text)
{
    // Every refusal is logged before it counts as a failure.
    LogAlways(text);
    SyncFailed(text);
}

void tSyncro::SyncFailed(const QString& text)
{
    // A zero date records the text without touching LastReceived.
    RecordResult(text, 0, 0);
    fBuffer.clear();
    // Manual requests are never retried.
    if (fManual) {
        fManual = false;
        fMinuteCountdown = kAfterManualTicks;
        SetState(tSyncState::Idle);
    } else if (fAttemptsLeft < 2) {
        fMinuteCountdown = kAfterDailyTicks;
        SetState(tSyncState::Idle);
    } else {
        --fAttemptsLeft;
        // Interval is in minutes and is counted down in ticks.
        fRetryCountdown = fSettings.Interval * 60;
        SetState(tSyncState::AwaitingRetry);
    }
}

void tSyncro::RecordResult(const QString& text, tDateTime time, tDateTime date)
{
    fSettings.Result = text;
    // A zero date marks a failure. Only a success changes LastReceived and is logged here, since
    // Refuse logs failures itself.
    if (date != 0) {
        fSettings.LastReceived = FormatDate(date) + u' ' + FormatTime(time);
        // The text shown and kept names the reading it reports.
        fSettings.Result = FormatText(text, {fSettings.LastReceived});
        LogAlways(fSettings.Result);
    }
    ShowAndWriteResult();
}

void tSyncro::RecordRefusal(const QString& reason)
{
    fSettings.Result = MsgFormat("SyncPcNotSet", {reason});
    const tDateTime today = std::floor(platform::Clock::Now());
    // Only the first refusal of a day is logged; later ones still update Result and the file.
    if (today != fRefusalLoggedDay) {
        fRefusalLoggedDay = today;
        LogAlways(fSettings.Result);
    }
    ShowAndWriteResult();
}

void tSyncro::ShowAndWriteResult()
{
    // Only manual requests show their result, and only when a view is attached.
    if (fManual && fResultView)
        fResultView->ShowSyncResult(fSettings.Result, fSettings.LastReceived);
    // Only Result and LastReceived are rewritten; other keys stay as saved.
    ProfileFile(OptionsFileName()).Update([this](ProfileDocument& doc) {
        doc.SetValue(kSection, QStringLiteral("Result"), fSettings.Result);
        doc.SetValue(kSection, QStringLiteral("LastReceived"), fSettings.LastReceived);
    });
}
