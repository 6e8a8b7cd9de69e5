#pragma once

#include "status/status_snapshot.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QHttpServerRequest>

#include <functional>

// An answer of the status endpoint, made without a connection.
struct tStatusAnswer {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

using tSnapshotSource = std::function<tStatusSnapshot()>;

// GET of "/", "/status.json" or "/metrics"; anything else is refused with its
// status (405 for another method, 404 for another path). The snapshot is
// taken only for the paths that need it.
tStatusAnswer AnswerStatusRequest(QHttpServerRequest::Method method, const QString& path,
                                  const tSnapshotSource& source);

// The read-only status endpoint, on the main thread's event loop so that it
// reads the installation without locks. Connections are limited in number,
// in the bytes of an unanswered request and in how long they stay idle; a
// connection over a limit is closed without touching the others.
class tStatusServer : public QAbstractHttpServer {
public:
    static constexpr int kMaxConnections = 16;
    static constexpr qint64 kMaxRequestBytes = 16 * 1024;
    static constexpr int kIdleMs = 10000;

    explicit tStatusServer(tSnapshotSource source);
    ~tStatusServer() override;

    // Listens at address:port (port 0: one the system picks); false, and
    // the reason in the log, when it cannot.
    bool Listen(const QHostAddress& address, quint16 port);
    quint16 Port() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    tSnapshotSource fSource;
    class tListener;
    tListener* fListener = nullptr; // owned as a child
};
