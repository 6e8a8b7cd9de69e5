/*
 * Splits each line of the backup and discard files into its element number and record, reads the
 * record's fixed-position fields with the layout taken from the options, and judges a record
 * against the operator's filter or the unattended age limit. Each failure raises tMsgError with a
 * catalogue text that names the line; IsRecent alone catches it. A tRecordReader keeps references
 * to its record and layout, so both must outlive it.
 */
#include "delivery/recovery_line.h"

#include "config/messages.h"
#include "config/options.h"

#include <cmath>

namespace {

// Blanks around the digits are allowed, as terminals pad some fields; a sign
// too. Anything else, or a value beyond 32 bits, is no integer.
std::optional<int32_t> decimal(QByteArrayView text)
{
    const QByteArrayView digits = text.trimmed();
    qsizetype i = 0;
    const bool negative = !digits.isEmpty() && digits[0] == '-';
    if (!digits.isEmpty() && (digits[0] == '-' || digits[0] == '+'))
        ++i;
    // An empty text or a lone sign has no digits.
    if (i == digits.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < digits.size(); ++i) {
        const char c = digits[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // The bound lets the magnitude reach one above the 32-bit maximum so that "-2147483648"
        // survives until the sign is applied; "2147483648" gets this far and is refused below.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// The key names a catalogue text; args fill it, the line number among them.
[[noreturn]] void raise(const char* key, const QVariantList& args)
{
    throw tMsgError(MsgFormat(QString::fromLatin1(key), args));
}

template <typename T>
bool within(const T& value, const T& from, const T& to)
{
    // Only operator< is used, so it serves ints, dates and any ordered type; both limits are
    // included.
    return !(value < from) && !(to < value);
}

} // namespace

tRecordLayout tRecordLayout::FromOptions()
{
    const tOptions& o = Options();
    tRecordLayout layout;
    layout.termPos = o.TermPos;
    layout.termLen = o.TermLen;
    layout.badgePos = o.BadgePos;
    layout.badgeLen = o.BadgeLen;
    layout.yearPos = o.YearPos;
    layout.yearLen = o.YearLen;
    layout.monthPos = o.MonthPos;
    layout.monthLen = o.MonthLen;
    layout.dayPos = o.DayPos;
    layout.dayLen = o.DayLen;
    layout.hourPos = o.HourPos;
    layout.hourLen = o.HourLen;
    layout.minutesPos = o.MinutesPos;
    layout.minutesLen = o.MinutesLen;
    layout.causPos = o.CausPos;
    layout.causLen = o.CausLen;
    return layout;
}

std::optional<tRecoveryLine> ParseRecoveryLine(QByteArrayView line, int lineNo)
{
    // Dropping LF then CR turns "12,abc\r\n" into the record "abc".
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty() || line.startsWith(';'))
        return std::nullopt;
    // Only the first comma splits, so the record itself may hold commas.
    const qsizetype comma = line.indexOf(',');
    if (comma < 0)
        raise("NoSepar", {lineNo});
    const std::optional<int32_t> elementNo = decimal(line.first(comma));
    if (!elementNo)
        raise("IdNotOk", {lineNo});
    return tRecoveryLine{*elementNo, line.sliced(comma + 1).toByteArray()};
}

tRecordReader::tRecordReader(const QByteArray& record, int lineNo, const tRecordLayout& layout)
    : fRecord(record), fLineNo(lineNo), fLayout(layout)
{
}

QByteArray tRecordReader::Text(int pos, int len) const
{
    // With a 20-character record, pos 19 and len 2 reach exactly its end (19+2 = 21 = 20+1); len 3
    // raises "LenNotOk". An empty record fails every field with "PosNotOk".
    if (fRecord.size() < pos || pos < 1)
        raise("PosNotOk", {pos, fLineNo});
    if (fRecord.size() + 1 < qsizetype(pos) + len || len < 0)
        raise("LenNotOk", {pos, len, fLineNo});
    return fRecord.mid(pos - 1, len);
}

int tRecordReader::Field(int pos, int len) const
{
    const std::optional<int32_t> value = decimal(Text(pos, len));
    if (!value)
        raise("NumNotOk", {pos, fLineNo});
    return *value;
}

platform::tDateTime tRecordReader::Date() const
{
    const int day = Field(fLayout.dayPos, fLayout.dayLen);
    const int month = Field(fLayout.monthPos, fLayout.monthLen);
    int year = Field(fLayout.yearPos, fLayout.yearLen);
    // "79" gives 2079 and "80" gives 1980; longer years and negative ones pass unchanged.
    if (year >= 0 && year < 80)
        year += 2000;
    else if (year >= 80 && year < 100)
        year += 1900;
    platform::tDateTime date = 0;
    // TryEncodeDate decides whether the date exists, so 31/02 raises here.
    if (!platform::TryEncodeDate(year, month, day, date))
        raise("DateNotOk", {fLineNo});
    return date;
}

int tRecordReader::Minutes() const
{
    const int hour = Field(fLayout.hourPos, fLayout.hourLen);
    const int minute = Field(fLayout.minutesPos, fLayout.minutesLen);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        raise("TimeNotOk", {fLineNo});
    // Hour 8 and minute 30 give 510.
    return hour * 60 + minute;
}

int tRecordReader::Terminal() const
{
    return Field(fLayout.termPos, fLayout.termLen);
}

int tRecordReader::NumericBadge() const
{
    const std::optional<int32_t> badge = decimal(Text(fLayout.badgePos, fLayout.badgeLen));
    if (!badge)
        raise("BadgeNotOk", {fLineNo});
    return *badge;
}

QString tRecordReader::TextBadge() const
{
    return QString::fromLatin1(Text(fLayout.badgePos, fLayout.badgeLen));
}

int tRecordReader::Cause() const
{
    return Field(fLayout.causPos, fLayout.causLen);
}

bool PassesFilter(const tRecoveryLine& line, int lineNo, const tRecoveryFilter& filter, const tRecordLayout& layout)
{
    const tRecordReader reader(line.record, lineNo, layout);
    // The element number needs no field, so a line outside that range is refused before any field
    // is read and cannot raise. Each later field is read only when every earlier criterion has
    // passed.
    if (!within(line.elementNo, filter.fromId, filter.toId))
        return false;
    if (!within(reader.Terminal(), filter.fromTerm, filter.toTerm))
        return false;
    if (filter.numericBadge) {
        if (!within(reader.NumericBadge(), filter.fromBadge, filter.toBadge))
            return false;
    } else {
        const QString badge = reader.TextBadge();
        // Each limit is included, and case is ignored on both sides.
        if (badge.compare(filter.fromBadgeText, Qt::CaseInsensitive) < 0
            || badge.compare(filter.toBadgeText, Qt::CaseInsensitive) > 0)
            return false;
    }
    if (!within(reader.Date(), filter.fromDate, filter.toDate))
        return false;
    if (!within(reader.Minutes(), filter.fromMinutes, filter.toMinutes))
        return false;
    return within(reader.Cause(), filter.fromCause, filter.toCause);
}

std::optional<platform::tDateTime> OldestRecoverableDay(platform::tDateTime now)
{
    if (!Options().EnableRecoverDays)
        return std::nullopt;
    // std::floor drops the fraction of now: 45000.75 with RecoverDays 7 gives 44993.
    return std::floor(now) - Options().RecoverDays;
}

bool IsRecent(const QByteArray& record, const tRecordLayout& layout, std::optional<platform::tDateTime> oldestDay)
{
    if (!oldestDay)
        return true;
    try {
        // Line number 0, since the message is never shown.
        return tRecordReader(record, 0, layout).Date() >= *oldestDay;
    } catch (const tMsgError&) {
        // An unreadable date counts as too old.
        return false;
    }
}
