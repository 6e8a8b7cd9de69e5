#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace platform {

// Tells the service manager that started the program how it is doing: ready,
// a one-line status, alive, stopping. Without a notification socket in the
// environment nothing is sent.
//
// The watchdog pings come from a timer of the thread that owns the notifier,
// the main thread: should its event loop stop turning, the pings stop and
// the service manager restarts the program.
class tServiceNotifier : public QObject {
    Q_OBJECT
public:
    explicit tServiceNotifier(QObject* parent = nullptr);

    bool Enabled() const { return fEnabled; }
    // Half the interval the manager asked for; zero without a watchdog.
    std::chrono::milliseconds WatchdogPeriod() const { return fWatchdogPeriod; }

    // Start-up is over: the watchdog pings begin with it.
    void Ready();
    void Status(const QString& line);
    // Shutdown has begun: the pings end with it.
    void Stopping();

signals:
    void watchdogPinged(int count);

private:
    void send(const QByteArray& state);
    void ping();

    bool fEnabled = false;
    std::chrono::milliseconds fWatchdogPeriod{0};
    QTimer fWatchdogTimer;
    QString fLastStatus;
    int fPings = 0;
};

} // namespace platform
