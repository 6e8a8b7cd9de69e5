#include "record_layout.h"

#include "ini_section.h"

#include <cstdio>
#include <cstdlib>

namespace quor000 {
namespace {

std::optional<std::string> field(const std::string& record, int pos, int len)
{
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
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

} // namespace

RecordLayout RecordLayout::FromOptionsFile(const std::string& optionsFile)
{
    const IniSection section(optionsFile, "Timbrature");
    auto read = [&section](const char* key, int& value) {
        const auto text = section.Read(key);
        if (!text || text->empty())
            return;
        char* end = nullptr;
        const long parsed = std::strtol(text->c_str(), &end, 10);
        if (*end == '\0' && parsed >= 0 && parsed <= 4096)
            value = static_cast<int>(parsed);
    };
    RecordLayout l;
    read("TimbLen", l.timbLen);
    read("TermPos", l.termPos);
    read("TermLen", l.termLen);
    read("BadgePos", l.badgePos);
    read("BadgeLen", l.badgeLen);
    read("YearPos", l.yearPos);
    read("YearLen", l.yearLen);
    read("MonthPos", l.monthPos);
    read("MonthLen", l.monthLen);
    read("DayPos", l.dayPos);
    read("DayLen", l.dayLen);
    read("HourPos", l.hourPos);
    read("HourLen", l.hourLen);
    read("MinutesPos", l.minutesPos);
    read("MinutesLen", l.minutesLen);
    read("CausPos", l.causPos);
    read("CausLen", l.causLen);
    return l;
}

std::optional<ClockingFields> RecordLayout::Read(const std::string& record) const
{
    if (record.size() != static_cast<std::size_t>(timbLen))
        return std::nullopt;
    const auto year = number(record, yearPos, yearLen);
    const auto month = number(record, monthPos, monthLen);
    const auto day = number(record, dayPos, dayLen);
    const auto hour = number(record, hourPos, hourLen);
    const auto minute = number(record, minutesPos, minutesLen);
    const auto terminal = field(record, termPos, termLen);
    const auto badge = field(record, badgePos, badgeLen);
    const auto cause = field(record, causPos, causLen);
    if (!year || !month || !day || !hour || !minute || !terminal || !badge || !cause)
        return std::nullopt;
    // Two-digit years as the monitor's recovery reads them.
    const int fullYear = yearLen <= 2 ? (*year < 80 ? 2000 + *year : 1900 + *year) : *year;
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(fullYear, *month) || *hour > 23
        || *minute > 59)
        return std::nullopt;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d", fullYear, *month, *day, *hour, *minute);
    return ClockingFields{*terminal, *badge, stamp, *cause};
}

} // namespace quor000
