/*
 * Models a dial-up terminal whose grandparent element is the modem; its heads are tVantaSlave
 * children. Every direct command goes through RunCommand, which refuses unless driver commands are
 * possible, no other command is running and the modem exists, then builds a call setup from the
 * modem and starts a tVantaCommTask. The task's completion clears the running command and reports,
 * through done, the verdict its finish function draws from the result.
 */
#include "drivers/rv_remote.h"

#include "config/messages.h"
#include "drivers/comm_driver.h"
#include "drivers/driver_common.h"
#include "drivers/driver_manager.h"
#include "drivers/driver_windows.h"
#include "drivers/vanta_master.h"
#include "drivers/vanta_slave.h"
#include "platform/acquisition_context.h"
#include "remote/modem.h"

namespace {

const tModem* ModemOf(const tElement& remote)
{
    // The remote sits under its telephone entry, which sits under the modem.
    return remote.fParent ? dynamic_cast<const tModem*>(remote.fParent->fParent) : nullptr;
}

} // namespace

tRvRemote::tRvRemote(tElement* parent, int32_t id, QString descr, QString kind)
    : tTerminal(parent, id, std::move(descr), std::move(kind))
{
}

tRvRemote::~tRvRemote() = default;

QString tRvRemote::GetDisplayText() const
{
    // Example: id 12, address 5 and description "Door" give " 12 <model name>   5 - Door".
    return u' ' + QString::number(fId) + u' ' + VantaModelName(fType) + QStringLiteral("   ")
        + QString::number(fAddress) + QStringLiteral(" - ") + fDescr;
}

int tRvRemote::GetMaxAddress() const
{
    return HighestHeadAddress(*this);
}

tElement* tRvRemote::FindTerminal(int address)
{
    return FindHead(*this, address);
}

std::unique_ptr<tElement> tRvRemote::NewChild()
{
    return InsertSlave(*this);
}

QString tRvRemote::GetDriverXml(bool a, bool withDialUp)
{
    // Without dial-up the remote and its heads add nothing to the document.
    if (!withDialUp)
        return {};
    QString xml = QStringLiteral("  <terminal quorvin_id=\"%1\" rv_id=\"1\">\r\n").arg(fId)
        + QStringLiteral("    <use_tvrv>1</use_tvrv>\r\n") + QStringLiteral("    <type>%1</type>\r\n").arg(fType)
        + QStringLiteral("    <descrizione>%1</descrizione>\r\n").arg(XmlText(fDescr));
    for (tElement* child : fChildren)
        xml += child->GetDriverXml(a, withDialUp);
    return xml + QStringLiteral("  </terminal>\r\n");
}

// The modem line's port serves the scheduled calls while acquisition runs:
// a command would dial on it at the same time.
bool tRvRemote::SupportsDriverCommands()
{
    // True only with the manager loaded and neither the manager nor the acquisition context
    // acquiring.
    return DriverManagerLoaded() && !DriverAcquiring() && !IsAcquiring();
}

tCommTaskSetup CommCallSetup(const tModem& modem, const tElement& remote, tCommMode mode, int32_t target)
{
    tCommTaskSetup setup;
    setup.portNumber = modem.fLineNo + 1;
    setup.remoteNumber = remote.fId;
    // The queued files of the remote itself and of each of its heads go on the same call.
    setup.fileNumbers = OwnAndHeadNumbers(remote);
    setup.targetNumber = target;
    setup.mode = mode;
    setup.attempts = modem.fRetries;
    setup.connectSeconds = modem.fConnectTimeout;
    setup.pauseSeconds = modem.fRetryInterval;
    return setup;
}

void tRvRemote::RunCommand(tCommMode mode, int32_t target, const QString& text1, const QString& text2,
                           tDriverDone done, std::function<bool(const tCommTaskResult&)> finish)
{
    const tModem* modem = ModemOf(*this);
    // fCommand holds at most one command: a second one is refused with done(false) while the first
    // runs.
    if (!SupportsDriverCommands() || fCommand || !modem) {
        done(false);
        return;
    }
    ConfigureCommDriver();
    tCommTaskSetup setup = CommCallSetup(*modem, *this, mode, target);
    setup.text1 = text1;
    setup.text2 = text2;
    fCommand = std::make_unique<tVantaCommTask>(
        std::move(setup), [this, done = std::move(done), finish = std::move(finish)](const tCommTaskResult& result) {
            // Reset before done, so done can already start another command on this remote.
            fCommand.reset();
            done(finish(result));
        });
    fCommand->Start();
}

void tRvRemote::DriverSendFile(const QString& file, const QString& target, tDriverDone done, int32_t number)
{
    // text1 is the local file and text2 the target; the verdict is true whatever the result.
    RunCommand(tCommMode::SendFile, number, file, target, std::move(done), [](const tCommTaskResult&) { return true; });
}

void tRvRemote::DriverReceiveFile(const QString& remoteName, const QString& localFile, tDriverDone done,
                                  int32_t number)
{
    // Here text1 is the local file and text2 the remote name; true only when the result reports
    // success.
    RunCommand(tCommMode::GetFile, number, localFile, remoteName, std::move(done),
               [](const tCommTaskResult& result) { return result.success; });
}

void tRvRemote::DriverSendCommand(const QString& command, int32_t number, tDriverDone done)
{
    RunCommand(tCommMode::Command, number, command, {}, std::move(done), [](const tCommTaskResult& result) {
        // The answer is shown in any case, and the verdict stays true.
        ShowResult(Msg("RvCommandReceived"), Msg("RvCommandResult"), result.answer);
        return true;
    });
}

void tRvRemote::DriverRequestVersion(int32_t number, tDriverDone done)
{
    RunCommand(tCommMode::Version, number, {}, {}, std::move(done), [](const tCommTaskResult& result) {
        ShowResult(Msg("RvVersionReceived"), Msg("RvVersionResult"), result.answer);
        return true;
    });
}
