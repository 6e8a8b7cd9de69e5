/*
 * Serves the page, the JSON and the metrics over HTTP with QAbstractHttpServer, behind a
 * QTcpServer subclass that screens each connection first. tListener accepts a socket and refuses
 * it with a fixed response when too many are open. Otherwise it caps the socket's read buffer,
 * starts an idle timer, and only then hands it to the HTTP server with addPendingConnection.
 * handleRequest turns every parsed request into a tStatusAnswer through AnswerStatusRequest, which
 * calls fSource only for the two paths that need a snapshot.
 */
#include "status/status_server.h"

#include "config/messages.h"
#include "log/event_log.h"
#include "status/status_json.h"
#include "status/status_metrics.h"
#include "status/status_page.h"

#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray refusal(int status, const char* reason)
{
    // A complete response with an empty body, so the client gets a status code before the
    // connection closes.
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Answers a connection over a limit itself and lets it go.
void refuse(QTcpSocket* socket, int status, const char* reason)
{
    // Removes every readyRead slot on the socket, including any the HTTP server attached, so no
    // further bytes are parsed while the refusal goes out.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    socket->write(refusal(status, reason));
    // disconnectFromHost waits until the refusal is written. The deleteLater connected to
    // disconnected then frees the socket.
    socket->disconnectFromHost();
}

} // namespace

// Hands the HTTP server only connections within the limits, each with its
// read buffer capped and its idle time watched.
class tStatusServer::tListener : public QTcpServer {
public:
    explicit tListener(QObject* parent) : QTcpServer(parent) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        // A descriptor the socket cannot take is dropped without any answer or count.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Connected before the limit checks, so every path, refusals included, frees the socket
        // when it disconnects.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (fOpen >= kMaxConnections) {
            refuse(socket, 503, "Service Unavailable");
            return;
        }
        // Refused sockets are never counted, so fOpen holds only the connections handed on or
        // about to be.
        ++fOpen;
        // The count drops when the socket object is destroyed, whether a disconnect or the idle
        // timer led there. This keeps fOpen equal to the number of live accepted sockets.
        connect(socket, &QObject::destroyed, this, [this] { --fOpen; });
        // Because the buffer is capped at kMaxRequestBytes, bytesAvailable reaching that size
        // means the unanswered request did not fit.
        socket->setReadBufferSize(kMaxRequestBytes);
        // Connected before the HTTP server's own reader, so an oversized
        // request never reaches it.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (socket->bytesAvailable() >= kMaxRequestBytes)
                refuse(socket, 413, "Content Too Large");
        });
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        // The timer restarts after each write, so a connection is cut kIdleMs after its last
        // answer bytes went out. If nothing was written, it is cut kIdleMs after it was accepted.
        // Reading does not restart it.
        idle->start(kIdleMs);
        connect(idle, &QTimer::timeout, socket, [socket] {
            // abort drops any unsent data and closes at once, unlike the orderly close in refuse.
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::bytesWritten, idle, [idle] { idle->start(kIdleMs); });
        addPendingConnection(socket);
    }

private:
    int fOpen = 0;
};

tStatusAnswer AnswerStatusRequest(QHttpServerRequest::Method method, const QString& path,
                                  const tSnapshotSource& source)
{
    // The path is checked before the method, so an unknown path gives 404 for any method. For
    // example, POST /metrics gives 405 and POST /x gives 404.
    const bool known = path == QLatin1String("/") || path == QLatin1String("/status.json")
        || path == QLatin1String("/metrics");
    if (!known)
        return {404, "text/plain; charset=utf-8", "not found\n"};
    if (method != QHttpServerRequest::Method::Get)
        return {405, "text/plain; charset=utf-8", "only GET\n"};
    if (path == QLatin1String("/"))
        return {200, "text/html; charset=utf-8", StatusPage()};
    if (path == QLatin1String("/status.json"))
        return {200, "application/json", StatusJson(source())};
    // version=0.0.4 is the content type of the Prometheus text format.
    return {200, "text/plain; version=0.0.4; charset=utf-8", StatusMetrics(source())};
}

tStatusServer::tStatusServer(tSnapshotSource source) : fSource(std::move(source)) {}

tStatusServer::~tStatusServer() = default;

bool tStatusServer::Listen(const QHostAddress& address, quint16 port)
{
    // Created as a child of the server, so a listener that fails to listen is deleted here and a
    // working one lives as long as the server.
    auto* listener = new tListener(this);
    if (!listener->listen(address, port)) {
        LogEvent(LogLevel::Error, 0,
                 MsgFormat("StatusListenFailed", {address.toString() + u':' + QString::number(port),
                                                  listener->errorString()}));
        delete listener;
        return false;
    }
    // bind gives the listener to QAbstractHttpServer, which takes the connections tListener adds
    // as pending.
    bind(listener);
    fListener = listener;
    return true;
}

quint16 tStatusServer::Port() const
{
    // Gives 0 before a successful Listen. After it, the port actually bound, which is the system's
    // pick when 0 was asked for.
    return fListener ? fListener->serverPort() : 0;
}

bool tStatusServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const tStatusAnswer answer = AnswerStatusRequest(request.method(), request.url().path(), fSource);
    QHttpServerResponder responder = makeResponder(request, socket);
    const auto status = static_cast<QHttpServerResponder::StatusCode>(answer.status);
    // A 405 carries Allow: GET instead of Cache-Control. Every other answer, 404 included, is
    // marked no-store.
    if (answer.status == 405)
        responder.write(answer.body, {{"Content-Type", answer.contentType}, {"Allow", "GET"}}, status);
    else
        responder.write(answer.body, {{"Content-Type", answer.contentType}, {"Cache-Control", "no-store"}}, status);
    // Returns true for every request, so QAbstractHttpServer does not fall back to missingHandler.
    return true;
}

void tStatusServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
