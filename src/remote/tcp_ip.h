#pragma once

#include "engine/polled_line.h"
#include "remote/tcp_socket.h"

#include <memory>

// A line reaching its terminals over one TCP connection to a terminal server.
// Never created on its own: the kinds that the structure names derive from it.
// Its task polls the terminals as on a serial line; the received bytes are
// cut here into the replies and codes the protocol judges.
class tTcpIp : public tPolledLine {
public:
    tTcpIp(tElement* parent, int32_t id, QString descr, QString kind);
    ~tTcpIp() override;

    // Dotted IPv4 address or host name.
    QString fAddress;
    // Decimal digits.
    QString fPort = QStringLiteral("6604");
    // Milliseconds: the wait before reconnecting. The other times are the
    // polled line's, with a terminal server's defaults.
    int32_t fRetryDelay = 32000;
    // fAddress is given to the socket as a numeric address, not resolved as
    // a host name; decided at load and after every edit.
    bool fNumericAddress = false;
    // fPort as a number; 0 when it is none.
    quint16 fPortNumber = 6604;

    // An error closed the socket: its disconnect is not a normal close.
    bool fErrorSeen = false;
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
    void CheckOwnUnique(tUniqueNumbers& numbers, tUniqueList& addresses) override;
    bool IsAtRemote(const QString& address, const QString& port) const override;
    QString GetDisplayText() const override;
    bool Edit() override;

    void SetInError() override;

    void OpenLine() override;
    void CloseLine() override;
    int GetRetryDelay() override;

    // The socket's events.
    void SocketConnected();
    void SocketDisconnected();
    void SocketRead();
    void SocketError(int error);

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
    void AfterLoad() override;

protected:
    // Requests and waits go out only while the task polls.
    bool CanExchange() const override;
    int WriteRequest(const QByteArray& bytes) override;
    QByteArray TakeWaiting() override;
    QByteArray ReplyOnTimeout() override;
    // A code with text before its CR is logged raw; a lone CR is not.
    void CodeReceived(const tReplyAssembler::Piece& piece) override;
};
