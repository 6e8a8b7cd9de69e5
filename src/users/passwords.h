#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>

class InputField;
class ProfileDocument;

// The options file keeps the passwords scrambled by a fixed permutation of the
// character codes 65 to 122 (letters and "[\]^_`"), so that they do not show
// at a glance. It is no cipher: anyone who knows the permutation reads them.
// Characters outside those codes are left as they are.
QString Scramble(const QString& text);
QString Unscramble(const QString& text);

// The passwords and rights as section "Password" of the options file holds
// them: the three passwords scrambled, at most eight characters each.
// Abilitations holds the manager's rights in its high byte and the operator's
// in its low byte.
struct tPasswordRecord {
    QString Supervisor;
    QString Manager;
    QString Operator;
    uint16_t Abilitations = 0;
    QString CheckSum;

    bool NoPasswords() const { return Supervisor.isEmpty() && Manager.isEmpty() && Operator.isEmpty(); }
    bool operator==(const tPasswordRecord&) const = default;
};

// The checksum over the stored (scrambled) texts that an installation keeps
// beside them: the decimal text of the sum of each character's code times its
// position (from 1) in Supervisor + Manager + Operator + the decimal text of
// Abilitations.
QString Checksum(const QString& supervisor, const QString& manager, const QString& operatorPassword,
                 uint16_t abilitations);
QString Checksum(const tPasswordRecord& record);

// Section "Password" as read from an options file.
struct tPasswordSection {
    tPasswordRecord record;
    // False when the section holds none of the five keys: the passwords were
    // never set on this installation.
    bool written = false;
    // Option "MasterCodes": the universal password and the reset code are
    // accepted unless it is 0.
    bool masterCodes = true;
};
tPasswordSection ReadPasswordSection(const ProfileDocument& document);

// Text comparison whose time depends on the lengths only, never on where the
// texts first differ.
bool SameSecret(QStringView a, QStringView b);
// The universal password, accepted as the supervisor's while the master codes
// are on.
bool IsUniversalPassword(const QString& typed);

// The record in force for this run.
const tPasswordRecord& Passwords();

// The windows that ask for a password. The window side installs them; without
// them, or without an operator to answer, nothing can be typed.
class tPasswordWindows {
public:
    virtual ~tPasswordWindows() = default;
    // The prompt in front of a protected command: the typed text, nothing on Cancel.
    virtual std::optional<QString> AskPassword() = 0;
    // The reset window for a damaged section: the typed text, nothing on Cancel.
    virtual std::optional<QString> AskResetCode() = 0;
};

// Installs the windows and returns the ones they replace.
std::unique_ptr<tPasswordWindows> InstallPasswordWindows(std::unique_ptr<tPasswordWindows> windows);
// The installed windows when an operator can answer them, else nullptr.
tPasswordWindows* InteractivePasswordWindows();

// Start-up: reads section "Password" of the options file into the record in
// force. A section that was never written means no passwords. A section whose
// checksum does not match is offered to the operator for reset with the reset
// code; without an operator, without the master codes, on Cancel or on any
// other text, the reason is shown and false ends start-up.
bool LoadPasswords(const QString& optionsFile);

// Stores new passwords (as typed, at most eight characters of each kept) and
// rights in the options file with a fresh checksum, and puts them in force.
// False, with the record in force unchanged, when the file could not be written.
bool StorePasswords(const QString& optionsFile, const QString& supervisor, const QString& manager,
                    const QString& operatorPassword, uint16_t abilitations);

// One password of the password window and its confirmation field.
struct tPasswordEntry {
    InputField& typed;
    InputField& confirmation;
};
// The checks of the password window, level by level from the supervisor: only
// letters A-Z, a-z ("PassDirty"), the confirmation equal ("DiffPass"), and a
// non-empty password not already given to a higher level ("EqPass"). The first
// fault focuses its field and raises tMsgError.
void CheckPasswordEntries(const tPasswordEntry& supervisor, const tPasswordEntry& manager,
                          const tPasswordEntry& operatorEntry);
