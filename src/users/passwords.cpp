/*
 * Keeps the password record in force for the run and moves it between the options file and the
 * windows. LoadPasswords reads section Password and adopts the record when it was never written or
 * its checksum matches; otherwise it empties the record and goes through OfferReset.
 * StorePasswords scrambles, seals and writes a new record before adopting it. All state lives in
 * one function-local tPasswordState: the record, the master-codes flag set at load, and the
 * installed windows. The entry checks raise tMsgError through Refuse at the first fault.
 */
#include "users/passwords.h"

#include "config/input_checks.h"
#include "config/messages.h"
#include "config/profile_file.h"
#include "platform/operator_service.h"

#include <algorithm>
#include <array>

namespace {

constexpr char16_t kFirstCode = 65;
constexpr char16_t kLastCode = 122;
// Codes 65 to 122 give 58 entries; any other character maps to itself.
constexpr std::size_t kTableSize = kLastCode - kFirstCode + 1;
// Stored texts are cut to this length both when read and when stored.
constexpr qsizetype kMaxStoredLength = 8;

const QString kSection = QStringLiteral("Password");
const QString kSupervisorKey = QStringLiteral("Supervisor");
const QString kManagerKey = QStringLiteral("Manager");
const QString kOperatorKey = QStringLiteral("Operator");
const QString kAbilitationsKey = QStringLiteral("Abilitations");
const QString kCheckSumKey = QStringLiteral("CheckSum");
const QString kMasterCodesKey = QStringLiteral("MasterCodes");

// Existing sites were told these two texts; they stay until the site turns
// the master codes off.
const QString kUniversalPassword = QStringLiteral("vendimor");
const QString kResetCode = QStringLiteral("LuceRamo");

struct tScrambleTable {
    std::array<char16_t, kTableSize> forward{};
    std::array<char16_t, kTableSize> inverse{};
};

// Every installation scrambled with this permutation: a hundred exchanges of
// the first code with one drawn by a linear congruential generator from seed 0.
constexpr tScrambleTable BuildScrambleTable()
{
    tScrambleTable table;
    for (std::size_t i = 0; i < kTableSize; ++i)
        table.forward[i] = static_cast<char16_t>(kFirstCode + i);
    uint32_t seed = 0;
    for (int round = 0; round < 100; ++round) {
        seed = seed * 134775813u + 1u;
        // Multiplying the 32-bit seed by the table size and keeping the top 32 bits scales it into
        // 0..57, so the draw never falls outside the table.
        const auto drawn = static_cast<std::size_t>((static_cast<uint64_t>(seed) * kTableSize) >> 32);
        // Only entry 0 is ever exchanged, each time with the drawn entry; a draw of 0 leaves the
        // table as it is.
        std::swap(table.forward[0], table.forward[drawn]);
    }
    for (std::size_t i = 0; i < kTableSize; ++i)
        table.inverse[table.forward[i] - kFirstCode] = static_cast<char16_t>(kFirstCode + i);
    return table;
}

// Built at compile time, so every run uses the same table.
constexpr tScrambleTable kScrambleTable = BuildScrambleTable();

QString MapThrough(const QString& text, const std::array<char16_t, kTableSize>& map)
{
    QString mapped = text;
    for (QChar& c : mapped) {
        // Codes outside 65..122 pass through unchanged in both directions, so
        // Unscramble(Scramble(t)) returns t for any text.
        if (c.unicode() >= kFirstCode && c.unicode() <= kLastCode)
            c = QChar(map[c.unicode() - kFirstCode]);
    }
    return mapped;
}

struct tPasswordState {
    tPasswordRecord record;
    bool masterCodes = true;
    std::unique_ptr<tPasswordWindows> windows;
};

tPasswordState& State()
{
    static tPasswordState state;
    return state;
}

bool IsResetCode(const QString& typed)
{
    // With the master codes off, no text counts as the reset code.
    return State().masterCodes && SameSecret(typed, kResetCode);
}

bool WriteSection(const QString& optionsFile, const tPasswordRecord& record)
{
    // Writes the five keys in one update; MasterCodes is not written here.
    return ProfileFile(optionsFile).Update([&record](ProfileDocument& document) {
        document.SetValue(kSection, kSupervisorKey, record.Supervisor);
        document.SetValue(kSection, kManagerKey, record.Manager);
        document.SetValue(kSection, kOperatorKey, record.Operator);
        document.SetValue(kSection, kAbilitationsKey, QString::number(record.Abilitations));
        document.SetValue(kSection, kCheckSumKey, record.CheckSum);
    });
}

tPasswordRecord Sealed(tPasswordRecord record)
{
    // The checksum is taken over the fields as they stand, scrambled, so equal records always seal
    // to the same text.
    record.CheckSum = Checksum(record);
    return record;
}

// The damaged section gives way to empty passwords once the operator has
// typed the reset code; false when start-up must end.
bool OfferReset(const QString& optionsFile)
{
    // Refusals come in order: master codes off, then no operator, then a cancelled or wrong
    // answer; only the last returns false without a message.
    if (!State().masterCodes) {
        Operator().ShowMessage(MsgFormat("PassNoReset", {optionsFile}));
        return false;
    }
    tPasswordWindows* windows = InteractivePasswordWindows();
    if (!windows) {
        Operator().ShowMessage(MsgFormat("PassDamaged", {optionsFile}));
        return false;
    }
    const std::optional<QString> typed = windows->AskResetCode();
    if (!typed || !IsResetCode(*typed))
        return false;
    // Sealed({}) is the empty record with rights 0 and checksum "48", since the summed text is
    // just "0" (code 48 at position 1). It is put in force before the write, so it holds for this
    // run even if writing fails.
    State().record = Sealed({});
    // The operator has the right to run without passwords now; a file that
    // cannot be written only means the question comes again next time.
    if (!WriteSection(optionsFile, State().record))
        Operator().ShowMessage(MsgFormat("PassNotSaved", {optionsFile}));
    return true;
}

bool OnlyLetters(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        // Only ASCII letters pass, so digits, spaces and accented letters are refused; an empty
        // text passes.
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    });
}

[[noreturn]] void Refuse(InputField& field, const char* key)
{
    field.focus();
    // The field is focused before the message is raised; Refuse is declared never to return, so
    // nothing after a call to it runs.
    RaiseMsg(QString::fromLatin1(key));
}

// A level's password as typed and confirmed.
QString CheckedEntry(const tPasswordEntry& entry)
{
    // The typed field is checked before its confirmation, so a bad character in both is reported
    // on the typed field.
    for (InputField* field : {&entry.typed, &entry.confirmation}) {
        if (!OnlyLetters(field->text()))
            Refuse(*field, "PassDirty");
    }
    const QString password = entry.typed.text();
    // Compared only after both texts passed the letter check.
    if (entry.confirmation.text() != password)
        Refuse(entry.confirmation, "DiffPass");
    return password;
}

} // namespace

QString Scramble(const QString& text)
{
    return MapThrough(text, kScrambleTable.forward);
}

QString Unscramble(const QString& text)
{
    return MapThrough(text, kScrambleTable.inverse);
}

QString Checksum(const QString& supervisor, const QString& manager, const QString& operatorPassword,
                 uint16_t abilitations)
{
    // For example, three empty passwords and rights 12 sum "12": 49 × 1 + 50 × 2 = 149.
    const QString summed = supervisor + manager + operatorPassword + QString::number(abilitations);
    uint64_t sum = 0;
    for (qsizetype i = 0; i < summed.size(); ++i)
        sum += static_cast<uint64_t>(summed[i].unicode()) * static_cast<uint64_t>(i + 1);
    return QString::number(sum);
}

QString Checksum(const tPasswordRecord& record)
{
    return Checksum(record.Supervisor, record.Manager, record.Operator, record.Abilitations);
}

tPasswordSection ReadPasswordSection(const ProfileDocument& document)
{
    tPasswordSection section;
    auto value = [&](const QString& key) {
        const std::optional<QString> found = document.Value(kSection, key);
        // Any one of the five keys being present, even Abilitations alone, marks the section as
        // written.
        section.written = section.written || found.has_value();
        return found.value_or(QString());
    };
    auto text = [&](const QString& key) { return value(key).left(kMaxStoredLength); };
    tPasswordRecord& record = section.record;
    record.Supervisor = text(kSupervisorKey);
    record.Manager = text(kManagerKey);
    record.Operator = text(kOperatorKey);
    // The rights are sixteen bits wide: a larger number keeps its low bits.
    record.Abilitations = static_cast<uint16_t>(ProfileFile::ParseInteger(value(kAbilitationsKey)).value_or(0));
    record.CheckSum = text(kCheckSumKey);
    if (const std::optional<QString> master = document.Value(kSection, kMasterCodesKey))
        section.masterCodes = ProfileFile::ParseInteger(*master).value_or(1) != 0;
    return section;
}

bool SameSecret(QStringView a, QStringView b)
{
    const qsizetype length = std::max(a.size(), b.size());
    // Different lengths already make the difference non-zero; the shorter text is padded with 0 so
    // that the loop always covers the longer length.
    auto difference = static_cast<uint32_t>(a.size() ^ b.size());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t x = i < a.size() ? a[i].unicode() : char16_t{0};
        const char16_t y = i < b.size() ? b[i].unicode() : char16_t{0};
        difference |= static_cast<uint32_t>(x ^ y);
    }
    return difference == 0;
}

bool IsUniversalPassword(const QString& typed)
{
    return State().masterCodes && SameSecret(typed, kUniversalPassword);
}

const tPasswordRecord& Passwords()
{
    return State().record;
}

std::unique_ptr<tPasswordWindows> InstallPasswordWindows(std::unique_ptr<tPasswordWindows> windows)
{
    // After the swap, the parameter holds the previous windows, which are returned to the caller.
    std::swap(State().windows, windows);
    return windows;
}

tPasswordWindows* InteractivePasswordWindows()
{
    // Headless runs get nullptr even when windows are installed.
    return Operator().IsInteractive() ? State().windows.get() : nullptr;
}

bool LoadPasswords(const QString& optionsFile)
{
    const tPasswordSection section = ReadPasswordSection(ProfileFile(optionsFile).Load());
    // The flag is taken from this file before the checksum check, so OfferReset and
    // IsUniversalPassword follow this file's setting.
    State().masterCodes = section.masterCodes;
    // A section with none of the keys is adopted as it is: empty texts, rights 0, and no checksum
    // compared.
    if (!section.written || Checksum(section.record) == section.record.CheckSum) {
        State().record = section.record;
        return true;
    }
    // Emptied before the reset is offered, so a false return leaves nothing of the damaged section
    // in force.
    State().record = {};
    return OfferReset(optionsFile);
}

bool StorePasswords(const QString& optionsFile, const QString& supervisor, const QString& manager,
                    const QString& operatorPassword, uint16_t abilitations)
{
    // Each password is cut to eight characters before scrambling; the CheckSum field starts empty
    // and Sealed fills it.
    const tPasswordRecord record = Sealed({Scramble(supervisor.left(kMaxStoredLength)),
                                           Scramble(manager.left(kMaxStoredLength)),
                                           Scramble(operatorPassword.left(kMaxStoredLength)), abilitations, {}});
    if (!WriteSection(optionsFile, record))
        return false;
    // Adopted only after the write succeeded.
    State().record = record;
    return true;
}

void CheckPasswordEntries(const tPasswordEntry& supervisor, const tPasswordEntry& manager,
                          const tPasswordEntry& operatorEntry)
{
    const QString supervisorPassword = CheckedEntry(supervisor);
    const QString managerPassword = CheckedEntry(manager);
    // An empty manager password may equal an empty supervisor password; a non-empty one must
    // differ.
    if (!managerPassword.isEmpty() && managerPassword == supervisorPassword)
        Refuse(manager.typed, "EqPass");
    const QString operatorPassword = CheckedEntry(operatorEntry);
    // For example, supervisor "Ab" with empty manager and operator passes, while operator "Ab"
    // raises EqPass on the operator's typed field.
    if (!operatorPassword.isEmpty()
        && (operatorPassword == supervisorPassword || operatorPassword == managerPassword))
        Refuse(operatorEntry.typed, "EqPass");
}
