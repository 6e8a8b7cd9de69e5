/*
 * Holds the program's options record and moves it to and from the options file. A table maps each
 * section and key to a member of tOptions, with its kind, its default and whether it is written
 * back. ReadOptions walks the table in order into a fresh record. Defaults that depend on earlier
 * keys therefore see the values just read: DiagPosition uses CausPos, and the change times use
 * LegalDay. An integer outside its limits takes its default and queues a report that
 * TakeOptionCorrections hands out once. The file also seeds the model lists with built-in defaults
 * when their sections are missing, and supplies the date and time texts of the file.
 */
#include "config/options.h"

#include "config/files.h"
#include "config/messages.h"
#include "config/profile_file.h"

#include <QSet>

#include <atomic>
#include <variant>

namespace {

using platform::tDateTime;

// Kind picks both the parsing in readKey and the text in keyText. The Field alternative of each
// table entry must match its kind, or std::get throws std::bad_variant_access.
enum class Kind {
    Level,        // byte
    Number,       // integer
    Flag,         // written 1/0, any non-zero integer reads as true
    Text,
    Date,         // dd/mm/yyyy
    Time,         // hh:mm:ss
    RecoveryTime, // hh:mm:ss, unreadable reads as its default rather than 0
};

// Defaults that are not a fixed value.
enum class Rule {
    Fixed,
    // The value the record held before this read; right after InitOptions that is whatever
    // tOptions{} holds.
    Unchanged,    // the value already in the record
    CausPos,      // the CausPos just read
    // ScreenWidth() / 2, so 640 until SetScreenWidth gives a width.
    HalfScreen,
    LegalTime,    // from the LegalDay just read
    LegalNewTime,
};

using Field = std::variant<uint8_t tOptions::*, int tOptions::*, bool tOptions::*, QString tOptions::*,
                           tDateTime tOptions::*>;

// One entry of kKeys. Entries that refer to earlier ones must come after them: DiagPosition after
// CausPos, and LegalTime and LegalNewTime after LegalDay.
struct Key {
    const char* key;
    const char* section;
    Field field;
    Kind kind;
    const char* fixed; // text of the default for Rule::Fixed
    // True if WriteOptions writes the key. Keys marked false are only read, so the text in the
    // file stays as the operator left it.
    bool back;
    Rule rule = Rule::Fixed;
};

// In declaration order of tOptions.
const Key kKeys[] = {
    {"LogToFileLevel", "LogOptions", &tOptions::LogToFileLevel, Kind::Level, "0", true},
    {"LogToScreenLevel", "LogOptions", &tOptions::LogToScreenLevel, Kind::Level, "0", true},
    {"LogToCircularLevel", "LogOptions", &tOptions::LogToCircularLevel, Kind::Level, "0", true},
    {"DllName", "Interface", &tOptions::DllName, Kind::Text, "Quor000.dll", true},
    {"StartAction", "Interface", &tOptions::StartAction, Kind::Text, "Start", true},
    {"StopAction", "Interface", &tOptions::StopAction, Kind::Text, "Stop", true},
    {"LogAction", "Interface", &tOptions::LogAction, Kind::Text, "Log", true},
    {"SaveAction", "Interface", &tOptions::SaveAction, Kind::Text, "Save", true},
    {"ConfigAction", "Interface", &tOptions::ConfigAction, Kind::Text, "Config", true},
    {"ReloadAction", "Interface", &tOptions::ReloadAction, Kind::Text, "Reload", true},
    {"SetupAction", "Interface", &tOptions::SetupAction, Kind::Text, "Setup", true},
    {"DiscardAction", "Interface", &tOptions::DiscardAction, Kind::Text, "Discard", true},
    {"TimbLen", "Timbrature", &tOptions::TimbLen, Kind::Number, "20", true},
    {"TermPos", "Timbrature", &tOptions::TermPos, Kind::Number, "1", true},
    {"TermLen", "Timbrature", &tOptions::TermLen, Kind::Number, "2", true},
    {"BadgePos", "Timbrature", &tOptions::BadgePos, Kind::Number, "3", true},
    {"BadgeLen", "Timbrature", &tOptions::BadgeLen, Kind::Number, "6", true},
    {"DayPos", "Timbrature", &tOptions::DayPos, Kind::Number, "13", true},
    {"DayLen", "Timbrature", &tOptions::DayLen, Kind::Number, "2", true},
    {"MonthPos", "Timbrature", &tOptions::MonthPos, Kind::Number, "11", true},
    {"MonthLen", "Timbrature", &tOptions::MonthLen, Kind::Number, "2", true},
    {"YearPos", "Timbrature", &tOptions::YearPos, Kind::Number, "9", true},
    {"YearLen", "Timbrature", &tOptions::YearLen, Kind::Number, "2", true},
    {"HourPos", "Timbrature", &tOptions::HourPos, Kind::Number, "15", true},
    {"HourLen", "Timbrature", &tOptions::HourLen, Kind::Number, "2", true},
    {"MinutesPos", "Timbrature", &tOptions::MinutesPos, Kind::Number, "17", true},
    {"MinutesLen", "Timbrature", &tOptions::MinutesLen, Kind::Number, "2", true},
    {"CausPos", "Timbrature", &tOptions::CausPos, Kind::Number, "19", true},
    {"CausLen", "Timbrature", &tOptions::CausLen, Kind::Number, "2", true},
    {"Modality", "TimeSection", &tOptions::Modality, Kind::Number, "0", true},
    {"TimeLimit", "TimeSection", &tOptions::TimeLimit, Kind::Number, "60", true},
    {"SendAtStart", "TimeSection", &tOptions::SendAtStart, Kind::Flag, "0", true},
    {"SendNow", "TimeSection", &tOptions::SendNow, Kind::Flag, "1", true},
    {"AutoStart", "Generals", &tOptions::AutoStart, Kind::Flag, "0", true},
    {"LegalDay", "TimeSection", &tOptions::LegalDay, Kind::Date, "", true},
    {"LegalTime", "TimeSection", &tOptions::LegalTime, Kind::Time, "", true, Rule::LegalTime},
    {"LegalNewTime", "TimeSection", &tOptions::LegalNewTime, Kind::Time, "", true, Rule::LegalNewTime},
    {"LegalOldDay", "TimeSection", &tOptions::LegalOldDay, Kind::Date, "", true},
    {"LegalOldTime", "TimeSection", &tOptions::LegalOldTime, Kind::Time, "", true},
    {"LegalOldNewTime", "TimeSection", &tOptions::LegalOldNewTime, Kind::Time, "", true},
    {"LegalChanged", "TimeSection", &tOptions::LegalChanged, Kind::Flag, "0", true},
    {"WindowWidth", "Generals", &tOptions::WindowWidth, Kind::Number, "", true, Rule::Unchanged},
    {"LogWidth", "Generals", &tOptions::LogWidth, Kind::Number, "", true, Rule::HalfScreen},
    {"RemotePollNumber", "Generals", &tOptions::RemotePollNumber, Kind::Number, "10", true},
    {"LocalPollNumber", "Generals", &tOptions::LocalPollNumber, Kind::Number, "1", true},
    {"StatusInterval", "Generals", &tOptions::StatusInterval, Kind::Number, "60", true},
    {"NumTimers", "Generals", &tOptions::NumTimers, Kind::Number, "300", false},
    {"Resolution", "Generals", &tOptions::Resolution, Kind::Number, "200", false},
    {"Rs485", "Generals", &tOptions::Rs485, Kind::Number, "0", true},
    {"Clock", "Generals", &tOptions::Clock, Kind::Flag, "0", true},
    {"UseDiagnostics", "Generals", &tOptions::UseDiagnostics, Kind::Flag, "0", true},
    {"DiagPosition", "Generals", &tOptions::DiagPosition, Kind::Number, "", true, Rule::CausPos},
    {"TcpPause", "DefaultTimeouts", &tOptions::TcpPause, Kind::Number, "20000", false},
    {"TcpTimeoutData", "DefaultTimeouts", &tOptions::TcpTimeoutData, Kind::Number, "5000", false},
    {"TcpTimeoutEot", "DefaultTimeouts", &tOptions::TcpTimeoutEot, Kind::Number, "5000", false},
    {"TcpInterval", "DefaultTimeouts", &tOptions::TcpInterval, Kind::Number, "1000", false},
    {"TcpRetryTime", "DefaultTimeouts", &tOptions::TcpRetryTime, Kind::Number, "32000", false},
    {"StallTime", "DefaultTimeouts", &tOptions::StallTime, Kind::Number, "0", false},
    {"AutoRecover", "Generals", &tOptions::AutoRecover, Kind::Flag, "0", true},
    {"RecoverTime", "Generals", &tOptions::RecoverTime, Kind::RecoveryTime, "02:00:00", true},
    {"RecoverDays", "Generals", &tOptions::RecoverDays, Kind::Number, "7", true},
    {"EnableRecoverDays", "Generals", &tOptions::EnableRecoverDays, Kind::Flag, "0", true},
    {"TestModemString", "Generals", &tOptions::TestModemString, Kind::Text, "ATE0", false},
    {"RvFileTimeout", "Generals", &tOptions::RvFileTimeout, Kind::Number, "15", false},
};

// Values outside these limits would stop, hang or silently break the
// program (a timer table of two billion slots, a turn-around of minutes, a
// record layout pointing outside the record): such a value takes the key's
// default, and the replacement is reported once.
struct Bounds {
    const char* key;
    int min;
    int max;
};

// Keys missing here have no limits. Flag, Text, Date and Time keys never reach bounded.
const Bounds kBounds[] = {
    {"LogToFileLevel", 0, 3},  {"LogToScreenLevel", 0, 3}, {"LogToCircularLevel", 0, 3},
    {"TimbLen", 0, 4096},      {"TermPos", 1, 4096},        {"TermLen", 1, 9},
    {"BadgePos", 1, 4096},     {"BadgeLen", 1, 4096},       {"DayPos", 1, 4096},
    {"DayLen", 1, 4},          {"MonthPos", 1, 4096},       {"MonthLen", 1, 4},
    {"YearPos", 1, 4096},      {"YearLen", 1, 4},           {"HourPos", 1, 4096},
    {"HourLen", 1, 4},         {"MinutesPos", 1, 4096},     {"MinutesLen", 1, 4},
    {"CausPos", 1, 4096},      {"CausLen", 1, 4096},        {"DiagPosition", 1, 4096},
    {"RemotePollNumber", 1, 255}, {"LocalPollNumber", 1, 255}, {"NumTimers", 16, 100000},
    {"Resolution", 10, 1000},  {"Rs485", 0, 1000},         {"StallTime", 0, 86400},
};

// Linear search by C-string comparison; returns nullptr for a key without limits.
const Bounds* boundsOf(const char* key)
{
    for (const Bounds& b : kBounds) {
        if (qstrcmp(b.key, key) == 0)
            return &b;
    }
    return nullptr;
}

// Replacements not reported yet, and every one reported, so that a value
// read again at each start of acquisition is reported once.
struct Corrections {
    QStringList pending;
    QSet<QString> seen;
};

Corrections& corrections()
{
    static Corrections c;
    return c;
}

void noteCorrection(const Key& k, const QString& value, const Bounds& b, int used)
{
    // Arguments in order: section, key, trimmed file text, minimum, maximum and the value used
    // instead.
    const QString text = MsgFormat("OptionOutOfRange", {QString::fromLatin1(k.section), QString::fromLatin1(k.key),
                                                        value.trimmed(), b.min, b.max, used});
    // The text that marks a report as seen includes the raw value. The same wrong value is
    // reported once however often it is read, while a different wrong value for the same key is
    // reported again. The seen set is never cleared.
    const QString seen = QString::fromLatin1(k.section) + u'/' + QString::fromLatin1(k.key) + u'=' + value;
    Corrections& c = corrections();
    if (!c.seen.contains(seen)) {
        c.seen.insert(seen);
        c.pending << text;
    }
}

// Used until SetScreenWidth receives a positive width, so LogWidth defaults to 640 without a
// display.
constexpr int kHeadlessScreenWidth = 1280;

tOptions& record()
{
    static tOptions options;
    return options;
}

std::atomic<int>& screenWidth()
{
    static std::atomic<int> width{kHeadlessScreenWidth};
    return width;
}

// The daylight-saving rule for a change time that the file does not hold:
// the spring change moves the clock from 02:00 to 03:00, the autumn change
// from 03:00 back to 02:00.
bool isSpring(tDateTime day)
{
    // Months 1 to 3 count as spring and later months as autumn. A March LegalDay gives 02:00 to
    // 03:00, an October one 03:00 to 02:00.
    return platform::DecodeDate(day).month <= 3;
}

tDateTime parseDateValue(const QString& text)
{
    // Blank text gives 0, meaning no date; unreadable text gives 0 too.
    if (text.trimmed().isEmpty())
        return 0;
    return ParseDate(text).value_or(0);
}

tDateTime parseTimeValue(const QString& text)
{
    // Blank or unreadable text gives 0, which is midnight.
    return ParseTime(text).value_or(0);
}

// The integer default of a key, after the keys before it have been read.
int integerDefault(const Key& k, const tOptions& read, const tOptions& before)
{
    switch (k.rule) {
    case Rule::Unchanged:
        // Reached only for Number keys; the variant must hold an int member.
        return before.*std::get<int tOptions::*>(k.field);
    case Rule::CausPos:
        return read.CausPos;
    case Rule::HalfScreen:
        return ScreenWidth() / 2;
    default:
        // A fixed text that ParseInteger rejects, such as the empty default of a rule-based key,
        // counts as 0.
        return ProfileFile::ParseInteger(QString::fromLatin1(k.fixed)).value_or(0);
    }
}

int bounded(const Key& k, const std::optional<QString>& value, int v, int fallback)
{
    const Bounds* b = boundsOf(k.key);
    // Values within the inclusive limits, and keys without limits, pass unchanged.
    if (!b || (v >= b->min && v <= b->max))
        return v;
    // A missing key is reported with the number itself as its text. The fallback is used as it is,
    // without checking it against the limits. TimbLen "5000" is reported with limits 0 to 4096 and
    // then reads as 20.
    noteCorrection(k, value.value_or(QString::number(v)), *b, fallback);
    return fallback;
}

void readKey(const Key& k, const ProfileDocument& doc, tOptions& read, const tOptions& before)
{
    const std::optional<QString> value
        = doc.Value(QString::fromLatin1(k.section), QString::fromLatin1(k.key));
    switch (k.kind) {
    case Kind::Level: {
        const int fallback = integerDefault(k, read, before);
        // A missing key or unparsable text takes the default without a report. For LogToFileLevel,
        // "300" fails the 0 to 255 test and silently becomes 0. "7" passes that test, then bounded
        // reports it and uses 0.
        int v = value ? ProfileFile::ParseInteger(*value).value_or(fallback) : fallback;
        if (v < 0 || v > 255)
            v = fallback;
        read.*std::get<uint8_t tOptions::*>(k.field) = static_cast<uint8_t>(bounded(k, value, v, fallback));
        break;
    }
    case Kind::Number: {
        const int fallback = integerDefault(k, read, before);
        // For TimbLen, "abc" gives 20 without a report, while "5000" gives 20 with one.
        const int v = value ? ProfileFile::ParseInteger(*value).value_or(fallback) : fallback;
        read.*std::get<int tOptions::*>(k.field) = bounded(k, value, v, fallback);
        break;
    }
    case Kind::Flag: {
        const int fallback = integerDefault(k, read, before);
        read.*std::get<bool tOptions::*>(k.field)
            = (value ? ProfileFile::ParseInteger(*value).value_or(fallback) : fallback) != 0;
        break;
    }
    case Kind::Text:
        // Only a missing key takes the default; a present key keeps the text the document gives
        // for it.
        read.*std::get<QString tOptions::*>(k.field) = value.value_or(QString::fromLatin1(k.fixed));
        break;
    case Kind::Date:
        read.*std::get<tDateTime tOptions::*>(k.field) = value ? parseDateValue(*value) : 0;
        break;
    case Kind::Time: {
        tDateTime& target = read.*std::get<tDateTime tOptions::*>(k.field);
        // Blank or missing LegalTime and LegalNewTime are derived from the LegalDay just read.
        // Unreadable non-blank text gives 0, not the derived time.
        if (value && !value->trimmed().isEmpty())
            target = parseTimeValue(*value);
        else if (k.rule == Rule::LegalTime)
            target = DefaultLegalTime(read.LegalDay);
        else if (k.rule == Rule::LegalNewTime)
            target = DefaultLegalNewTime(read.LegalDay);
        else
            target = 0;
        break;
    }
    case Kind::RecoveryTime: {
        const tDateTime fallback = parseTimeValue(QString::fromLatin1(k.fixed));
        // Unreadable or missing text gives 02:00:00, the default, rather than 0.
        read.*std::get<tDateTime tOptions::*>(k.field) = value ? ParseTime(*value).value_or(fallback) : fallback;
        break;
    }
    }
}

// The text WriteOptions stores for a key. Flags are written as "1" or "0", and dates go through
// IniDateText, so day 0 is written as a date.
QString keyText(const Key& k, const tOptions& o)
{
    switch (k.kind) {
    case Kind::Level:
        return QString::number(o.*std::get<uint8_t tOptions::*>(k.field));
    case Kind::Number:
        return QString::number(o.*std::get<int tOptions::*>(k.field));
    case Kind::Flag:
        return o.*std::get<bool tOptions::*>(k.field) ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::Text:
        return o.*std::get<QString tOptions::*>(k.field);
    case Kind::Date:
        return IniDateText(o.*std::get<tDateTime tOptions::*>(k.field));
    case Kind::Time:
    case Kind::RecoveryTime:
        return IniTimeText(o.*std::get<tDateTime tOptions::*>(k.field));
    }
    return QString();
}

// Model lists: sections of entries "0", "1", ... whose values form the list.
struct ModelList {
    const char* section;
    QStringList defaults;
    QStringList* names; // nullptr: written when missing, never read
};

QStringList gSingleModels;
QStringList gMultiModels;
QStringList gHeadModels;
QStringList gModels6604;
QStringList gRvModels;

// RvTypes is only seeded into the file and never read into a list.
const ModelList kModelLists[] = {
    {"SingleModels", {"MIRAL", "RP7200", "DORIX", "TALON", "PALVO", "TERNAX", "CALVEN/P"}, &gSingleModels},
    {"Models6604", {"MIRAL", "RP7200", "DORIX", "TALON", "PALVO", "TERNAX", "RM5100", "GENERIC"}, &gModels6604},
    {"MultiModels", {"RM5100", "CALVEN/A", "BIRNEL/A"}, &gMultiModels},
    {"HeadModels", {"RM520X", "PUNTAR", "SORVIK"}, &gHeadModels},
    {"RvModels", {"VANTA - 10", "VANTA - 20", "VANTA - 100"}, &gRvModels},
    {"RvTypes", {"PRESENZE", "PRESENZE-ACCESSI"}, nullptr},
};

QString modelName(const QStringList& list, int n)
{
    if (n >= 0 && n < list.size())
        return list[n];
    // An index outside the list gives "*** 9 ***" for 9.
    return QStringLiteral("*** ") + QString::number(n) + QStringLiteral(" ***");
}

} // namespace

tOptions& Options()
{
    return record();
}

void InitOptions()
{
    record() = tOptions{};
}

void ReadOptions()
{
    const ProfileDocument doc = ProfileFile(OptionsFileName()).Load();
    // before feeds Rule::Unchanged. read starts as tOptions{}, so members outside kKeys get their
    // initial values. The record is replaced only after every key has been read.
    const tOptions before = record();
    tOptions read;
    for (const Key& k : kKeys)
        readKey(k, doc, read, before);
    record() = std::move(read);
}

bool WriteOptions()
{
    const tOptions& o = record();
    // Only keys marked back are set. Other keys and sections of the file stay as they are. The
    // result is whatever Update reports.
    return ProfileFile(OptionsFileName()).Update([&o](ProfileDocument& doc) {
        for (const Key& k : kKeys) {
            if (k.back)
                doc.SetValue(QString::fromLatin1(k.section), QString::fromLatin1(k.key), keyText(k, o));
        }
    });
}

void FreeOptions()
{
    record() = tOptions{};
}

QStringList TakeOptionCorrections()
{
    // Hands out the pending reports and empties the list. The seen set stays, so the same report
    // is never queued again.
    return std::exchange(corrections().pending, QStringList());
}

QList<OptionKeyInfo> OptionKeys()
{
    QList<OptionKeyInfo> keys;
    for (const Key& k : kKeys)
        keys.append({QString::fromLatin1(k.key), QString::fromLatin1(k.section), k.back});
    return keys;
}

void SetScreenWidth(int pixels)
{
    // Zero or negative widths leave the current width in place.
    if (pixels > 0)
        screenWidth() = pixels;
}

int ScreenWidth()
{
    return screenWidth();
}

QString IniDateText(tDateTime date)
{
    // Day 0 is written as its own date, not as the empty text of FormatDate.
    const platform::DateFields d = platform::DecodeDate(date);
    // Day and month are padded to two digits and the year to four, all with zeros.
    return QStringLiteral("%1/%2/%3")
        .arg(d.day, 2, 10, QLatin1Char('0'))
        .arg(d.month, 2, 10, QLatin1Char('0'))
        .arg(d.year, 4, 10, QLatin1Char('0'));
}

QString IniTimeText(tDateTime time)
{
    return FormatTime(time);
}

tDateTime ReadIniDate(const QString& section, const QString& key)
{
    // A missing key reads as empty text, which parseDateValue turns into 0.
    return parseDateValue(ProfileFile(OptionsFileName()).ReadString(section, key));
}

bool WriteIniDate(const QString& section, const QString& key, tDateTime date)
{
    return ProfileFile(OptionsFileName()).WriteString(section, key, IniDateText(date));
}

tDateTime ReadIniTime(const QString& section, const QString& key)
{
    return parseTimeValue(ProfileFile(OptionsFileName()).ReadString(section, key));
}

bool WriteIniTime(const QString& section, const QString& key, tDateTime time)
{
    return ProfileFile(OptionsFileName()).WriteString(section, key, IniTimeText(time));
}

void InitModelLists()
{
    ProfileFile ini(OptionsFileName());
    ini.Update([](ProfileDocument& doc) {
        // The "Models" section is erased at every call.
        doc.EraseSection(QStringLiteral("Models"));
        for (const ModelList& list : kModelLists) {
            const QString section = QString::fromLatin1(list.section);
            // An existing section is kept as it is, even if edited or partial. Only missing
            // sections receive the defaults under keys "0", "1" and so on.
            if (doc.HasSection(section))
                continue;
            for (int i = 0; i < list.defaults.size(); ++i)
                doc.SetValue(section, QString::number(i), list.defaults[i]);
        }
    });
    // The lists are read back from the file after the update, so edits made in the file are what
    // the program uses.
    const ProfileDocument doc = ini.Load();
    for (const ModelList& list : kModelLists) {
        if (!list.names)
            continue;
        const QString section = QString::fromLatin1(list.section);
        *list.names = doc.Values(section);
    }
}

const QStringList& SingleModels()
{
    return gSingleModels;
}

const QStringList& MultiModels()
{
    return gMultiModels;
}

const QStringList& HeadModels()
{
    return gHeadModels;
}

const QStringList& Models6604()
{
    return gModels6604;
}

const QStringList& RvModels()
{
    return gRvModels;
}

QString SingleModelName(int n)
{
    return modelName(gSingleModels, n);
}

QString MultiModelName(int n)
{
    return modelName(gMultiModels, n);
}

QString SerialDeviceName(int portNumber)
{
    // Ports below 1 give empty text. Otherwise key ComN of section Ports is read, defaulting to
    // /dev/ttyS(N-1), so port 1 gives /dev/ttyS0.
    if (portNumber < 1)
        return QString();
    return ProfileFile(OptionsFileName())
        .ReadString(QStringLiteral("Ports"), QStringLiteral("Com%1").arg(portNumber),
                    QStringLiteral("/dev/ttyS%1").arg(portNumber - 1));
}

tDateTime DefaultLegalTime(tDateTime day)
{
    // Spring gives 02:00 and autumn 03:00, the time before the change.
    return platform::EncodeTime(isSpring(day) ? 2 : 3, 0, 0);
}

tDateTime DefaultLegalNewTime(tDateTime day)
{
    // Spring gives 03:00 and autumn 02:00, the time after the change.
    return platform::EncodeTime(isSpring(day) ? 3 : 2, 0, 0);
}
