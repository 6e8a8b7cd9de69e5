#pragma once

#include "drivers/vanta_element.h"

#include <optional>
#include <set>

struct tFileTransfer;

// A network terminal of the vendor family, served by the driver manager.
// While acquisition runs it asks its status at its interval and sends the
// date and time and its queued files, each on a worker of its own; fBusy
// keeps it to one at a time. It counts as faulty until its first good status
// answer.
class tVantaMaster : public tVantaElement {
public:
    tVantaMaster(tElement* parent, int32_t id, QString descr, QString kind);

    QString fIp;
    // 0..9999
    int32_t fPort = 0;
    // Handed to the driver as its use_tvrv flag.
    bool fUseTvrv = false;
    // The master's login, kept in plain text.
    QString fUserName;
    QString fPassword;
    // Ticks to wait before the next file, after a file failed.
    int32_t fFileRetry = 0;

    // Changed in the device dialog.
    bool Edit() override;
    bool IsAtRemote(const QString& address, const QString& port) const override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
    void AfterLoad() override;
    QString GetDisplayText() const override;
    std::unique_ptr<tElement> NewChild() override;
    int GetMaxAddress() const override;
    tElement* FindTerminal(int address) override;
    void EnableTerminals() override;
    void DisableTerminals() override;
    QString GetDriverXml(bool a, bool withDialUp) override;
    void ScheduleTick(platform::tDateTime now) override;
    void DriverSendFile(const QString& file, const QString& target, tDriverDone done, int32_t number) override;
    void DriverReceiveFile(const QString& remoteName, const QString& localFile, tDriverDone done,
                           int32_t number) override;
    void DriverSendCommand(const QString& command, int32_t number, tDriverDone done) override;
    void DriverRequestVersion(int32_t number, tDriverDone done) override;

    void CheckMasterStatus();
    void SendMasterTime();
    void SendNextFile();

private:
    void StatusArrived(bool ok, const QByteArray& status);
    void TimeSent(bool ok);
    void FileReport(const tFileTransfer& result);
    // A command, or the version request without one.
    void AskTerminal(int32_t number, const std::optional<QString>& command, const char* captionKey, const char* promptKey,
                     tDriverDone done);

    // Queued files sent whose deletion failed, with the time they were last
    // changed: the same file is not sent again, a new one of that name is.
    std::set<QString> fSentNotDeleted;
};

// A driver model index as the structure file accepts it: within the
// installation's driver model list.
int32_t ReadVantaModel(tBaseScan& scanner);
// The model's name in the driver model list, "UNKNOWN" when out of range.
QString VantaModelName(int32_t model);
