#pragma once

#include "drivers/vanta_comm_task.h"
#include "engine/terminal.h"

#include <memory>

class tModem;

// A dial-up terminal of the vendor family, the only terminal of its
// telephone entry, served by the communication library: the modem line hands
// its calls to a tVantaCommTask, and the operator's direct commands run on
// one of their own. Its children are heads (tVantaSlave).
class tRvRemote : public tTerminal {
public:
    tRvRemote(tElement* parent, int32_t id, QString descr, QString kind);
    ~tRvRemote() override;

    QString GetDisplayText() const override;
    int GetMaxAddress() const override;
    tElement* FindTerminal(int address) override;
    std::unique_ptr<tElement> NewChild() override;
    QString GetDriverXml(bool a, bool withDialUp) override;
    bool SupportsDriverCommands() override;
    // Its files travel through the communication library.
    bool SendsOwnFiles() const override { return true; }
    void DriverSendFile(const QString& file, const QString& target, tDriverDone done, int32_t number) override;
    void DriverReceiveFile(const QString& remoteName, const QString& localFile, tDriverDone done,
                           int32_t number) override;
    void DriverSendCommand(const QString& command, int32_t number, tDriverDone done) override;
    void DriverRequestVersion(int32_t number, tDriverDone done) override;

private:
    // Runs a command over the modem line of the telephone entry; finish
    // turns how it ended into the completion's verdict on the main thread.
    void RunCommand(tCommMode mode, int32_t target, const QString& text1, const QString& text2, tDriverDone done,
                    std::function<bool(const tCommTaskResult&)> finish);

    std::unique_ptr<tVantaCommTask> fCommand;
};

// A call to remote through the modem line: its port, attempts, connect
// time-out and pause; the queued files of the remote and its heads.
tCommTaskSetup CommCallSetup(const tModem& modem, const tElement& remote, tCommMode mode, int32_t target);
