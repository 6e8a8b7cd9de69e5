#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal: the program opens the device side by its path, the test
// plays the terminals on the other side. The test keeps a descriptor of the
// device side too, to read the settings the program put on it.
class PtyPair {
public:
    PtyPair()
    {
        char name[128] = {};
        if (openpty(&fMaster, &fSlave, name, nullptr, nullptr) == 0)
            fPath = QString::fromLocal8Bit(name);
    }
    ~PtyPair()
    {
        CloseOtherSide();
        if (fSlave >= 0)
            close(fSlave);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsOpen() const { return fMaster >= 0; }
    const QString& DevicePath() const { return fPath; }

    void Send(const QByteArray& bytes) const { (void)!write(fMaster, bytes.constData(), bytes.size()); }

    // What the program wrote, once count bytes have come or the wait gave up.
    // The program's events keep running meanwhile.
    QByteArray Receive(qsizetype count, int waitMs = 5000) const
    {
        QByteArray got;
        const QDeadlineTimer deadline(waitMs);
        while (got.size() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            pollfd p{fMaster, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = read(fMaster, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, n);
        }
        return got;
    }

    termios Settings() const
    {
        termios t{};
        tcgetattr(fSlave, &t);
        return t;
    }

    // The terminals' side goes away, as an unplugged adapter does.
    void CloseOtherSide()
    {
        if (fMaster >= 0)
            close(fMaster);
        fMaster = -1;
    }

private:
    int fMaster = -1;
    int fSlave = -1;
    QString fPath;
};
