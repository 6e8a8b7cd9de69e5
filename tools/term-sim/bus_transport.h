#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class tSimScheduler;
class tSimTimer;

// Where the simulated bus meets the monitor: the bytes the monitor sends
// arrive as received(), the terminals' answers leave through Write(). A
// pseudo-terminal plays a serial port, a listening socket a terminal server,
// and a pair of calls a port in memory.
class tBusTransport : public QObject {
    Q_OBJECT
public:
    ~tBusTransport() override = default;

    // What the monitor opens to reach the bus.
    virtual QString Endpoint() const = 0;
    virtual void Write(const QByteArray& bytes) = 0;
    // Sends the start of an answer and breaks the line in its middle; a
    // serial line cannot break, so the rest is simply never sent.
    virtual void Break(const QByteArray& start) { Write(start); }

signals:
    void received(const QByteArray& bytes);
    // A new connection: nothing said before it still counts.
    void restarted();
    // The monitor let go of the line: it closed the port or dropped DTR.
    void released();
};

// The master side of a pseudo-terminal; the monitor opens the other end as
// its serial device. The simulator keeps that end open itself, so the
// monitor may close and reopen it without the bus going away. A
// pseudo-terminal has no DTR: the monitor closing the port is what
// released() reports, seen through the device's close notices.
class tPtyTransport final : public tBusTransport {
    Q_OBJECT
public:
    // Empty when no pseudo-terminal could be made; error() then says why.
    static std::unique_ptr<tPtyTransport> Open(QString& error);
    ~tPtyTransport() override;

    QString Endpoint() const override { return fSlavePath; }
    void Write(const QByteArray& bytes) override;

private:
    tPtyTransport(int master, int slave, int closeWatch, QString slavePath);
    void ReadAvailable();
    // Reports the closes noticed so far, before any byte that follows them.
    void TakeCloses();

    int fMaster;
    int fSlave;
    int fCloseWatch;
    QString fSlavePath;
    std::unique_ptr<QSocketNotifier> fNotifier;
    std::unique_ptr<QSocketNotifier> fCloseNotifier;
};

// A terminal server on the loopback address: one connection at a time, a new
// one replacing the old. While it refuses, the port is bound but not
// listening, so a connection attempt is refused by the system.
class tTcpTransport final : public tBusTransport {
    Q_OBJECT
public:
    // port 0 takes any free port. Empty when the port cannot be bound.
    static std::unique_ptr<tTcpTransport> Open(quint16 port, int refuseMs, tSimScheduler& scheduler,
                                               QString& error);
    ~tTcpTransport() override;

    // "127.0.0.1:port"
    QString Endpoint() const override;
    void Write(const QByteArray& bytes) override;
    void Break(const QByteArray& start) override;

private:
    tTcpTransport(int descriptor, quint16 port);
    void Listen();
    void Accept();

    int fDescriptor;
    quint16 fPort;
    std::unique_ptr<QTcpServer> fServer;
    QTcpSocket* fPeer = nullptr;
    std::unique_ptr<tSimTimer> fRefusing;
};

// A line in memory, for tests: what the bus answers goes to the output the
// test sets, and the test hands over the bytes the monitor sends.
class tMemoryTransport final : public tBusTransport {
    Q_OBJECT
public:
    using tOutput = std::function<void(const QByteArray&)>;

    QString Endpoint() const override { return QStringLiteral("memory"); }
    void Write(const QByteArray& bytes) override;
    // The start of the answer is written, then the line breaks.
    void Break(const QByteArray& start) override;

    void SetOutput(tOutput output) { fOutput = std::move(output); }
    void SetBreakHandler(std::function<void()> broken) { fBroken = std::move(broken); }
    void FromMonitor(const QByteArray& bytes) { emit received(bytes); }
    void Reconnect() { emit restarted(); }
    void Release() { emit released(); }

private:
    tOutput fOutput;
    std::function<void()> fBroken;
};
