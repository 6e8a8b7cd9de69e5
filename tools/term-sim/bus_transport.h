#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

// Where the simulated bus meets the monitor: the bytes the monitor sends
// arrive as received(), the terminals' answers leave through Write(). A
// pseudo-terminal plays a serial port; a listening socket would play a
// terminal server the same way.
class tBusTransport : public QObject {
    Q_OBJECT
public:
    ~tBusTransport() override = default;

    // What the monitor opens to reach the bus.
    virtual QString Endpoint() const = 0;
    virtual void Write(const QByteArray& bytes) = 0;

signals:
    void received(const QByteArray& bytes);
};

// The master side of a pseudo-terminal; the monitor opens the other end as
// its serial device. The simulator keeps that end open itself, so the
// monitor may close and reopen it without the bus going away.
class tPtyTransport final : public tBusTransport {
    Q_OBJECT
public:
    // Empty when no pseudo-terminal could be made; error() then says why.
    static std::unique_ptr<tPtyTransport> Open(QString& error);
    ~tPtyTransport() override;

    QString Endpoint() const override { return fSlavePath; }
    void Write(const QByteArray& bytes) override;

private:
    tPtyTransport(int master, int slave, QString slavePath);
    void ReadAvailable();

    int fMaster;
    int fSlave;
    QString fSlavePath;
    std::unique_ptr<QSocketNotifier> fNotifier;
};
