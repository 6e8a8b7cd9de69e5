#pragma once

#include <QDateTime>

#include <optional>

namespace platform {

// Local date-time as a day number with the time of day as fraction; day 0 is
// 30 December 1899. Every date the program keeps or sends is one of these.
using tDateTime = double;

struct DateFields {
    int year = 1899;
    int month = 12;
    int day = 30;
};

struct TimeFields {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
};

// The one clock of the program. Tests freeze it at a chosen moment and move it.
class Clock {
public:
    static tDateTime Now();
    static void Freeze(tDateTime at);
    static void Advance(double seconds);
    static void UseSystemTime();
    static bool IsFrozen();
};

tDateTime EncodeDate(int year, int month, int day);
tDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
tDateTime EncodeDateTime(const DateFields& date, const TimeFields& time);
// false when the fields do not make a real date or time.
bool TryEncodeDate(int year, int month, int day, tDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, tDateTime& result);
DateFields DecodeDate(tDateTime value);
TimeFields DecodeTime(tDateTime value);
// Monday = 1 ... Sunday = 7.
int DayOfWeek(tDateTime value);

tDateTime FromQDateTime(const QDateTime& value);
QDateTime ToQDateTime(tDateTime value);

} // namespace platform
