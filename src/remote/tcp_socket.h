#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QTcpSocket;

// An asynchronous TCP client as a line uses it: connecting, sending and
// closing return at once; the outcomes arrive on the main thread through the
// four events. Errors carry a system error number (errno).
class TCustomSocket {
public:
    TCustomSocket() = default;
    virtual ~TCustomSocket() = default;
    TCustomSocket(const TCustomSocket&) = delete;
    TCustomSocket& operator=(const TCustomSocket&) = delete;

    std::function<void()> OnConnect;
    // Only after OnConnect: a socket that never connected reports an error instead.
    std::function<void()> OnDisconnect;
    std::function<void()> OnRead;
    std::function<void(int error)> OnError;

    // A numeric address is used as it is; anything else is a host name to resolve.
    virtual void Open(const QString& address, bool numeric, quint16 port) = 0;
    // Drops the connection or the attempt; OnDisconnect follows when it was connected.
    virtual void Close() = 0;
    virtual bool Connected() const = 0;
    // The byte count queued, or -1 when not connected.
    virtual int SendBuf(const QByteArray& bytes) = 0;
    // Every byte waiting.
    virtual QByteArray ReceiveText() = 0;
};

// The errors after which the process cannot go on: no descriptor or no memory left.
bool IsResourceExhausted(int error);

// The client on QTcpSocket. A connection that is neither made nor refused
// within kConnectTimeoutMs fails with ETIMEDOUT.
class TTcpSocket final : public QObject, public TCustomSocket {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 20000;

    TTcpSocket();
    ~TTcpSocket() override;

    void Open(const QString& address, bool numeric, quint16 port) override;
    void Close() override;
    bool Connected() const override;
    int SendBuf(const QByteArray& bytes) override;
    QByteArray ReceiveText() override;

private:
    void Failed(int error);

    std::unique_ptr<QTcpSocket> fSocket;
    QTimer fConnectTimer;
};

// Every socket of the lines comes from here; tests install a factory of
// in-memory sockets. Installing returns the factory replaced; an empty one
// restores the real sockets.
using tSocketFactory = std::function<std::unique_ptr<TCustomSocket>()>;
tSocketFactory SetSocketFactory(tSocketFactory factory);
std::unique_ptr<TCustomSocket> CreateSocket();
