/*
 * Reads the clocking layout from section [Timbrature] of the options file and cuts records by it.
 * FromOptionsFile reads the section once and hands its values to FromValues. FromValues starts
 * from the struct's defaults and takes each key whose text is a whole number inside its range; any
 * other value keeps the default and adds one line to outOfRange. Read then checks the record's
 * length, takes the text and number fields by their 1-based positions, accepts only a real date
 * and time of day, and builds the stamp.
 */
#include "record_layout.h"

#include "ini_section.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace quor000 {
namespace {

std::optional<std::string> field(const std::string& record, int pos, int len)
{
    // With pos 19 and len 2 on a 20-character record, 18 + 2 = 20 is not past the end, so
    // substr(18, 2) gives the last two characters. A field running past the end gives nothing,
    // which refuses the record.
    if (pos < 1 || len < 1 || static_cast<std::size_t>(pos - 1 + len) > record.size())
        return std::nullopt;
    return record.substr(static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(len));
}

std::optional<int> number(const std::string& record, int pos, int len)
{
    const auto text = field(record, pos, len);
    if (!text)
        return std::nullopt;
    int value = 0;
    for (char c : *text) {
        // Only digits count: a sign or a blank refuses the field, so " 5" is not a number here.
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isLeapYear(int year)
{
    // 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Read only calls this once the month is known to be from 1 to 12, since the range tests come
    // first in its condition and stop at the first failure.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

} // namespace

RecordLayout RecordLayout::FromOptionsFile(const std::string& optionsFile, std::vector<std::string>& outOfRange)
{
    const IniValues section = IniSection(optionsFile, "Timbrature").ReadAll();
    // The lambda reads the local section by reference, which outlives the call to FromValues.
    return FromValues([&section](const char* key) { return section.Read(key); }, outOfRange);
}

RecordLayout RecordLayout::FromValues(const std::function<std::optional<std::string>(const char* key)>& valueOf,
                                      std::vector<std::string>& outOfRange)
{
    // A field must lie inside a record; a number longer than four digits is
    // no part of a date or time, and would overflow while read.
    constexpr int kLongestRecord = 4096;
    constexpr int kLongestNumber = 4;
    struct Range {
        const char* key;
        // A pointer to member lets this one table set every field in the loop below.
        int RecordLayout::*value;
        int least;
        int most;
    };
    static constexpr Range kRanges[] = {
        {"TimbLen", &RecordLayout::timbLen, 0, kLongestRecord},
        {"TermPos", &RecordLayout::termPos, 1, kLongestRecord},
        {"TermLen", &RecordLayout::termLen, 1, kLongestRecord},
        {"BadgePos", &RecordLayout::badgePos, 1, kLongestRecord},
        {"BadgeLen", &RecordLayout::badgeLen, 1, kLongestRecord},
        {"YearPos", &RecordLayout::yearPos, 1, kLongestRecord},
        {"YearLen", &RecordLayout::yearLen, 1, kLongestNumber},
        {"MonthPos", &RecordLayout::monthPos, 1, kLongestRecord},
        {"MonthLen", &RecordLayout::monthLen, 1, kLongestNumber},
        {"DayPos", &RecordLayout::dayPos, 1, kLongestRecord},
        {"DayLen", &RecordLayout::dayLen, 1, kLongestNumber},
        {"HourPos", &RecordLayout::hourPos, 1, kLongestRecord},
        {"HourLen", &RecordLayout::hourLen, 1, kLongestNumber},
        {"MinutesPos", &RecordLayout::minutesPos, 1, kLongestRecord},
        {"MinutesLen", &RecordLayout::minutesLen, 1, kLongestNumber},
        {"CausPos", &RecordLayout::causPos, 1, kLongestRecord},
        {"CausLen", &RecordLayout::causLen, 1, kLongestRecord},
    };
    RecordLayout layout;
    for (const Range& range : kRanges) {
        const auto text = valueOf(range.key);
        if (!text || text->empty())
            continue;
        int& value = layout.*range.value;
        // Cleared so that an ERANGE from strtol on a huge number is told apart from a stale errno.
        errno = 0;
        char* end = nullptr;
        // strtol skips leading blanks and takes a sign, so " 5" and "+5" pass; trailing characters
        // leave end on something other than the terminating NUL and are refused.
        long parsed = std::strtol(text->c_str(), &end, 10);
        // The monitor reads any length below 1 as the whole reply.
        if (range.value == &RecordLayout::timbLen && parsed < 0)
            parsed = 0;
        if (*end == '\0' && errno == 0 && parsed >= range.least && parsed <= range.most) {
            value = static_cast<int>(parsed);
            continue;
        }
        // For MonthLen=5 this gives "[Timbrature] MonthLen=5 is not a number from 1 to 4: 2 is
        // used", where value still holds the default.
        outOfRange.push_back(std::string("[Timbrature] ") + range.key + "=" + *text + " is not a number from "
                             + std::to_string(range.least) + " to " + std::to_string(range.most) + ": "
                             + std::to_string(value) + " is used");
    }
    return layout;
}

std::optional<ClockingFields> RecordLayout::Read(const std::string& record) const
{
    // A TimbLen of 0 accepts a record of any length.
    if (timbLen > 0 && record.size() != static_cast<std::size_t>(timbLen))
        return std::nullopt;
    const auto year = number(record, yearPos, yearLen);
    const auto month = number(record, monthPos, monthLen);
    const auto day = number(record, dayPos, dayLen);
    const auto hour = number(record, hourPos, hourLen);
    const auto minute = number(record, minutesPos, minutesLen);
    const auto terminal = field(record, termPos, termLen);
    const auto badge = field(record, badgePos, badgeLen);
    const auto cause = field(record, causPos, causLen);
    // One missing or non-numeric field refuses the whole record.
    if (!year || !month || !day || !hour || !minute || !terminal || !badge || !cause)
        return std::nullopt;
    // Two-digit years as the monitor's recovery reads them.
    const int fullYear = yearLen <= 2 ? (*year < 80 ? 2000 + *year : 1900 + *year) : *year;
    // number() never yields a negative value, so hour and minute need only an upper bound. With a
    // two-digit year "24" reads as 2024 and "85" as 1985, so 29 February is accepted for "24".
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(fullYear, *month) || *hour > 23
        || *minute > 59)
        return std::nullopt;
    char stamp[64];
    // For example "2024-02-29 08:05"; a year of at most four digits keeps the text well inside the
    // buffer.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d", fullYear, *month, *day, *hour, *minute);
    return ClockingFields{*terminal, *badge, stamp, *cause};
}

} // namespace quor000
