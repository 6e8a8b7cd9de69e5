/*
 * Implements the three ways the bus meets the monitor: the master side of a pseudo-terminal, a
 * loopback TCP listener holding one peer at a time, and an in-memory line driven by tests. Each
 * turns incoming bytes into received() and sends answers through Write(). The pseudo-terminal also
 * watches its device with inotify and reports released() when the monitor closes it. The TCP
 * transport reports restarted() for each peer it accepts. The Open factories make the system calls
 * and return null with an error text on failure, so the constructors only wire up notifiers.
 */
#include "bus_transport.h"

#include "sim_scheduler.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

// Each failure closes, in reverse order, the descriptors opened so far, and returns null with
// strerror(errno) in error.
std::unique_ptr<tPtyTransport> tPtyTransport::Open(QString& error)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        if (master >= 0)
            ::close(master);
        return nullptr;
    }
    const QString path = QString::fromLocal8Bit(ptsname(master));
    // The simulator's own open of the slave end keeps the pseudo-terminal alive while the monitor
    // closes and reopens it.
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(master);
        return nullptr;
    }
    // No echo and no line editing: the bus carries bytes, not text.
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // Watched only after our own open, so every close it notices is the monitor's.
    const int closeWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Any close of the device path, whether it was opened for writing or not, produces an event on
    // closeWatch.
    if (closeWatch < 0 || inotify_add_watch(closeWatch, ptsname(master), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        if (closeWatch >= 0)
            ::close(closeWatch);
        ::close(slave);
        ::close(master);
        return nullptr;
    }
    return std::unique_ptr<tPtyTransport>(new tPtyTransport(master, slave, closeWatch, path));
}

tPtyTransport::tPtyTransport(int master, int slave, int closeWatch, QString slavePath)
    : fMaster(master), fSlave(slave), fCloseWatch(closeWatch), fSlavePath(std::move(slavePath)),
      fNotifier(std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read)),
      fCloseNotifier(std::make_unique<QSocketNotifier>(closeWatch, QSocketNotifier::Read))
{
    connect(fNotifier.get(), &QSocketNotifier::activated, this, &tPtyTransport::ReadAvailable);
    connect(fCloseNotifier.get(), &QSocketNotifier::activated, this, &tPtyTransport::TakeCloses);
}

// The notifiers go first so that none is left watching a descriptor that has already been closed.
tPtyTransport::~tPtyTransport()
{
    fCloseNotifier.reset();
    fNotifier.reset();
    ::close(fCloseWatch);
    ::close(fSlave);
    ::close(fMaster);
}

// Drains every pending inotify event without parsing any of them. Several closes read in one pass
// give a single released(). The loop stops on end of data or on EAGAIN from the nonblocking
// descriptor.
void tPtyTransport::TakeCloses()
{
    alignas(inotify_event) char buffer[4096];
    bool closed = false;
    for (;;) {
        const ssize_t n = ::read(fCloseWatch, buffer, sizeof buffer);
        if (n > 0) {
            closed = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!closed)
        return;
    // What we wrote for the monitor that it never read must not greet its
    // next opening.
    tcflush(fSlave, TCIFLUSH);
    emit released();
}

// Loops over partial writes and retries on EINTR. Any other failure, including EAGAIN, drops the
// rest of the bytes.
void tPtyTransport::Write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fMaster, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full queue means nobody reads the other end: the bytes are lost
        // on the wire, as on a real line with no one listening.
        return;
    }
}

// Reads until the master would block, so one notification yields a single received() carrying
// everything queued.
void tPtyTransport::ReadAvailable()
{
    // A monitor that closed the port and opened it again has its close
    // noticed before what it wrote after it.
    TakeCloses();
    char buffer[4096];
    QByteArray bytes;
    for (;;) {
        const ssize_t n = ::read(fMaster, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!bytes.isEmpty())
        emit received(bytes);
}

// Binds to loopback only. getsockname then reads back the port the system picked, which matters
// when port is 0.
std::unique_ptr<tTcpTransport> tTcpTransport::Open(quint16 port, int refuseMs, tSimScheduler& scheduler,
                                                   QString& error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0
        || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    std::unique_ptr<tTcpTransport> transport(new tTcpTransport(fd, ntohs(address.sin_port)));
    // With refuseMs > 0 the socket stays bound but not listening until the timer fires, so early
    // connection attempts are refused.
    if (refuseMs > 0) {
        transport->fRefusing = std::make_unique<tSimTimer>(scheduler);
        transport->fRefusing->Start(refuseMs, [listener = transport.get()] { listener->Listen(); });
    } else {
        transport->Listen();
    }
    return transport;
}

tTcpTransport::tTcpTransport(int descriptor, quint16 port)
    : fDescriptor(descriptor), fPort(port), fServer(std::make_unique<QTcpServer>())
{
    connect(fServer.get(), &QTcpServer::newConnection, this, &tTcpTransport::Accept);
}

tTcpTransport::~tTcpTransport()
{
    if (fPeer)
        fPeer->abort();
    // Once the descriptor is listening it belongs to fServer. Until then, or when listen failed,
    // it is still closed here.
    if (!fServer->isListening())
        ::close(fDescriptor);
}

QString tTcpTransport::Endpoint() const
{
    return QStringLiteral("127.0.0.1:%1").arg(fPort);
}

// A failed listen leaves the server not listening and reports nothing, so every connection attempt
// keeps being refused.
void tTcpTransport::Listen()
{
    if (::listen(fDescriptor, 128) == 0)
        fServer->setSocketDescriptor(fDescriptor);
}

// Takes every pending connection in turn. Each one replaces the peer before it, and each one emits
// restarted().
void tTcpTransport::Accept()
{
    while (QTcpSocket* peer = fServer->nextPendingConnection()) {
        // The old peer is disconnected from this object first, so its aborting neither reaches the
        // disconnected handler nor delivers stale bytes.
        if (fPeer) {
            fPeer->disconnect(this);
            fPeer->abort();
            fPeer->deleteLater();
        }
        fPeer = peer;
        peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Bytes from a peer that has since been replaced are read and thrown away.
        connect(peer, &QTcpSocket::readyRead, this, [this, peer] {
            const QByteArray bytes = peer->readAll();
            if (peer == fPeer && !bytes.isEmpty())
                emit received(bytes);
        });
        connect(peer, &QTcpSocket::disconnected, this, [this, peer] {
            if (peer == fPeer)
                fPeer = nullptr;
            peer->deleteLater();
        });
        emit restarted();
    }
}

void tTcpTransport::Write(const QByteArray& bytes)
{
    if (fPeer)
        fPeer->write(bytes);
}

// Sends the first part of an answer, then drops the connection as a line cut mid-frame would.
void tTcpTransport::Break(const QByteArray& start)
{
    if (!fPeer)
        return;
    // fPeer is cleared before the abort, so nothing can write to this peer again.
    QTcpSocket* peer = std::exchange(fPeer, nullptr);
    peer->write(start);
    // Flushed before the abort so that the partial answer reaches the socket instead of being
    // discarded with it.
    peer->flush();
    peer->disconnect(this);
    peer->abort();
    peer->deleteLater();
}

// With no output set, bytes are silently dropped.
void tMemoryTransport::Write(const QByteArray& bytes)
{
    if (fOutput)
        fOutput(bytes);
}

// The break handler runs after the partial answer has reached the output, so a test sees the bytes
// before the break.
void tMemoryTransport::Break(const QByteArray& start)
{
    Write(start);
    if (fBroken)
        fBroken();
}
