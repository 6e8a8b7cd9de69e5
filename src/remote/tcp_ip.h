#pragma once

#include "engine/reply_assembler.h"
#include "engine/serial_task.h"
#include "model/element.h"
#include "remote/tcp_socket.h"

#include <memory>

// A line reaching its terminals over one TCP connection to a terminal server.
// Never created on its own: the kinds that the structure names derive from it.
// Its task polls the terminals as on a serial line; the received bytes are
// cut here into the replies and codes the protocol judges.
class tTcpIp : public tElement {
public:
    static constexpr int kForcedPauseMs = 60;

    tTcpIp(tElement* parent, int32_t id, QString descr, QString kind);
    ~tTcpIp() override;

    // Dotted IPv4 address or host name.
    QString fAddress;
    // Decimal digits.
    QString fPort = QStringLiteral("6604");
    // Milliseconds: pause between polls, reply timeouts for data and for short
    // answers, wait between polling rounds, wait before reconnecting.
    int32_t fPauseTime = 20000;
    int32_t fDataTime = 5000;
    int32_t fEotTime = 5000;
    int32_t fInterval = 1000;
    int32_t fRetryDelay = 32000;
    // fAddress is given to the socket as a numeric address, not resolved as
    // a host name; decided at load and after every edit.
    bool fNumericAddress = false;
    // fPort as a number; 0 when it is none.
    quint16 fPortNumber = 6604;

    // The reply being received since the last send or wait.
    tReplyAssembler fReplies;
    // An error closed the socket: its disconnect is not a normal close.
    bool fErrorSeen = false;
    std::unique_ptr<tSerialTask> fTask;
    // Destroyed before the task: its events call this line.
    std::unique_ptr<TCustomSocket> fSocket;

    // Four dot-separated numbers 0..255 in their plain decimal form, the
    // first and the last at least 1.
    static bool IsNumericAddress(const QString& address);

    // The key under which this line claims its remote end.
    QString RemoteKey() const;

    // Decides again how the address is given to the socket, and the port.
    void SetRemote();

    bool IsTcpIp() const override;
    void CheckOwnUnique(tUniqueList& numbers, tUniqueList& addresses) override;
    bool IsAtRemote(const QString& address, const QString& port) const override;
    QString GetDisplayText() const override;
    bool Edit() override;

    void Start() override;
    void Stop() override;
    void ChildStopped() override;
    // Enabling a stopped line while acquisition runs starts it at once.
    void Enable() override;
    void Disable() override;
    void PrepareStart() override;
    void SetInError() override;

    int PollDone() override;
    int PollNoAnswer() override;
    int PollAddress(int address) override;
    int PollAll() override;
    int TerminalFailed() override;
    int LineFailed() override;
    void ConnectionError(const QString& text) override;

    void OpenLine() override;
    void CloseLine() override;
    // Sends only while the task polls; 0 and nothing sent otherwise.
    int SendAndWait(const QByteArray& text, int timeoutMs, const tCharSet& endChars) override;
    QByteArray ReadReply() override;
    void WaitReply(int timeoutMs) override;
    void StopTimer() override;

    int GetPauseTime() override;
    int GetDataTime() override;
    int GetEotTime() override;
    int GetInterval() override;
    int GetRetryDelay() override;

    // The socket's events.
    void SocketConnected();
    void SocketDisconnected();
    void SocketRead();
    void SocketError(int error);

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
    void AfterLoad() override;
};
