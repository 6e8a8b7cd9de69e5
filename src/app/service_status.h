#pragma once

#include "platform/service_notify.h"

#include <QObject>
#include <QString>
#include <QTimer>

class tController;
class tElement;

// The monitor as a supervised service: the service manager hears when
// start-up is over, a one-line summary every few seconds, the watchdog pings
// while the main thread turns, and when shutdown begins; every started line
// is checked once a second for a stall.
class tServiceStatus : public QObject {
    Q_OBJECT
public:
    static constexpr int kStatusTicks = 5;

    explicit tServiceStatus(tController& controller);

    // The structure is loaded; the lines start first when acquisition starts
    // by itself, and "ready" follows them.
    void StartupDone();
    // Lines polling, terminals in error, clockings today, stalled lines.
    QString StatusLine(tElement* root);
    void Tick();

private:
    void ready();

    tController& fController;
    platform::tServiceNotifier fNotifier;
    QTimer fTickTimer;
    int fTicksToStatus = 0;
    bool fReady = false;
};
