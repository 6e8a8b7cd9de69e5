#pragma once

#include "app/channel_wire.h"
#include "platform/message_result.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>

class QLocalServer;
class QLocalSocket;

// What the channel's commands need of the transport: each call goes to one
// client, and a client that is gone is passed over.
class tChannelPort {
public:
    virtual ~tChannelPort() = default;
    virtual void SendText(tClientHandle client, const QString& text) = 0;
    virtual void SendList(tClientHandle client, const QStringList& lines) = 0;
    // Tells the client that the monitor leaves it.
    virtual void Disconnect(tClientHandle client) = 0;
};

// The command channel's transport: a Unix socket in the program folder that
// other programs connect to. Each connection may speak for several clients,
// one per handle it names; a handle belongs to the connection it first
// arrived on, and the same number on another connection is another client.
// Everything runs on the main thread's event loop and nothing waits for a
// client: writes are queued per connection, and a connection that lets its
// queue grow past the limit, sends a frame that cannot be read, or leaves a
// frame unfinished too long is closed without touching the others.
class TChannel : public QObject, public tChannelPort {
    Q_OBJECT
public:
    // Replies and notices waiting for a client that does not read.
    static constexpr qint64 kMaxQueuedBytes = 2 * channel_wire::kMaxFrameBytes;
    static constexpr int kMaxConnections = 64;
    static constexpr int kMaxHandlesPerConnection = 32;
    static constexpr int kFrameTimeLimitSeconds = 10;

    explicit TChannel(QObject* parent = nullptr);
    // Closes every connection and removes the socket file.
    ~TChannel() override;

    // Listens on the socket file, replacing a stale one left by a killed run;
    // only the owner and the installation's group may connect. A failure is
    // logged and the monitor runs without a channel.
    bool Listen(const QString& socketPath);
    bool IsListening() const;

    void SendText(tClientHandle client, const QString& text) override;
    void SendList(tClientHandle client, const QStringList& lines) override;
    void Disconnect(tClientHandle client) override;

    // Closes the connections whose frame has been unfinished for longer than
    // the limit. Runs every second; tests call it after moving the clock.
    void CheckTimeLimits();

    int ConnectionCount() const { return static_cast<int>(fConnections.size()); }

signals:
    // OnConnect, OnDisconnect: the client's control frames. A connection
    // that closes disconnects each of its clients.
    void clientConnected(tClientHandle client);
    void clientDisconnected(tClientHandle client);
    // OnReceive: a copy-data frame; its answer goes back once this returns.
    void received(tClientHandle client, uint32_t kind, const QByteArray& bytes);
    void userMessage(uint32_t number, int32_t first, int32_t second);

private:
    struct Connection;

    void acceptConnections();
    void readFrames(uint64_t connectionId);
    void handleFrame(Connection& connection, const channel_wire::tFrame& frame);
    // The client a frame's handle names on its connection; 0 after refusing it.
    tClientHandle clientOf(Connection& connection, uint32_t ownHandle);
    void write(Connection& connection, const QByteArray& frame);
    void send(tClientHandle client, channel_wire::tDataKind kind, const QByteArray& bytes);
    // Logs why, once, and closes the connection; its clients disconnect.
    void refuse(Connection& connection, const QString& reason);
    void drop(uint64_t connectionId);
    Connection* connectionOf(tClientHandle client);

    std::unique_ptr<QLocalServer> fServer;
    std::map<uint64_t, std::unique_ptr<Connection>> fConnections;
    // Client -> the connection that speaks for it.
    std::map<tClientHandle, uint64_t> fClients;
    uint64_t fLastConnectionId = 0;
    tClientHandle fLastClient = 0;
    QTimer fTimeLimitTimer;
};
