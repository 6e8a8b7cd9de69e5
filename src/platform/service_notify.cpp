/*
 * Sends sd_notify state messages to the service manager, and only when NOTIFY_SOCKET is set. When
 * the manager also asked for a watchdog, the constructor sets a timer to half that interval and
 * connects it to ping. Ready starts the timer after a first ping, Stopping stops it, and each ping
 * is counted through watchdogPinged.
 */
#include "platform/service_notify.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>

namespace platform {

tServiceNotifier::tServiceNotifier(QObject* parent) : QObject(parent)
{
    fEnabled = !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
    uint64_t watchdogUsec = 0;
    // Also checks that the watchdog is meant for this process and not a parent's.
    if (fEnabled && sd_watchdog_enabled(0, &watchdogUsec) > 0 && watchdogUsec > 0) {
        // watchdogUsec / 2000 is half the interval in milliseconds: 30 000 000 µs gives 15 000 ms.
        // The max keeps the period at 1 ms or more for intervals under 2 ms.
        fWatchdogPeriod = std::chrono::milliseconds(std::max<uint64_t>(1, watchdogUsec / 2000));
        fWatchdogTimer.setInterval(fWatchdogPeriod);
        connect(&fWatchdogTimer, &QTimer::timeout, this, &tServiceNotifier::ping);
    }
}

void tServiceNotifier::Ready()
{
    send("READY=1");
    if (fWatchdogPeriod.count() > 0) {
        ping();
        fWatchdogTimer.start();
    }
}

void tServiceNotifier::Status(const QString& line)
{
    // A status line identical to the last one sent is not sent again.
    if (line == fLastStatus)
        return;
    fLastStatus = line;
    send("STATUS=" + line.toUtf8());
}

void tServiceNotifier::Stopping()
{
    fWatchdogTimer.stop();
    send("STOPPING=1");
}

void tServiceNotifier::ping()
{
    send("WATCHDOG=1");
    // The count rises before the emit, so the first ping reports 1.
    emit watchdogPinged(++fPings);
}

void tServiceNotifier::send(const QByteArray& state)
{
    if (fEnabled)
        sd_notify(0, state.constData());
}

} // namespace platform
