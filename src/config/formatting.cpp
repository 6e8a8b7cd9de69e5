/*
 * Text conversions for dates, times, durations, flags and bytes. Formatting is fixed-width with
 * zero padding. Parsing accepts only plain digits in fields of bounded length and leaves range
 * checks to the platform's TryEncode functions. Any failure gives nullopt.
 */
#include "config/formatting.h"

#include <QStringList>

#include <cmath>
#include <cstdlib>

namespace {

// Pads to at least two digits, so 7 gives "07"; wider values are not cut.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Whole unsigned decimal field of 1..maxDigits digits.
std::optional<int> field(const QString& text, int maxDigits)
{
    // Rejects empty and over-long fields. No sign or space is allowed, so "+5" and " 5" fail. Four
    // digits at most keeps the value far from overflow.
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

QString FormatDate(platform::tDateTime date)
{
    // A zero value stands for no date and formats as an empty string.
    if (date == 0)
        return QString();
    const platform::DateFields d = platform::DecodeDate(date);
    // Day and month are padded to two digits and the year to four, so year 987 shows as "0987".
    return twoDigits(d.day) + u'/' + twoDigits(d.month) + u'/' + QStringLiteral("%1").arg(d.year, 4, 10, QLatin1Char('0'));
}

QString FormatTime(platform::tDateTime time)
{
    const platform::TimeFields t = platform::DecodeTime(time);
    return twoDigits(t.hour) + u':' + twoDigits(t.minute) + u':' + twoDigits(t.second);
}

QString MinutesToHhMm(int minutes)
{
    const QString sign = minutes < 0 ? QStringLiteral("-") : QString();
    // The absolute value is taken as long long, so the most negative int negates without overflow.
    // For example, -75 gives "-01:15", and 1500 gives "25:00" because hours do not wrap.
    const long long m = std::llabs(static_cast<long long>(minutes));
    return sign + QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
}

int MinuteOfDay(platform::tDateTime time)
{
    const platform::TimeFields t = platform::DecodeTime(time);
    // Seconds are dropped, so 13:45:59 gives 825.
    return t.hour * 60 + t.minute;
}

QString ParityName(char parity)
{
    // Only the upper-case letters are known; any other character gives an empty string.
    switch (parity) {
    case 'E':
        return QStringLiteral("Even");
    case 'N':
        return QStringLiteral("None");
    case 'O':
        return QStringLiteral("Odd");
    default:
        return QString();
    }
}

QString OkKo(bool ok)
{
    return ok ? QStringLiteral("OK") : QStringLiteral("KO");
}

QString HexDump(const QByteArray& data)
{
    // At most 80 bytes are shown, each as two upper-case hex digits and a space, trailing space
    // included; byte 0x0A gives "0A ".
    constexpr qsizetype kMaxBytes = 80;
    static const char digits[] = "0123456789ABCDEF";
    const qsizetype count = qMin(data.size(), kMaxBytes);
    QString out;
    out.reserve(count * 3);
    for (qsizetype i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        out += QLatin1Char(digits[byte >> 4]);
        out += QLatin1Char(digits[byte & 0x0F]);
        out += u' ';
    }
    return out;
}

std::optional<platform::tDateTime> ParseDate(const QString& text)
{
    // The trimmed text must split on '/' into exactly three parts, with a four-digit year;
    // one-digit days and months such as "5/3/1999" are accepted.
    const QStringList parts = text.trimmed().split(u'/');
    if (parts.size() != 3 || parts[2].size() != 4)
        return std::nullopt;
    const auto day = field(parts[0], 2);
    const auto month = field(parts[1], 2);
    const auto year = field(parts[2], 4);
    platform::tDateTime result = 0;
    if (!day || !month || !year || !platform::TryEncodeDate(*year, *month, *day, result))
        return std::nullopt;
    return result;
}

std::optional<platform::tDateTime> ParseTime(const QString& text)
{
    const QStringList parts = text.trimmed().split(u':');
    // Seconds are optional and default to 0, so "9:05" parses; milliseconds are always 0.
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    const auto hour = field(parts[0], 2);
    const auto minute = field(parts[1], 2);
    const auto second = parts.size() == 3 ? field(parts[2], 2) : std::optional<int>(0);
    platform::tDateTime result = 0;
    if (!hour || !minute || !second || !platform::TryEncodeTime(*hour, *minute, *second, 0, result))
        return std::nullopt;
    return result;
}
