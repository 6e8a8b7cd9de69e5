/*
 * Provides two answerers for the modem. tSitePeer wires an in-memory line to a simulated bus: it
 * answers at once and loses the call when that line breaks. tBridgePeer opens a fresh TCP
 * connection for each call and turns its connect, data and error events into the tCallPeer
 * signals.
 */
#include "call_peer.h"

#include <QTcpSocket>

// fLine and fReport are declared before fBus and so are built first, as fBus needs both.
tSitePeer::tSitePeer(tSimScheduler& scheduler, tBusSetup setup, const QString& reportFile)
    : fReportFile(reportFile), fReport(reportFile, scheduler), fBus(fLine, scheduler, fReport, std::move(setup))
{
    fLine.SetOutput([this](const QByteArray& bytes) { emit data(bytes); });
    fLine.SetBreakHandler([this] { emit lost(); });
}

void tSitePeer::Call()
{
    fLine.Reconnect();
    emit answered();
}

tBridgePeer::tBridgePeer(QString host, quint16 port) : fHost(std::move(host)), fPort(port) {}

tBridgePeer::~tBridgePeer()
{
    HangUp();
}

void tBridgePeer::Call()
{
    HangUp();
    fSocket = std::make_unique<QTcpSocket>();
    QTcpSocket* socket = fSocket.get();
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        fConnected = true;
        emit answered();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { emit data(socket->readAll()); });
    // A refused connection fails the call; one that breaks later loses it.
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        const bool wasConnected = std::exchange(fConnected, false);
        socket->disconnect(this);
        // The socket goes to deleteLater rather than being deleted, because this handler runs
        // inside one of the socket's own signals.
        fSocket.release()->deleteLater();
        if (wasConnected)
            emit lost();
        else
            emit failed();
    });
    socket->connectToHost(fHost, fPort);
}

void tBridgePeer::Send(const QByteArray& bytes)
{
    if (fSocket && fConnected)
        fSocket->write(bytes);
}

void tBridgePeer::HangUp()
{
    fConnected = false;
    if (!fSocket)
        return;
    // Disconnecting first keeps abort from reaching the handlers set up in Call.
    fSocket->disconnect(this);
    fSocket->abort();
    fSocket.release()->deleteLater();
}
