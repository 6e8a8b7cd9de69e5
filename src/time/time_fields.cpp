/*
 * Moves a date or time field by days or minutes and returns the new text.
 */
#include "time/time_fields.h"

#include "config/formatting.h"
#include "config/input_checks.h"

namespace {

constexpr int kMinutesPerDay = 1440;

} // namespace

QString StepDate(InputField& field, int days)
{
    return FormatDate(CheckFieldDate(field) + days);
}

QString StepMinute(InputField& field, int minutes)
{
    // Adding 1440 again turns negatives around: 00:00 - 1 gives (-1 % 1440 + 1440) % 1440 = 1439,
    // i.e. 23:59.
    const int minute = ((CheckFieldTime(field) + minutes) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
    return FormatTime(platform::EncodeTime(minute / 60, minute % 60, 0));
}
