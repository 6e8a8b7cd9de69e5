#include "bus_transport.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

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
    return std::unique_ptr<tPtyTransport>(new tPtyTransport(master, slave, path));
}

tPtyTransport::tPtyTransport(int master, int slave, QString slavePath)
    : fMaster(master), fSlave(slave), fSlavePath(std::move(slavePath)),
      fNotifier(std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read))
{
    connect(fNotifier.get(), &QSocketNotifier::activated, this, &tPtyTransport::ReadAvailable);
}

tPtyTransport::~tPtyTransport()
{
    fNotifier.reset();
    ::close(fSlave);
    ::close(fMaster);
}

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

void tPtyTransport::ReadAvailable()
{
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
