#pragma once

#include "platform/clock.h"
#include "platform/service_notify.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

class tController;
class tElement;

// Clockings filed since midnight, read from the tree's counters, which a
// start of acquisition sets back to zero.
class tClockingsToday {
public:
    // The tree's count now; returns today's.
    int64_t Update(int64_t treeCount, platform::tDateTime now);

private:
    int64_t fToday = 0;
    int64_t fLastTreeCount = 0;
    int32_t fDay = -1;
};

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
    QString StatusLine(tElement* root, platform::tDateTime now);
    void Tick();

private:
    void ready();

    tController& fController;
    platform::tServiceNotifier fNotifier;
    QTimer fTickTimer;
    tClockingsToday fClockings;
    int fTicksToStatus = 0;
    bool fReady = false;
};
