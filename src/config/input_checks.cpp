/*
 * Checks the text of dialog entry fields and plain strings: integers within limits, non-empty text
 * without quotes, times, dates, dotted IPv4 addresses and comma lists. The field checks read
 * through InputField. On failure they give that field the focus before a tMsgError carrying a
 * catalogue text leaves the function. The plain predicates return booleans and never throw.
 * CheckInt and ParseIntList share one strict decimal parser.
 */
#include "config/input_checks.h"

#include "config/formatting.h"
#include "config/messages.h"

#include <QStringList>

#include <optional>

namespace {

// Accepts only an optional leading sign followed by ASCII digits, after trimming. For example, "
// -12 " gives -12, while "1 2" and "0x1F" give nullopt.
std::optional<int> decimalInteger(const QString& text)
{
    const QString t = text.trimmed();
    // toInt alone would also take blanks inside and other bases.
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        // A sign counts only in first place and only when something follows it, so a lone "-"
        // fails here. Empty text passes the loop and is rejected by toInt.
        const bool sign = i == 0 && (c == u'-' || c == u'+') && t.size() > 1;
        if (!sign && (c < u'0' || c > u'9'))
            return std::nullopt;
    }
    bool ok = false;
    // toInt still rejects digit strings outside int range, such as "99999999999".
    const int value = t.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// Canonical decimal text of 0..255: no sign, no leading zero, no blank.
std::optional<int> ipPart(const QString& part)
{
    // At most three characters keeps the sum below 1000. "01" and "00" are rejected here, but "0"
    // alone is accepted.
    if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == u'0'))
        return std::nullopt;
    int value = 0;
    for (QChar c : part) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    // "256" reaches this point with value 256 and is rejected.
    if (value > 255)
        return std::nullopt;
    return value;
}

} // namespace

int CheckInt(const QString& text, int min, int max)
{
    const std::optional<int> value = decimalInteger(text);
    if (!value)
        RaiseMsg("NotNumeric");
    // Both limits are inclusive, so CheckInt("5", 1, 5) returns 5.
    if (*value < min || *value > max)
        throw tMsgError(MsgFormat("OutOfLimits", {min, max}));
    return *value;
}

int CheckFieldInt(InputField& field, int min, int max)
{
    try {
        return CheckInt(field.text(), min, max);
    } catch (const tMsgError&) {
        field.focus();
        throw;
    }
}

QString CheckFieldText(InputField& field, const QString& emptyKey)
{
    const QString text = field.text().trimmed();
    if (text.isEmpty()) {
        field.focus();
        RaiseMsg(emptyKey);
    }
    if (text.contains(u'\'')) {
        field.focus();
        RaiseMsg("NoQuote");
    }
    return text;
}

QString CheckFieldNoQuote(InputField& field)
{
    const QString text = field.text().trimmed();
    if (text.contains(u'\'')) {
        field.focus();
        RaiseMsg("NoQuote");
    }
    return text;
}

platform::tDateTime CheckFieldTimeValue(InputField& field)
{
    const std::optional<platform::tDateTime> time = ParseTime(field.text());
    if (!time) {
        field.focus();
        RaiseMsg("InvTime");
    }
    return *time;
}

int CheckFieldTime(InputField& field)
{
    // The header promises minutes of the day, so "08:30" gives 510.
    return MinuteOfDay(CheckFieldTimeValue(field));
}

platform::tDateTime CheckFieldDate(InputField& field)
{
    const std::optional<platform::tDateTime> date = ParseDate(field.text());
    if (!date) {
        field.focus();
        RaiseMsg("InvData");
    }
    return *date;
}

bool IsPlainText(const QString& text)
{
    for (QChar c : text) {
        // Only ASCII counts: accented letters, tabs and punctuation make the result false, and
        // empty text gives true.
        const bool plain = c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        if (!plain)
            return false;
    }
    return true;
}

bool HasQuote(const QString& text)
{
    return text.contains(u'\'') || text.contains(u'"');
}

bool HasCharOutside(const QString& text, const QString& set)
{
    // With an empty set, any non-empty text gives true.
    for (QChar c : text) {
        if (!set.contains(c))
            return true;
    }
    return false;
}

bool IsIpAddress(const QString& text)
{
    // "10.0.0.1." splits into five parts with an empty last one and is accepted. "10.0.0.1.."
    // gives six parts and is rejected.
    const QStringList parts = text.split(u'.');
    // Four parts, or five when one final dot leaves an empty fifth.
    if (parts.size() < 4 || parts.size() > 5 || (parts.size() == 5 && !parts[4].isEmpty()))
        return false;
    for (int i = 0; i < 4; ++i) {
        const std::optional<int> value = ipPart(parts[i]);
        if (!value)
            return false;
        const bool endPart = i == 0 || i == 3;
        if (endPart && *value == 0)
            return false;
    }
    return true;
}

QList<int> ParseIntList(const QString& text)
{
    QList<int> values;
    // Order and duplicates are kept: "1, x,3,,-2" gives [1, 3, -2]. Empty text gives an empty
    // list, because its single empty part fails at toInt.
    for (const QString& part : text.split(u',')) {
        if (const std::optional<int> value = decimalInteger(part))
            values.append(*value);
    }
    return values;
}
