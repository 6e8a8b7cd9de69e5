#include "remote/tcp_socket.h"

#include "engine/engine_log.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <cerrno>

namespace {

tSocketFactory& factory()
{
    static tSocketFactory f;
    return f;
}

// Qt names the failure but not the system error; these are the errors that
// lead to each name. Qt reports resource exhaustion only when the socket
// cannot be created, which is what EMFILE, ENFILE, ENOBUFS and ENOMEM do.
int ErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::HostNotFoundError:
        return EHOSTUNREACH;
    case QAbstractSocket::SocketTimeoutError:
        return ETIMEDOUT;
    case QAbstractSocket::SocketResourceError:
        return EMFILE;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::NetworkError:
        return ENETUNREACH;
    case QAbstractSocket::RemoteHostClosedError:
        return ECONNRESET;
    default:
        return EIO;
    }
}

} // namespace

bool IsResourceExhausted(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

TTcpSocket::TTcpSocket() : fSocket(std::make_unique<QTcpSocket>())
{
    fConnectTimer.setSingleShot(true);
    fConnectTimer.setInterval(kConnectTimeoutMs);
    connect(&fConnectTimer, &QTimer::timeout, this, [this] { Failed(ETIMEDOUT); });
    connect(fSocket.get(), &QTcpSocket::connected, this, [this] {
        fConnectTimer.stop();
        if (OnConnect)
            OnConnect();
    });
    connect(fSocket.get(), &QTcpSocket::disconnected, this, [this] {
        if (OnDisconnect)
            OnDisconnect();
    });
    connect(fSocket.get(), &QTcpSocket::readyRead, this, [this] {
        if (OnRead)
            OnRead();
    });
    connect(fSocket.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The peer closing is a close, reported by the disconnected event
        // that Qt sends next; an attempt that never connected gets none.
        if (error == QAbstractSocket::RemoteHostClosedError && fSocket->state() != QAbstractSocket::ConnectingState)
            return;
        qCInfo(lcComm) << "socket error" << error << fSocket->errorString();
        Failed(ErrorNumber(error));
    });
}

TTcpSocket::~TTcpSocket()
{
    // The line is going away: no event may reach it any more.
    fSocket->disconnect(this);
    fSocket->abort();
}

void TTcpSocket::Open(const QString& address, bool numeric, quint16 port)
{
    fSocket->abort();
    fConnectTimer.start();
    if (numeric)
        fSocket->connectToHost(QHostAddress(address), port);
    else
        fSocket->connectToHost(address, port);
}

void TTcpSocket::Close()
{
    fConnectTimer.stop();
    fSocket->abort();
}

bool TTcpSocket::Connected() const
{
    return fSocket->state() == QAbstractSocket::ConnectedState;
}

int TTcpSocket::SendBuf(const QByteArray& bytes)
{
    if (!Connected())
        return -1;
    const auto accepted = static_cast<int>(fSocket->write(bytes));
    // Out now rather than from the next turn of the event loop: a poll frame
    // otherwise costs the loop a second wake-up to write it.
    fSocket->flush();
    return accepted;
}

QByteArray TTcpSocket::ReceiveText()
{
    return fSocket->readAll();
}

void TTcpSocket::Failed(int error)
{
    fConnectTimer.stop();
    if (OnError)
        OnError(error);
}

tSocketFactory SetSocketFactory(tSocketFactory f)
{
    return std::exchange(factory(), std::move(f));
}

std::unique_ptr<TCustomSocket> CreateSocket()
{
    if (factory())
        return factory()();
    return std::make_unique<TTcpSocket>();
}
