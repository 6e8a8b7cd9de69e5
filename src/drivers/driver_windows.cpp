/*
 * Holds the installed tDriverWindows in a process-wide slot and routes the slave editor and the
 * answer window through it. Without installed windows the editor functions return nothing or
 * false, and ShowResult falls back to an operator message, so the engine works headless.
 */
#include "drivers/driver_windows.h"

#include "drivers/configuration_library.h"
#include "drivers/vanta_slave.h"
#include "platform/operator_service.h"

namespace {

std::unique_ptr<tDriverWindows>& Windows()
{
    // Empty until InstallDriverWindows is called; the functions below test it on every call.
    static std::unique_ptr<tDriverWindows> windows;
    return windows;
}

// Copies every edited value onto the head, in insert and edit mode alike.
void Store(tVantaSlave& slave, const tSlaveValues& values)
{
    slave.fId = values.id;
    slave.fDescr = values.descr;
    slave.fTermAddress = values.address;
    slave.fModel = values.model;
    slave.fTermString = values.termString;
}

} // namespace

std::unique_ptr<tDriverWindows> InstallDriverWindows(std::unique_ptr<tDriverWindows> windows)
{
    // Swapping hands the previous windows, possibly null, back to the caller.
    std::swap(Windows(), windows);
    return windows;
}

std::unique_ptr<tElement> InsertSlave(tElement& parent)
{
    if (!Windows())
        return nullptr;
    const std::optional<tSlaveValues> values = Windows()->AskNewSlave(parent);
    if (!values)
        return nullptr;
    // The head is created with parent as its parent pointer but is not added to its children here;
    // the caller owns it.
    auto slave = std::make_unique<tVantaSlave>(&parent, values->id, values->descr, QStringLiteral("VANTASLAVE"));
    Store(*slave, *values);
    // The configuration library gets the model one-based: editor index 0 is passed as 1.
    RvShowConfiguration(QStringLiteral("1"), values->id, values->address, values->model + 1, parent.fId, {});
    return slave;
}

bool EditSlave(tVantaSlave& slave)
{
    if (!Windows())
        return false;
    const std::optional<tSlaveValues> values = Windows()->AskSlaveChanges(slave);
    if (!values)
        return false;
    Store(slave, *values);
    return true;
}

void ShowResult(const QString& caption, const QString& prompt, const QString& value)
{
    if (Windows())
        Windows()->ShowResult(caption, prompt, value);
    else
        Operator().ShowMessage(caption + QStringLiteral(": ") + prompt + u' ' + value);
}
