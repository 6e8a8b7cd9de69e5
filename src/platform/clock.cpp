#include "platform/clock.h"

#include <QDate>
#include <QMutex>

#include <cmath>
#include <cstdint>
#include <ctime>

namespace platform {
namespace {

const QDate epoch(1899, 12, 30);
constexpr double msecPerDay = 86400000.0;

QMutex clockLock;
std::optional<tDateTime> frozenAt;

// 1 January 1970 as a day number.
constexpr int64_t kUnixEpochDay = 25569;
constexpr int64_t kMsPerDay = 86400000;

// The local offset from UTC of the minute last asked about. Time zones
// change their offset on a minute's boundary at the finest, so a minute's
// offset serves every reading in it and the zone rules are consulted once a
// minute rather than at every event. Guarded by clockLock.
struct LocalOffset {
    int64_t minute = -1;
    int64_t offsetSeconds = 0;
};
LocalOffset cachedOffset;

int64_t localOffsetSeconds(int64_t utcSeconds)
{
    const int64_t minute = utcSeconds / 60;
    if (cachedOffset.minute != minute) {
        const time_t at = static_cast<time_t>(utcSeconds);
        struct tm local {};
        localtime_r(&at, &local);
        cachedOffset = {minute, static_cast<int64_t>(local.tm_gmtoff)};
    }
    return cachedOffset.offsetSeconds;
}

} // namespace

tDateTime Clock::Now()
{
    QMutexLocker lock(&clockLock);
    if (frozenAt)
        return *frozenAt;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t localMs = (static_cast<int64_t>(now.tv_sec) + localOffsetSeconds(now.tv_sec)) * 1000
        + now.tv_nsec / 1000000;
    const int64_t day = localMs >= 0 ? localMs / kMsPerDay : (localMs - kMsPerDay + 1) / kMsPerDay;
    return static_cast<double>(kUnixEpochDay + day) + static_cast<double>(localMs - day * kMsPerDay) / 86400000.0;
}

void Clock::Freeze(tDateTime at)
{
    QMutexLocker lock(&clockLock);
    frozenAt = at;
}

void Clock::Advance(double seconds)
{
    QMutexLocker lock(&clockLock);
    if (!frozenAt)
        frozenAt = FromQDateTime(QDateTime::currentDateTime());
    *frozenAt += seconds / 86400.0;
}

void Clock::UseSystemTime()
{
    QMutexLocker lock(&clockLock);
    frozenAt.reset();
}

bool Clock::IsFrozen()
{
    QMutexLocker lock(&clockLock);
    return frozenAt.has_value();
}

bool TryEncodeDate(int year, int month, int day, tDateTime& result)
{
    const QDate date(year, month, day);
    if (!date.isValid() || year < 1 || year > 9999)
        return false;
    result = static_cast<double>(epoch.daysTo(date));
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, tDateTime& result)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0
        || msec > 999)
        return false;
    result = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / msecPerDay;
    return true;
}

tDateTime EncodeDate(int year, int month, int day)
{
    tDateTime result = 0;
    TryEncodeDate(year, month, day, result);
    return result;
}

tDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    tDateTime result = 0;
    TryEncodeTime(hour, minute, second, msec, result);
    return result;
}

tDateTime EncodeDateTime(const DateFields& date, const TimeFields& time)
{
    return EncodeDate(date.year, date.month, date.day)
        + EncodeTime(time.hour, time.minute, time.second, time.msec);
}

namespace {

// Splits a day number into whole days and milliseconds of the day. Negative
// day numbers (before 1899) keep a positive time of day, as the fraction's
// absolute value, which is how such dates have always been read.
void split(tDateTime value, qint64& days, qint64& msec)
{
    days = static_cast<qint64>(std::trunc(value));
    msec = std::llround(std::fabs(value - static_cast<double>(days)) * msecPerDay);
    if (msec >= static_cast<qint64>(msecPerDay)) {
        msec -= static_cast<qint64>(msecPerDay);
        days += value < 0 ? -1 : 1;
    }
}

} // namespace

DateFields DecodeDate(tDateTime value)
{
    qint64 days = 0, msec = 0;
    split(value, days, msec);
    const QDate date = epoch.addDays(days);
    return {date.year(), date.month(), date.day()};
}

TimeFields DecodeTime(tDateTime value)
{
    qint64 days = 0, msec = 0;
    split(value, days, msec);
    TimeFields t;
    t.hour = static_cast<int>(msec / 3600000);
    t.minute = static_cast<int>(msec / 60000 % 60);
    t.second = static_cast<int>(msec / 1000 % 60);
    t.msec = static_cast<int>(msec % 1000);
    return t;
}

int DayOfWeek(tDateTime value)
{
    const DateFields d = DecodeDate(value);
    return QDate(d.year, d.month, d.day).dayOfWeek();
}

tDateTime FromQDateTime(const QDateTime& value)
{
    const QDateTime local = value.toLocalTime();
    const QTime t = local.time();
    return EncodeDate(local.date().year(), local.date().month(), local.date().day())
        + EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

QDateTime ToQDateTime(tDateTime value)
{
    const DateFields d = DecodeDate(value);
    const TimeFields t = DecodeTime(value);
    return QDateTime(QDate(d.year, d.month, d.day), QTime(t.hour, t.minute, t.second, t.msec));
}

} // namespace platform
