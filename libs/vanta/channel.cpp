/*
 * Implements blocking streams over non-blocking descriptors. Every send, read and connect waits
 * through waitFor, which polls the descriptor together with each wake's eventfd under one
 * deadline. A Wake is an eventfd counter that stays readable until Clear reads it, so every wait
 * sees the same raise. Channel buffers what it reads in a LineSplitter and hands out whole lines.
 * ConnectTcp tries each resolved address in turn within one deadline, and the serial helpers parse
 * a text setup and apply it raw to a device.
 */
#include "channel.h"

#include <QRegularExpression>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace vanta {
namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

enum class Ready { Yes, TimedOut, Woken, Failed };

// Waits for the descriptor to be ready for events, a wake or the deadline.
Ready waitFor(int fd, short events, Clock::time_point deadline, const WakeList& wakes)
{
    // Slot 0 is the descriptor and slot i is wake i-1, so the wakes must outlive the call.
    std::vector<pollfd> fds;
    fds.push_back({fd, events, 0});
    for (const Wake* wake : wakes)
        fds.push_back({wake->Descriptor(), POLLIN, 0});
    for (;;) {
        // Wakes are checked before each poll, so one raised beforehand ends the call without
        // waiting.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (wakes[i - 1]->Raised())
                return Ready::Woken;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Ready::TimedOut;
        // Each poll is capped at 60000 ms and a longer deadline just loops with what is left, so a
        // 150 s limit takes polls of 60, 60 and 30 s unless something arrives.
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 60000)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Ready::Failed;
        }
        // A poll that timed out goes back to the top, where the deadline check ends the wait.
        if (n == 0)
            continue;
        // A wake wins over a ready descriptor in the same round.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents != 0)
                return Ready::Woken;
        }
        // Any revents, errors and hang-up included, counts as ready, leaving the following read or
        // send to report the failure.
        if (fds[0].revents != 0)
            return Ready::Yes;
    }
}

speed_t speedConstant(int speed)
{
    switch (speed) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // B0 marks any other speed, which ReadSerialSetup then rejects.
    default: return B0;
    }
}

} // namespace

// Non-blocking, so Clear on a wake that was not raised returns at once instead of hanging.
Wake::Wake() : fFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Wake::~Wake()
{
    if (fFd >= 0)
        ::close(fFd);
}

void Wake::Raise()
{
    // Adds 1 to the counter; several raises before a Clear still need only one read, which resets
    // the counter to zero.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fFd, &one, sizeof one);
}

void Wake::Clear()
{
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(fFd, &value, sizeof value);
}

bool Wake::Raised() const
{
    // A zero timeout makes this a snapshot of whether the counter is nonzero.
    pollfd p{fFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

Channel::Channel(int descriptor) : fFd(descriptor) {}

Channel::~Channel()
{
    if (fFd >= 0)
        ::close(fFd);
}

bool Channel::Write(QByteArrayView bytes, Clock::time_point deadline, const WakeList& wakes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a serial descriptor
        // is not a socket, so ENOTSOCK falls back to write.
        const ssize_t n = ::send(fFd, bytes.data() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t w = ::write(fFd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (w > 0) {
                done += w;
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        } else if (n > 0) {
            done += n;
            continue;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // Reached only after a would-block or interrupted call; it waits for room, and any end
        // other than ready fails the whole write.
        if (waitFor(fFd, POLLOUT, deadline, wakes) != Ready::Yes)
            return false;
    }
    return true;
}

ReadEnd Channel::ReadLine(QByteArray& line, Clock::time_point deadline, const WakeList& wakes)
{
    for (;;) {
        // Lines already split are served first, so one read that holds several lines feeds several
        // calls without touching the descriptor.
        if (std::optional<QByteArray> next = fLines.Next()) {
            line = std::move(*next);
            return ReadEnd::Line;
        }
        switch (waitFor(fFd, POLLIN, deadline, wakes)) {
        case Ready::Yes:
            break;
        case Ready::TimedOut:
            return ReadEnd::TimedOut;
        case Ready::Woken:
            return ReadEnd::Woken;
        case Ready::Failed:
            // A failed poll is treated as a closed stream.
            return ReadEnd::Closed;
        }
        char buffer[4096];
        // Zero bytes means end of stream; EAGAIN or EINTR after a ready poll just loops back to
        // wait.
        const ssize_t n = ::read(fFd, buffer, sizeof buffer);
        if (n > 0)
            fLines.Append(QByteArrayView(buffer, n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return ReadEnd::Closed;
    }
}

void Channel::DiscardInput()
{
    char buffer[4096];
    // Reads until the non-blocking descriptor has nothing more, then resets the splitter so that a
    // partial line is forgotten too.
    while (::read(fFd, buffer, sizeof buffer) > 0) {
    }
    fLines = LineSplitter();
}

int ConnectTcp(const QString& host, int port, milliseconds limit, const WakeList& wakes, QString& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (const int code = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found); code != 0) {
        error = QString::fromLocal8Bit(gai_strerror(code));
        return -1;
    }
    // One deadline covers all addresses, so a slow first address leaves less time for the next.
    const Clock::time_point deadline = Clock::now() + limit;
    int connected = -1;
    // Stops at the first connected socket; error keeps the reason of the last failure.
    for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = systemError(errno);
            continue;
        }
        // A non-blocking connect normally answers EINPROGRESS; completion shows as writable, and
        // SO_ERROR then gives the real result.
        int code = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (code == EINPROGRESS) {
            const Ready ready = waitFor(fd, POLLOUT, deadline, wakes);
            socklen_t length = sizeof code;
            if (ready == Ready::Yes)
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length);
            else
                code = ready == Ready::Woken ? ECANCELED : ETIMEDOUT;
        }
        if (code != 0) {
            error = systemError(code);
            ::close(fd);
            continue;
        }
        // Disables Nagle's algorithm so short request lines go out without delay.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        connected = fd;
    }
    ::freeaddrinfo(found);
    return connected;
}

std::optional<SerialSetup> ReadSerialSetup(const QString& text)
{
    // A speed of 3 to 6 digits, data bits 5 to 8, parity N, E or O in either case and stop bits 1
    // or 2, with spaces allowed around the comma and at the ends; " 19200 , 7e1 " gives 19200, 7,
    // 'E', 1.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{3,6})\\s*,\\s*([5-8])([NEOneo])([12])\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    SerialSetup setup;
    setup.speed = match.captured(1).toInt();
    setup.dataBits = match.captured(2).toInt();
    setup.parity = match.captured(3).toUpper().at(0).toLatin1();
    setup.stopBits = match.captured(4).toInt();
    // A well-formed speed such as 14400 still fails here, because speedConstant has no constant
    // for it.
    if (speedConstant(setup.speed) == B0)
        return std::nullopt;
    return setup;
}

int OpenSerial(const QString& device, const SerialSetup& setup, QString& error)
{
    // O_NOCTTY keeps the port from becoming the controlling terminal, and O_NONBLOCK lets open
    // return without waiting for carrier.
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = systemError(errno);
        return -1;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        error = systemError(errno);
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&t);
    // cfmakeraw turns off line processing; the size, parity, stop and hardware flow bits are then
    // cleared so that only the setup's choices get set.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // Closing the port drops DTR, which makes a modem hang up.
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    t.c_cflag |= setup.dataBits == 5 ? CS5 : setup.dataBits == 6 ? CS6 : setup.dataBits == 7 ? CS7 : CS8;
    // E sets PARENB alone, and O adds PARODD.
    if (setup.parity != 'N')
        t.c_cflag |= setup.parity == 'O' ? (PARENB | PARODD) : PARENB;
    if (setup.stopBits == 2)
        t.c_cflag |= CSTOPB;
    ::cfsetispeed(&t, speedConstant(setup.speed));
    ::cfsetospeed(&t, speedConstant(setup.speed));
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        error = systemError(errno);
        ::close(fd);
        return -1;
    }
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

} // namespace vanta
