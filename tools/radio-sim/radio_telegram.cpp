/*
 * Builds the bytes a simulated radio clock answers with, in either the standard STX/ETX telegram
 * or the Orolo3000 line, with at most one fault worked in. Telegram picks the builder for the
 * format. Each builder takes its date and time fields from FieldsOf, which applies the faults that
 * change the moment or a field value, and then applies the faults that change single bytes. Noise
 * and Silence are handled around the builders. ParseFault and FaultName map faults to and from
 * command-line names through one table, and FaultFits tells which faults the Orolo3000 line cannot
 * show.
 */
#include "radio_telegram.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace {

// The first and last byte of a standard telegram; NoStx and NoEtx overwrite exactly these two
// positions.
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
// No end character of either telegram among them.
const QByteArray kNoise = QByteArray("\x00\x7f#~", 4);

// Each fault has one entry under a distinct name, so ParseFault and FaultName are inverse lookups
// over the same linear scan.
const std::array<std::pair<tTelegramFault, const char*>, 14> kFaultNames{{
    {tTelegramFault::None, "none"},
    {tTelegramFault::Length, "length"},
    {tTelegramFault::Noise, "noise"},
    {tTelegramFault::NoStx, "no-stx"},
    {tTelegramFault::NoEtx, "no-etx"},
    {tTelegramFault::NotSynchronised, "no-sync"},
    {tTelegramFault::Summer, "summer"},
    {tTelegramFault::BadFlag, "bad-flag"},
    {tTelegramFault::Discontinuity, "discontinuity"},
    {tTelegramFault::InvalidDate, "invalid-date"},
    {tTelegramFault::Yesterday, "yesterday"},
    {tTelegramFault::LeapSecond, "leap-second"},
    {tTelegramFault::Tolerance, "tolerance"},
    {tTelegramFault::Silence, "silence"},
}};

// Pads with leading zeros but never cuts: Digits(7, 2) gives "07", while a value wider than width
// comes out whole.
QByteArray Digits(int value, int width)
{
    return QByteArray::number(value).rightJustified(width, '0');
}

// The date and time fields as the telegram shows them.
struct tFields {
    int weekday;
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// Yesterday and Tolerance shift the moment before the fields are read, so month and year rollovers
// come from QDateTime and the weekday follows the shifted day. InvalidDate and LeapSecond
// overwrite fields afterwards, giving values no QDateTime can hold. The weekday stays that of the
// real date. Tolerance adds 16 * 60 = 960 seconds.
tFields FieldsOf(const QDateTime& time, tTelegramFault fault)
{
    QDateTime shown = time;
    if (fault == tTelegramFault::Yesterday)
        shown = time.addDays(-1);
    else if (fault == tTelegramFault::Tolerance)
        shown = time.addSecs(16 * 60);
    tFields fields{shown.date().dayOfWeek(), shown.date().year(),   shown.date().month(), shown.date().day(),
                   shown.time().hour(),      shown.time().minute(), shown.time().second()};
    if (fault == tTelegramFault::InvalidDate) {
        fields.month = 2;
        fields.day = 31;
    }
    if (fault == tTelegramFault::LeapSecond)
        fields.second = 60;
    return fields;
}

// Lays out 32 bytes: STX at 0, "D:dd.mm.yy;" at 1 to 11, "T:w;" at 12 to 15, "U:hh.mm.ss;" at 16
// to 26, the sync pair at 27 and 28, the summer flag at 29, the announcement at 30 and ETX at 31.
QByteArray Standard(const QDateTime& time, tTelegramFault fault)
{
    const tFields f = FieldsOf(time, fault);
    QByteArray telegram;
    telegram += kStx;
    telegram += "D:" + Digits(f.day, 2) + '.' + Digits(f.month, 2) + '.' + Digits(f.year % 100, 2) + ';';
    telegram += "T:" + QByteArray::number(f.weekday) + ';';
    telegram += "U:" + Digits(f.hour, 2) + '.' + Digits(f.minute, 2) + '.' + Digits(f.second, 2) + ';';
    telegram += fault == tTelegramFault::NotSynchronised ? "# " : "  ";
    // The flag follows the real moment, not the shifted one, so Yesterday and Tolerance leave it
    // as the season has it.
    char summer = time.isDaylightTime() ? 'S' : ' ';
    if (fault == tTelegramFault::Summer)
        summer = 'S';
    else if (fault == tTelegramFault::BadFlag)
        summer = 'X';
    telegram += summer;
    telegram += fault == tTelegramFault::Discontinuity ? 'A' : ' ';
    telegram += kEtx;
    // Byte faults come after assembly so that they hit fixed positions; Length removes index 30,
    // the announcement byte, leaving 31 bytes.
    if (fault == tTelegramFault::NoStx)
        telegram[0] = '#';
    else if (fault == tTelegramFault::NoEtx)
        telegram[telegram.size() - 1] = ' ';
    else if (fault == tTelegramFault::Length)
        telegram.remove(30, 1);
    return telegram;
}

QByteArray Orolo3000(const QDateTime& time, tTelegramFault fault)
{
    const tFields f = FieldsOf(time, fault);
    // The 57 bytes are a 19-byte date and time, the zone padded to 13, a three-byte sync field,
    // the season word padded to 19, then "*\r\n".
    QByteArray telegram = Digits(f.year, 4) + '-' + Digits(f.month, 2) + '-' + Digits(f.day, 2) + ' '
        + Digits(f.hour, 2) + ':' + Digits(f.minute, 2) + ':' + Digits(f.second, 2);
    // The offset is in minutes, printed as hours and minutes of its absolute value: 3600 seconds
    // gives " UTC+01:00" and -16200 gives " UTC-04:30".
    const int offset = time.offsetFromUtc() / 60;
    const QByteArray zone = " UTC" + QByteArray(offset < 0 ? "-" : "+") + Digits(std::abs(offset) / 60, 2) + ':'
        + Digits(std::abs(offset) % 60, 2);
    telegram += zone.leftJustified(13, ' ');
    telegram += fault == tTelegramFault::NotSynchronised ? "000" : "100";
    telegram += QByteArray(time.isDaylightTime() ? " DST" : " STD").leftJustified(19, ' ');
    telegram += "*\r\n";
    // NoEtx replaces the final line feed, the byte EndCharacter reports. Length removes index 19,
    // the space that opens the zone field.
    if (fault == tTelegramFault::NoEtx)
        telegram[telegram.size() - 1] = ' ';
    else if (fault == tTelegramFault::Length)
        telegram.remove(19, 1);
    return telegram;
}

} // namespace

char PollCharacter(tTelegramFormat format)
{
    return format == tTelegramFormat::Standard ? '?' : '.';
}

// The byte a reader waits for to know a telegram is complete; NoEtx is built to replace exactly
// this byte.
char EndCharacter(tTelegramFormat format)
{
    return format == tTelegramFormat::Standard ? kEtx : '\n';
}

// Silence returns before anything is built. Noise is prepended after the builders, so the offsets
// their faults use stay fixed.
QByteArray Telegram(tTelegramFormat format, const QDateTime& time, tTelegramFault fault)
{
    if (fault == tTelegramFault::Silence)
        return {};
    QByteArray telegram = format == tTelegramFormat::Standard ? Standard(time, fault) : Orolo3000(time, fault);
    if (fault == tTelegramFault::Noise)
        telegram.prepend(kNoise);
    return telegram;
}

// Exact, case-sensitive comparison. When no name matches, fault is left as it was and false is
// returned.
bool ParseFault(const QString& name, tTelegramFault& fault)
{
    for (const auto& [value, text] : kFaultNames) {
        if (name == QLatin1String(text)) {
            fault = value;
            return true;
        }
    }
    return false;
}

// Gives an empty string for a value missing from the table.
QString FaultName(tTelegramFault fault)
{
    for (const auto& [value, text] : kFaultNames) {
        if (value == fault)
            return QLatin1String(text);
    }
    return {};
}

// These four faults touch bytes that only the standard telegram has: the start byte, the summer
// flag and the announcement. Orolo3000 ignores them and would send a sound telegram.
bool FaultFits(tTelegramFormat format, tTelegramFault fault)
{
    if (format == tTelegramFormat::Standard)
        return true;
    return fault != tTelegramFault::NoStx && fault != tTelegramFault::Summer && fault != tTelegramFault::BadFlag
        && fault != tTelegramFault::Discontinuity;
}
