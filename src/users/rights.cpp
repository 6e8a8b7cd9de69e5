/*
 * Decides whether a typed password opens a command that needs a right, and asks for the password
 * when any is set. RequireRight takes the record in force and the installed windows, asks once,
 * and turns the answer into yes or no. IsGranted matches the text against every level, then checks
 * the rights byte of the matching level.
 */
#include "users/rights.h"

#include "config/messages.h"
#include "log/event_log.h"
#include "platform/operator_service.h"
#include "users/passwords.h"

#include <optional>

namespace {

constexpr int kOperatorByte = 0xff;
constexpr int kManagerShift = 8;

bool ByteHolds(int byte, int right)
{
    // Rights outside 1..255, such as -1 for supervisor only, are never held, so only the
    // supervisor's or the universal password opens them. A right of several bits needs all of
    // them.
    return right > 0 && right <= kOperatorByte && (byte & right) == right;
}

} // namespace

bool IsGranted(const tPasswordRecord& record, int right, const QString& typed)
{
    // Empty text opens nothing, even for a level whose password is empty.
    if (typed.isEmpty())
        return false;
    // Every comparison runs, whichever matches, so that the time taken tells
    // nothing about which level the text came close to.
    const bool universal = IsUniversalPassword(typed);
    const bool supervisor = SameSecret(typed, Unscramble(record.Supervisor));
    const bool manager = SameSecret(typed, Unscramble(record.Manager));
    const bool operatorLevel = SameSecret(typed, Unscramble(record.Operator));
    if (universal || supervisor)
        return true;
    if (manager)
        return ByteHolds(record.Abilitations >> kManagerShift, right);
    if (operatorLevel)
        return ByteHolds(record.Abilitations & kOperatorByte, right);
    return false;
}

bool RequireRight(int value)
{
    const tPasswordRecord& record = Passwords();
    if (record.NoPasswords())
        return true;
    tPasswordWindows* windows = InteractivePasswordWindows();
    if (!windows) {
        LogAlways(MsgFormat("PassNoOperator", {value}));
        return false;
    }
    const std::optional<QString> typed = windows->AskPassword();
    if (!typed)
        return false;
    if (IsGranted(record, value, *typed))
        return true;
    Operator().ShowMessage(Msg("InvPass"));
    return false;
}
