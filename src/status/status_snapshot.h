#pragma once

#include "delivery/clock_watch.h"
#include "delivery/delivery_counters.h"
#include "platform/clock.h"
#include "status/spool_figures.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class tElement;

enum class tElementState { Polling, Idle, Busy, InError, Stalled, Disabled };

// One node of the installation as the status page shows it.
struct tStatusElement {
    int32_t number = 0;
    int32_t parent = -1; // -1 for the root
    int32_t line = -1;   // the line its clockings travel on; -1 for the root
    int depth = 0;
    QString description;
    QString kind;
    bool isLine = false;
    bool isTerminal = false;
    tElementState state = tElementState::Idle;
    // Lines that poll their terminals over a byte stream only: no reply for
    // longer than their limit while started.
    std::optional<bool> stalled;
    platform::tDateTime errorSince = 0;
    tDeliveryCounts today;
    tDeliveryCounts yesterday;
    // PC minus terminal clock, in seconds; unknown without a clocking in the
    // last hour.
    std::optional<int64_t> clockOffset;
    bool clockPastLimit = false;
};

// Clockings received per minute by the terminals of one line.
struct tStatusLineChart {
    int32_t number = 0;
    QString description;
    std::vector<int> perMinute; // oldest first, the current minute last
};

// Everything the page, the JSON and the metrics show, taken at one moment on
// the main thread.
struct tStatusSnapshot {
    platform::tDateTime now = 0;
    platform::tDateTime startedAt = 0;
    QString acquisition; // idle, running, stopping
    platform::tDateTime day = 0;
    platform::tDateTime yesterday = 0;
    std::vector<tStatusElement> elements; // tree order
    std::vector<tStatusLineChart> lines;
    std::optional<tSpoolFigures> spool;
};

QString ElementStateName(tElementState state);

// Walks the tree from root; counters and clocks may be missing (nothing
// counted or watched yet).
tStatusSnapshot CollectStatus(tElement* root, tDeliveryCounters* counters, tClockWatch* clocks,
                              const QString& acquisition, platform::tDateTime startedAt,
                              std::optional<tSpoolFigures> spool);
