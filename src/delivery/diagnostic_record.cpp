/*
 * Recognises diagnostic records among clockings and shows their flags on the status display
 * instead of delivering them. DiagnosticFlags checks the layout against the record, reads the
 * two-digit type, and turns the last five badge characters into letters. ReportDiagnostic feeds it
 * the layout from the options.
 */
#include "delivery/diagnostic_record.h"

#include "config/options.h"
#include "platform/status_display.h"

std::optional<QString> DiagnosticFlags(const QByteArray& clocking, const DiagnosticLayout& layout)
{
    const qsizetype length = clocking.size();
    // badgeEnd is the 1-based position of the last badge character. With the defaults (badgePos 3,
    // badgeLen 6) it is 8, so the flags come from 0-based indices 3 to 7.
    const int badgeEnd = layout.badgePos + layout.badgeLen - 1;
    if (layout.badgeLen <= 4 || length <= 4 || length < badgeEnd || length < layout.diagPosition + 1
        || layout.diagPosition < 1 || layout.badgePos < 1)
        return std::nullopt;
    bool ok = false;
    // The length test above guarantees both type characters exist. Trimming lets " 9" or "9 "
    // parse as 9.
    const int type = clocking.mid(layout.diagPosition - 1, 2).trimmed().toInt(&ok);
    if (!ok || type != 9)
        return std::nullopt;

    static constexpr char letters[] = {'T', 'B', 'M', 'D', 'L'};
    QString flags(5, u' ');
    const int first = badgeEnd - 5;   // 0-based index of the first of the last five badge characters
    for (int i = 0; i < 5; ++i) {
        // Only a '1' sets a flag; any other character leaves that place blank.
        if (clocking.at(first + i) == '1')
            flags[i] = QLatin1Char(letters[i]);
    }
    return flags;
}

bool ReportDiagnostic(int32_t elementId, const QByteArray& clocking)
{
    const tOptions& o = Options();
    if (!o.UseDiagnostics)
        return false;
    const std::optional<QString> flags =
        DiagnosticFlags(clocking, {o.BadgePos, o.BadgeLen, o.DiagPosition});
    if (!flags)
        return false;
    status_display::SetDiag(elementId, *flags);
    return true;
}
