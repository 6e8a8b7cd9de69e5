/*
 * Accepts connections on a local socket and reads each one's bytes into its own frame reader, then
 * turns the decoded frames into signals; a copy-data frame also gets an answer frame written back.
 * Each handle named on a connection becomes a monitor-wide client number, recorded both in the
 * connection's map and in fClients, so that sends can find their connection. A connection is never
 * destroyed inside one of its socket's signals: refusal or disconnection marks it closed and
 * queues drop() on the event loop, which removes it and emits clientDisconnected for each of its
 * clients. A one-second timer, started by Listen, closes connections whose frame stays unfinished
 * too long.
 */
#include "app/channel.h"

#include "config/messages.h"
#include "log/event_log.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

using namespace channel_wire;

namespace {

constexpr double kSecondsPerDay = 86400.0;

// The monitor's own handle, carried by every frame it sends.
uint32_t ownHandle()
{
    // The process id, so every frame sent in one run carries the same handle.
    return static_cast<uint32_t>(QCoreApplication::applicationPid());
}

void logChannelEvent(const QString& text)
{
    // Every channel event is logged at error level with element 0.
    LogEvent(LogLevel::Error, 0, text);
}

} // namespace

// Connections are destroyed from the event loop or with the channel, never
// inside one of their socket's signals.
struct TChannel::Connection {
    ~Connection()
    {
        // Signals are cut before abort, so the disconnected signal that abort may raise cannot
        // mark or queue a drop for a connection that is being destroyed.
        socket->disconnect();
        socket->abort();
    }

    uint64_t id = 0;
    std::unique_ptr<QLocalSocket> socket;
    // Keeps the unread bytes between readyRead calls, so a frame may arrive in pieces.
    tFrameReader reader;
    // The handles the program on this connection named -> their clients.
    std::map<uint32_t, tClientHandle> clients;
    // When the frame now unfinished began; 0 while none is.
    platform::tDateTime partialSince = 0;
    // Refused or gone: nothing more is read or written, the rest follows
    // from the event loop.
    bool closed = false;
};

TChannel::TChannel(QObject* parent) : QObject(parent)
{
    // The timer only starts once Listen succeeds.
    fTimeLimitTimer.setInterval(1000);
    connect(&fTimeLimitTimer, &QTimer::timeout, this, &TChannel::CheckTimeLimits);
}

TChannel::~TChannel()
{
    fTimeLimitTimer.stop();
    // Whatever the kernel takes now still reaches the clients after the close.
    for (auto& [id, connection] : fConnections) {
        if (!connection->closed)
            connection->socket->flush();
    }
    fConnections.clear();
    if (fServer)
        fServer->close();
}

bool TChannel::Listen(const QString& socketPath)
{
    fServer = std::make_unique<QLocalServer>();
    // Bound in a private folder with the access set, then moved into place:
    // there is no moment at which anyone else could connect.
    fServer->setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption);
    // One monitor per program folder holds the instance lock, so a socket
    // file found here was left by a run that was killed.
    QLocalServer::removeServer(socketPath);
    // On failure the server is dropped, so IsListening reports false and the timer never starts.
    if (!fServer->listen(socketPath)) {
        logChannelEvent(MsgFormat("ChListenFailed", {socketPath, fServer->errorString()}));
        fServer.reset();
        return false;
    }
    // The socket file's mode is set to read and write for the owner and group only.
    QFile::setPermissions(socketPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
    connect(fServer.get(), &QLocalServer::newConnection, this, &TChannel::acceptConnections);
    fTimeLimitTimer.start();
    return true;
}

bool TChannel::IsListening() const
{
    return fServer && fServer->isListening();
}

void TChannel::acceptConnections()
{
    // Drains every pending connection. Unparenting leaves the unique_ptr as the socket's only
    // owner. Past the limit the socket is deleted at continue, so with 64 connections open a 65th
    // is logged and closed.
    while (QLocalSocket* accepted = fServer->nextPendingConnection()) {
        accepted->setParent(nullptr);
        std::unique_ptr<QLocalSocket> socket(accepted);
        if (ConnectionCount() >= kMaxConnections) {
            logChannelEvent(MsgFormat("ChTooManyConnections", {kMaxConnections}));
            continue;
        }
        auto connection = std::make_unique<Connection>();
        // Ids start at 1 and are never reused, so a queued drop for an old id cannot reach a newer
        // connection.
        const uint64_t id = ++fLastConnectionId;
        connection->id = id;
        connection->socket = std::move(socket);
        QLocalSocket* raw = connection->socket.get();
        // The lambdas capture the id, not the Connection, so a signal that arrives after drop()
        // finds nothing and returns.
        connect(raw, &QLocalSocket::readyRead, this, [this, id] { readFrames(id); });
        // The connection is marked closed at once, so nothing more is read or written, while its
        // removal waits for the event loop.
        connect(raw, &QLocalSocket::disconnected, this, [this, id] {
            auto it = fConnections.find(id);
            if (it != fConnections.end())
                it->second->closed = true;
            QMetaObject::invokeMethod(this, [this, id] { drop(id); }, Qt::QueuedConnection);
        });
        fConnections.emplace(id, std::move(connection));
        // Bytes may have come with the connection itself.
        if (raw->bytesAvailable() > 0)
            readFrames(id);
    }
}

void TChannel::readFrames(uint64_t connectionId)
{
    auto it = fConnections.find(connectionId);
    if (it == fConnections.end() || it->second->closed)
        return;
    Connection& connection = *it->second;
    connection.reader.Append(connection.socket->readAll());
    bool completed = false;
    // Handles every complete frame in the buffer, but stops as soon as handling one has closed the
    // connection, for example through a refused handle.
    while (!connection.closed) {
        const std::optional<tFrame> frame = connection.reader.Next();
        if (!frame)
            break;
        completed = true;
        handleFrame(connection, *frame);
    }
    if (connection.closed)
        return;
    // A reader error is checked only after the good frames have been handled. The refusal returns
    // before the partial-frame clock is touched.
    switch (connection.reader.Error()) {
    case tFrameError::None:
        break;
    case tFrameError::TooLong:
        refuse(connection, MsgFormat("ChFrameTooLong", {qint64(connection.reader.ErrorValue()), kMaxFrameBytes}));
        return;
    case tFrameError::UnknownType:
        refuse(connection, MsgFormat("ChFrameUnknown", {qint64(connection.reader.ErrorValue())}));
        return;
    case tFrameError::TooShort:
        refuse(connection, MsgFormat("ChFrameShort", {qint64(connection.reader.ErrorValue())}));
        return;
    }
    // The clock restarts whenever this read completed a frame, so the limit measures time without
    // progress. For example, a frame begun at second 0 that gets more bytes at second 5 without
    // finishing keeps its start at 0, and is refused once the check passes ten seconds.
    if (!connection.reader.HasPartialFrame())
        connection.partialSince = 0;
    else if (completed || connection.partialSince == 0)
        connection.partialSince = platform::Clock::Now();
}

void TChannel::handleFrame(Connection& connection, const tFrame& frame)
{
    if (const auto* control = std::get_if<tControlFrame>(&frame)) {
        // Any control frame registers its handle, even a disconnect; parameters other than connect
        // and disconnect are ignored.
        const tClientHandle client = clientOf(connection, control->handle);
        if (client == 0)
            return;
        if (control->parameter == static_cast<uint32_t>(tControl::Connect))
            emit clientConnected(client);
        else if (control->parameter == static_cast<uint32_t>(tControl::Disconnect))
            emit clientDisconnected(client);
    } else if (const auto* data = std::get_if<tCopyDataFrame>(&frame)) {
        const tClientHandle client = clientOf(connection, data->handle);
        if (client == 0)
            return;
        emit received(client, data->kind, data->bytes);
        // The answer, 1, is written after the signal's slots return, unless one of them led to the
        // connection being closed.
        if (!connection.closed)
            write(connection, EncodeAnswer(1));
    } else if (const auto* message = std::get_if<tUserMessageFrame>(&frame)) {
        // User messages carry no handle and need no client.
        emit userMessage(message->number, message->first, message->second);
    }
    // An answer to one of the monitor's frames: nothing waits for it.
}

tClientHandle TChannel::clientOf(Connection& connection, uint32_t handle)
{
    // Handle 0 closes the whole connection.
    if (handle == 0) {
        refuse(connection, Msg("ChNoHandle"));
        return 0;
    }
    const auto known = connection.clients.find(handle);
    if (known != connection.clients.end())
        return known->second;
    // Each connection may name at most 32 handles. Client numbers count up from 1, so 0 can mean
    // "none".
    if (static_cast<int>(connection.clients.size()) >= kMaxHandlesPerConnection) {
        refuse(connection, MsgFormat("ChTooManyHandles", {kMaxHandlesPerConnection}));
        return 0;
    }
    const tClientHandle client = ++fLastClient;
    // Recorded both ways: the connection maps handle to client, and fClients maps client to
    // connection id.
    connection.clients.emplace(handle, client);
    fClients.emplace(client, connection.id);
    return client;
}

TChannel::Connection* TChannel::connectionOf(tClientHandle client)
{
    const auto it = fClients.find(client);
    if (it == fClients.end())
        return nullptr;
    const auto connection = fConnections.find(it->second);
    // A client whose connection is closed but not yet dropped is passed over, so sends to it are
    // discarded.
    if (connection == fConnections.end() || connection->second->closed)
        return nullptr;
    return connection->second.get();
}

void TChannel::write(Connection& connection, const QByteArray& frame)
{
    connection.socket->write(frame);
    const qint64 waiting = connection.socket->bytesToWrite();
    // Refused once more than two maximum frames are waiting; a client that never reads is cut off
    // instead of growing memory.
    if (waiting > kMaxQueuedBytes)
        refuse(connection, MsgFormat("ChSlowClient", {waiting}));
}

void TChannel::send(tClientHandle client, tDataKind kind, const QByteArray& bytes)
{
    if (Connection* connection = connectionOf(client))
        write(*connection, EncodeCopyData(ownHandle(), kind, bytes));
}

void TChannel::SendText(tClientHandle client, const QString& text)
{
    send(client, tDataKind::Text, text.toUtf8());
}

void TChannel::SendList(tClientHandle client, const QStringList& lines)
{
    send(client, tDataKind::List, JoinLines(lines));
}

void TChannel::Disconnect(tClientHandle client)
{
    if (Connection* connection = connectionOf(client))
        write(*connection, EncodeControl(tControl::Disconnect, ownHandle()));
}

void TChannel::CheckTimeLimits()
{
    const platform::tDateTime now = platform::Clock::Now();
    for (auto& [id, connection] : fConnections) {
        if (connection->closed || connection->partialSince == 0)
            continue;
        // Clock differences are in days, so multiplying by 86400 gives seconds. For example,
        // 0.0002 days is 17.28 seconds, which is over the ten-second limit, so the connection is
        // refused.
        if ((now - connection->partialSince) * kSecondsPerDay > kFrameTimeLimitSeconds)
            refuse(*connection, MsgFormat("ChFrameTimeout", {kFrameTimeLimitSeconds}));
    }
}

void TChannel::refuse(Connection& connection, const QString& reason)
{
    logChannelEvent(reason);
    // Marked closed first, so readFrames' loop and any later send stop at once.
    connection.closed = true;
    // Frees what was queued for it at once.
    connection.socket->disconnect(this);
    connection.socket->abort();
    // The commands may be walking their client table right now: the clients
    // leave it from the event loop.
    const uint64_t id = connection.id;
    QMetaObject::invokeMethod(this, [this, id] { drop(id); }, Qt::QueuedConnection);
}

void TChannel::drop(uint64_t connectionId)
{
    auto it = fConnections.find(connectionId);
    if (it == fConnections.end())
        return;
    // The connection is taken out of the map before any signal is emitted, so slots already see it
    // gone. The Connection is destroyed when this scope ends, after every client has been
    // announced.
    std::unique_ptr<Connection> connection = std::move(it->second);
    fConnections.erase(it);
    for (const auto& [handle, client] : connection->clients) {
        fClients.erase(client);
        emit clientDisconnected(client);
    }
}
