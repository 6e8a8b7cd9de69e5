#pragma once

#include "conversation.h"

#include "quorvin/communication_library.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace rvcomm {

using vanta::milliseconds;

// One remote of the identity document.
struct RemoteConfig {
    int number = 0;
    QByteArray phone;
    vanta::SerialSetup serial;
    QByteArray modemInit;
    milliseconds answerLimit{10000};
    int retries = 3;
    QByteArray idleSeconds; // empty: the remote's own default
    // The remote itself (address 1) and its heads.
    std::vector<vanta::RecordSource> terminals;
};

// One library instance: the remotes of the last accepted document, and the
// records each remote handed over whose deletion it has not confirmed.
class Instance {
public:
    bool SetConfig(const char* xml);
    std::optional<RemoteConfig> Remote(int number) const;
    std::shared_ptr<vanta::DeliveredRecords> Delivered(int number);

private:
    mutable std::mutex fLock;
    std::map<int, RemoteConfig> fRemotes;
    std::map<int, std::shared_ptr<vanta::DeliveredRecords>> fDelivered;
};

// One call to a remote: the port opened for it, the modem dialogue, then the
// line protocol until the hang-up.
class ModemCall {
public:
    // Null when the port cannot be opened; the reason is logged.
    static std::shared_ptr<ModemCall> Open(const QString& port, RemoteConfig remote,
                                           std::shared_ptr<vanta::DeliveredRecords> delivered);
    ~ModemCall();

    uint32_t Connect(milliseconds dialLimit);
    uint32_t SetHead(int headNo);
    void UnsetHead();
    uint32_t SendFile(const QString& path, const QByteArray& target);
    uint32_t GetFile(const QByteArray& remoteName, const QString& localPath);
    uint32_t Ask(const QByteArray& verb, const QList<QByteArray>& fields, QByteArray& answer);
    uint32_t SendTime(const RvDateTime& local);
    uint32_t Download(RvComStampFn stamp);
    uint32_t AskStatus(char* status);
    void Abort();
    void AbortDownload();
    // Tells the remote the call ends; the port closes with the object.
    void HangUp();

    vanta::Answer Request(int terminal, const QByteArray& verb, const QList<QByteArray>& fields,
                          const vanta::WakeList& extraWakes);

private:
    enum class CallState { Opened, Dialling, Connected, Dropped, Ended };
    ModemCall(int fd, RemoteConfig remote, std::shared_ptr<vanta::DeliveredRecords> delivered);
    void SetState(CallState state);
    // Checks that a request may go out now: RVCOM_OK or the reason not.
    uint32_t Ready() const;
    uint32_t Finish(const vanta::Answer& answer);
    uint32_t Dial(milliseconds dialLimit);
    vanta::ModemWord WaitModemWord(vanta::Clock::time_point deadline, QByteArray& line);

    const RemoteConfig fRemote;
    const std::shared_ptr<vanta::DeliveredRecords> fDelivered;
    vanta::Conversation fConversation;
    vanta::Wake fAbort;
    vanta::Wake fAbortDownload;
    CallState fState = CallState::Opened;
    int fTarget = 1;
};

} // namespace rvcomm
