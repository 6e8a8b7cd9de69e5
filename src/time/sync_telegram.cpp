/*
 * Checks and reads radio-clock telegrams in two fixed layouts. Each reader first checks the length
 * and the fixed characters, then the synchronisation and flag bytes. It then cuts the date and
 * time digits into optional fields and hands them to readDateAndTime, which requires a real date
 * equal to today's and a valid time. The first check that fails returns a reading carrying its
 * catalogue key. The poll, end-byte and length helpers let the caller ask for a telegram and know
 * when one is complete.
 */
#include "time/sync_telegram.h"

#include <cmath>
#include <optional>

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
// Each reader checks the length first, which keeps every 1-based position used below in range.
constexpr int kStandardLength = 32;
constexpr int kOrolo3000Length = 57;

// A fixed character of a telegram, at its position counted from 1.
struct tFixed {
    int position;
    char character;
};

// Positions 1 and 32 hold STX and ETX; they are checked separately, each with its own fault key.
constexpr tFixed kStandardFixed[] = {{2, 'D'},  {3, ':'},  {6, '.'},  {9, '.'},  {12, ';'}, {13, 'T'}, {14, ':'},
                                     {16, ';'}, {17, 'U'}, {18, ':'}, {21, '.'}, {24, '.'}, {27, ';'}};
// The Orolo3000 telegram has no start byte; its frame is the date and time separators plus the
// closing '*', CR and LF.
constexpr tFixed kOrolo3000Fixed[] = {{5, '-'}, {8, '-'}, {11, ' '}, {14, ':'}, {17, ':'}, {55, '*'}, {56, '\r'}, {57, '\n'}};

char at(const QByteArray& telegram, int position)
{
    // Positions count from 1, as in the tables.
    return telegram.at(position - 1);
}

template <std::size_t N>
bool fixedCharactersHold(const QByteArray& telegram, const tFixed (&fixed)[N])
{
    for (const tFixed& f : fixed) {
        if (at(telegram, f.position) != f.character)
            return false;
    }
    return true;
}

// The decimal number of count digits from position; none when any is no digit.
std::optional<int> digits(const QByteArray& telegram, int position, int count)
{
    // For example, "09" gives 9 and "0a" gives none; no sign is accepted.
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = at(telegram, position + i);
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A reading that ended at the check of key.
tSyncReading refused(const char* key, bool leapSecond = false)
{
    tSyncReading reading;
    reading.faultKey = key;
    reading.leapSecond = leapSecond;
    return reading;
}

// A field that is not all digits stays empty and is refused as an invalid date or time.
struct tFields {
    std::optional<int> year, month, day, hour, minute, second;
};

// The date and time checks both formats share once their fields are cut out.
tSyncReading readDateAndTime(const tFields& f, platform::tDateTime today, bool secondsMayBeLeap)
{
    tSyncReading reading;
    if (!f.year || !f.month || !f.day || !platform::TryEncodeDate(*f.year, *f.month, *f.day, reading.date))
        return refused("SyncInvalidDate");
    // today carries a time of day; its floor is the date a reading must match.
    if (reading.date != std::floor(today))
        return refused("SyncDateDifferent");
    // Worked out before the time check so that a refusal can still carry it. Seconds of 60 in a
    // standard telegram set the flag, and if TryEncodeTime refuses them, the reading fails with
    // the flag set.
    const bool leap = secondsMayBeLeap && f.second && *f.second >= 60;
    if (!f.hour || !f.minute || !f.second || !platform::TryEncodeTime(*f.hour, *f.minute, *f.second, 0, reading.time))
        return refused("SyncInvalidTime", leap);
    return reading;
}

tSyncReading readStandard(const QByteArray& t, bool ignoreNoSync, platform::tDateTime today)
{
    if (t.size() != kStandardLength)
        return refused("SyncNoLength");
    if (at(t, 1) != kStx)
        return refused("SyncNoStx");
    if (at(t, kStandardLength) != kEtx)
        return refused("SyncNoEtx");
    if (!fixedCharactersHold(t, kStandardFixed))
        return refused("SyncNoFormat");
    // Blanks at positions 28 and 29 mean the clock is synchronised; ignoreNoSync skips only this
    // check.
    if (!ignoreNoSync && (at(t, 28) != ' ' || at(t, 29) != ' '))
        return refused("SyncNoSync");
    // Position 30 is the summer-time flag and must be 'S' or blank.
    if (at(t, 30) != 'S' && at(t, 30) != ' ')
        return refused("SyncNoMesz");
    if (at(t, 31) != ' ')
        return refused("SyncDiscontinuity");
    tFields f;
    f.day = digits(t, 4, 2);
    f.month = digits(t, 7, 2);
    if (const std::optional<int> year = digits(t, 10, 2))
        f.year = *year < 98 ? 2000 + *year : 1900 + *year;
    f.hour = digits(t, 19, 2);
    f.minute = digits(t, 22, 2);
    f.second = digits(t, 25, 2);
    return readDateAndTime(f, today, true);
}

tSyncReading readOrolo3000(const QByteArray& t, bool ignoreNoSync, platform::tDateTime today)
{
    if (t.size() != kOrolo3000Length)
        return refused("SyncNoLength");
    if (!fixedCharactersHold(t, kOrolo3000Fixed))
        return refused("SyncNoFormat");
    if (!ignoreNoSync) {
        bool isNumber = false;
        // mid counts from 0, so this takes positions 33 to 35; a blank-padded positive number
        // there means the clock is synchronised.
        const int synchronisation = t.mid(32, 3).trimmed().toInt(&isNumber);
        if (!isNumber || synchronisation <= 0)
            return refused("SyncNoSync");
    }
    tFields f;
    f.year = digits(t, 1, 4);
    f.month = digits(t, 6, 2);
    f.day = digits(t, 9, 2);
    f.hour = digits(t, 12, 2);
    f.minute = digits(t, 15, 2);
    f.second = digits(t, 18, 2);
    // In this format, seconds of 60 are never flagged as a leap second.
    return readDateAndTime(f, today, false);
}

} // namespace

char SyncPollCharacter(tSyncFormat format)
{
    // The single byte the caller writes to ask for a telegram.
    return format == tSyncFormat::Standard ? '?' : '.';
}

char SyncEndCharacter(tSyncFormat format)
{
    return format == tSyncFormat::Standard ? kEtx : '\n';
}

int SyncTelegramLength(tSyncFormat format)
{
    return format == tSyncFormat::Standard ? kStandardLength : kOrolo3000Length;
}

tSyncReading ReadSyncTelegram(tSyncFormat format, const QByteArray& telegram, bool ignoreNoSync,
                              platform::tDateTime today)
{
    // Only Standard selects the standard reader; any other format is read as Orolo3000.
    return format == tSyncFormat::Standard ? readStandard(telegram, ignoreNoSync, today)
                                           : readOrolo3000(telegram, ignoreNoSync, today);
}
