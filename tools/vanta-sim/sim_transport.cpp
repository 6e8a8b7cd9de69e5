#include "sim_transport.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

// A command line that grows beyond this without a carriage return is discarded.
constexpr qsizetype kMaxCommandLine = 256;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// Owns the session and idle timer. The socket is deleted in Close or in the endpoint's destructor.
struct tSimTcpEndpoint::Connection {
    QTcpSocket* socket = nullptr;
    std::unique_ptr<tSimSession> session;
    std::unique_ptr<QTimer> idle;
};

// The socket is made by hand so that it can be bound without listening, for the refuse fault. Port
// 0 lets the system choose, and getsockname reads back the chosen port.
std::unique_ptr<tSimTcpEndpoint> tSimTcpEndpoint::Open(tSimDevice& device, quint16 port, QString& error)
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
        error = systemError();
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    // The endpoint owns the descriptor from here. If listen fails, its destructor closes the
    // descriptor, because the server was never given it.
    std::unique_ptr<tSimTcpEndpoint> endpoint(new tSimTcpEndpoint(device, fd, ntohs(address.sin_port)));
    // A refusing master keeps its port bound, so nothing else takes it, and
    // never listens: every connection attempt is refused by the system.
    if (!device.Setup().faults.refuse) {
        if (::listen(fd, 16) != 0) {
            error = systemError();
            return nullptr;
        }
        endpoint->fServer->setSocketDescriptor(fd);
    }
    return endpoint;
}

tSimTcpEndpoint::tSimTcpEndpoint(tSimDevice& device, int descriptor, quint16 port)
    : fDevice(device), fDescriptor(descriptor), fPort(port), fServer(std::make_unique<QTcpServer>())
{
    // Accept takes pending connections at once, so the session limit itself is enforced there.
    fServer->setMaxPendingConnections(kMaxSessions);
    connect(fServer.get(), &QTcpServer::newConnection, this, &tSimTcpEndpoint::Accept);
}

tSimTcpEndpoint::~tSimTcpEndpoint()
{
    for (const std::unique_ptr<Connection>& c : fConnections) {
        // Disconnecting first keeps the disconnected signal from reaching Close while the vector
        // is being walked.
        c->socket->disconnect(this);
        c->socket->abort();
        delete c->socket;
    }
    // Once the server has adopted the descriptor, the server closes it. Otherwise the endpoint
    // must close it.
    if (!fServer->isListening())
        ::close(fDescriptor);
}

QString tSimTcpEndpoint::Endpoint() const
{
    return QStringLiteral("127.0.0.1:%1").arg(fPort);
}

void tSimTcpEndpoint::Accept()
{
    while (QTcpSocket* socket = fServer->nextPendingConnection()) {
        // A connection beyond kMaxSessions gets ERR 2 and is closed, and the socket deletes itself
        // once the disconnect completes.
        if (static_cast<int>(fConnections.size()) >= kMaxSessions) {
            socket->write(vanta::EncodeFrame(vanta::Frame{0, 0, "ERR", {"2", "too many connections"}}));
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        Connection* c = connection.get();
        c->socket = socket;
        c->session = std::make_unique<tSimSession>(fDevice);
        c->idle = std::make_unique<QTimer>();
        c->idle->setSingleShot(true);
        c->idle->start(kIdleSeconds * 1000);
        fConnections.push_back(std::move(connection));
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        fDevice.Report().Append(fDevice.Name(), QStringLiteral("call"), {{"how", "connected"}});
        // The lambdas capture the raw Connection pointer. Close disconnects the socket's signals,
        // and destroying the Connection destroys its timer, so no lambda runs after it is gone.
        connect(c->idle.get(), &QTimer::timeout, this, [this, c] { Close(c, QStringLiteral("idle")); });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] { Close(c, QStringLiteral("hung up")); });
        connect(socket, &QTcpSocket::readyRead, this, [this, c] {
            const tSimSession::Output output = c->session->Feed(c->socket->readAll());
            // After every read, the timer restarts with the session's own idle time, which HELLO
            // may have changed from kIdleSeconds.
            c->idle->start(c->session->idleSeconds * 1000);
            // When the session ends, its final bytes go to Close as last words, so they are sent
            // before the disconnect.
            if (output.end == tSimSession::End::No)
                c->socket->write(output.bytes);
            else
                Close(c, output.end == tSimSession::End::Drop ? QStringLiteral("dropped") : QStringLiteral("hung up"),
                      output.bytes);
        });
    }
}

// A connection that is no longer in the list is ignored, so a second event for the same call does
// nothing.
void tSimTcpEndpoint::Close(Connection* connection, const QString& how, const QByteArray& lastWords)
{
    const auto found = std::find_if(fConnections.begin(), fConnections.end(),
                                    [connection](const std::unique_ptr<Connection>& c) { return c.get() == connection; });
    if (found == fConnections.end())
        return;
    // Moving the Connection out keeps the session alive until Close returns. Its destructor then
    // releases any upload claim.
    std::unique_ptr<Connection> closing = std::move(*found);
    fConnections.erase(found);
    // Reported before the last answer leaves, so whoever reads that answer
    // finds the report complete.
    fDevice.Report().Append(fDevice.Name(), QStringLiteral("call"), {{"how", how}});
    QTcpSocket* socket = closing->socket;
    socket->disconnect(this);
    // With nothing to send, the socket is aborted at once. Otherwise the bytes are written first,
    // and the socket is deleted only after the graceful disconnect.
    if (lastWords.isEmpty()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->write(lastWords);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}

std::unique_ptr<tSimPtyModem> tSimPtyModem::Open(tSimDevice& device, QString& error)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        error = systemError();
        if (master >= 0)
            ::close(master);
        return nullptr;
    }
    const QString path = QString::fromLocal8Bit(::ptsname(master));
    // The simulator keeps the port's end open itself, so the library's
    // closing it does not leave the pseudo-terminal hung up.
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        error = systemError();
        ::close(master);
        return nullptr;
    }
    // Raw mode passes bytes unchanged. Without it, the line discipline could turn the carriage
    // returns that Command lines end with into newlines.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    // Watched only after our own open, so every open and close it notices
    // is a caller's.
    const int callerWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (callerWatch < 0
        || ::inotify_add_watch(callerWatch, ::ptsname(master), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        error = systemError();
        if (callerWatch >= 0)
            ::close(callerWatch);
        ::close(slave);
        ::close(master);
        return nullptr;
    }
    return std::unique_ptr<tSimPtyModem>(new tSimPtyModem(device, master, slave, callerWatch, path));
}

tSimPtyModem::tSimPtyModem(tSimDevice& device, int master, int slave, int callerWatch, QString path)
    : fDevice(device), fMaster(master), fSlave(slave), fCallerWatch(callerWatch), fPath(std::move(path)),
      fNotifier(std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read)),
      fCallerNotifier(std::make_unique<QSocketNotifier>(callerWatch, QSocketNotifier::Read)),
      fIdle(std::make_unique<QTimer>())
{
    fIdle->setSingleShot(true);
    connect(fIdle.get(), &QTimer::timeout, this, [this] {
        SetState(ModemState::Command, QStringLiteral("idle"));
        Write("\r\nNO CARRIER\r\n");
    });
    connect(fNotifier.get(), &QSocketNotifier::activated, this, &tSimPtyModem::ReadAvailable);
    connect(fCallerNotifier.get(), &QSocketNotifier::activated, this, &tSimPtyModem::TakeOpensAndCloses);
}

tSimPtyModem::~tSimPtyModem()
{
    fCallerNotifier.reset();
    fNotifier.reset();
    fSession.reset();
    ::close(fCallerWatch);
    ::close(fSlave);
    ::close(fMaster);
}

// Reads events until the non-blocking descriptor has none left. Each event is a header plus len
// name bytes, and it is copied out to avoid misaligned access. An open increments the count and a
// close decrements it, and the count reaching zero ends the call. For example: open, open, close,
// close gives 1, 2, 1, 0, then Released.
void tSimPtyModem::TakeOpensAndCloses()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fCallerWatch, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_OPEN)
                ++fCallers;
            else if (fCallers > 0 && --fCallers == 0)
                Released();
        }
    }
}

void tSimPtyModem::Released()
{
    // What was written for the caller and never read belongs to the call
    // that is over. (What it wrote last stays: the next caller may already
    // have written after it.)
    ::tcflush(fSlave, TCIFLUSH);
    // An online call ends as "released". In command mode, only the input is flushed.
    if (fState == ModemState::Online)
        SetState(ModemState::Command, QStringLiteral("released"));
}

// Every change clears any partial command. Going online creates a fresh session and starts the
// idle timer. Any other state destroys the session, which releases its upload claim, and stops the
// timer.
void tSimPtyModem::SetState(ModemState state, const QString& how)
{
    fState = state;
    fCommandLine.clear();
    if (state == ModemState::Online) {
        fSession = std::make_unique<tSimSession>(fDevice);
        fIdle->start(kIdleSeconds * 1000);
    } else {
        fSession.reset();
        fIdle->stop();
    }
    fDevice.Report().Append(fDevice.Name(), QStringLiteral("call"), {{"how", how}});
}

// Retries partial writes and EINTR. Any other failure, or a write of 0, stops the loop and leaves
// the rest unwritten.
void tSimPtyModem::Write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fMaster, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

void tSimPtyModem::ReadAvailable()
{
    // Opens and closes are taken first, so a caller's release is handled before the bytes it left
    // behind are read.
    TakeOpensAndCloses();
    char buffer[4096];
    QByteArray bytes;
    for (;;) {
        const ssize_t n = ::read(fMaster, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, n);
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    while (!bytes.isEmpty()) {
        if (fState == ModemState::Online) {
            // "+++" anywhere in the batch hangs up, and the rest of the batch is not passed to the
            // session.
            if (bytes.contains("+++")) {
                SetState(ModemState::Command, QStringLiteral("hung up"));
                Write("\r\nOK\r\n");
                return;
            }
            const tSimSession::Output output = fSession->Feed(bytes);
            fIdle->start(fSession->idleSeconds * 1000);
            if (output.end != tSimSession::End::No) {
                SetState(ModemState::Command,
                         output.end == tSimSession::End::Drop ? QStringLiteral("dropped") : QStringLiteral("hung up"));
                Write(output.bytes + "\r\nNO CARRIER\r\n");
                return;
            }
            Write(output.bytes);
            return;
        }
        // In command mode, each carriage return ends a command. After an ATD connects, the loop
        // goes on, and the bytes left in the same batch go to the new session. For example,
        // "ATD1\rHELLO..." dials and then feeds the HELLO.
        const qsizetype end = bytes.indexOf('\r');
        if (end < 0) {
            fCommandLine += bytes;
            if (fCommandLine.size() > kMaxCommandLine)
                fCommandLine.clear();
            return;
        }
        fCommandLine += bytes.left(end);
        bytes.remove(0, end + 1);
        // fCommandLine is emptied before Command runs, and SetState inside Command clears it
        // again.
        Command(std::exchange(fCommandLine, {}).trimmed());
    }
}

// Commands are matched case-insensitively. A bare carriage return gets no reply and any other
// non-AT line gets ERROR. ATD gets BUSY under the busy fault and otherwise connects, and every
// other AT command gets OK.
void tSimPtyModem::Command(const QByteArray& line)
{
    const QByteArray command = line.toUpper();
    if (!command.startsWith("AT")) {
        if (!command.isEmpty())
            Write("\r\nERROR\r\n");
        return;
    }
    if (command.startsWith("ATD")) {
        if (fDevice.Setup().faults.busy) {
            Write("\r\nBUSY\r\n");
            return;
        }
        // CONNECT is written before the session exists, so it never reaches the session.
        Write("\r\nCONNECT 9600\r\n");
        SetState(ModemState::Online, QStringLiteral("connected"));
        return;
    }
    Write("\r\nOK\r\n");
}
