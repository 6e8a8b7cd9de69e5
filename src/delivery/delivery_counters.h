#pragma once

#include "platform/clock.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

// What became of the clockings a terminal handed over: every one received is
// then filed (the library answered 0), discarded by the library, or failed
// (any other answer; the terminal offers a kept clocking again, so it is
// received again).
enum class tDeliveryOutcome { Received, Filed, Discarded, Failed };

struct tDeliveryCounts {
    int64_t received = 0;
    int64_t filed = 0;
    int64_t discarded = 0;
    int64_t failed = 0;
    platform::tDateTime lastReceived = 0;

    // Clockings received that the library neither filed nor discarded.
    int64_t Unreconciled() const { return received - filed - discarded; }
    bool operator==(const tDeliveryCounts&) const = default;
};

// One calendar day's figures per element number.
struct tDeliveryDay {
    platform::tDateTime day = 0; // midnight
    std::map<int32_t, tDeliveryCounts> elements;
};

// The day's reconciliation figures of every element, kept across restarts in
// a small file and started afresh at midnight, the day before kept beside
// them. Savers on line threads count; the status page reads. The file is
// written at most every few seconds while counting, and by Save.
class tDeliveryCounters {
public:
    static constexpr int kChartMinutes = 180;
    static constexpr double kSaveEverySeconds = 5;

    // Reads what the file kept of today and yesterday.
    explicit tDeliveryCounters(QString path);

    void Count(int32_t elementNo, tDeliveryOutcome outcome);
    tDeliveryDay Today();
    tDeliveryDay Yesterday();
    // Clockings received per minute over the last kChartMinutes minutes, the
    // oldest first, per element that received any.
    std::map<int32_t, std::vector<int>> ReceivedPerMinute();
    // Writes the figures when they changed since the last write; false when
    // the file could not be replaced.
    bool Save();

private:
    struct MinuteSlots {
        std::array<int64_t, kChartMinutes> minute{};
        std::array<int, kChartMinutes> count{};
    };

    void load();
    void rollOver(platform::tDateTime now);
    bool write();

    const QString fPath;
    std::mutex fLock;
    tDeliveryDay fToday;
    tDeliveryDay fYesterday;
    std::map<int32_t, MinuteSlots> fMinutes;
    platform::tDateTime fLastWrite = 0;
    bool fChanged = false;
};

// The counters the savers feed: none until the program installs them, and
// then until it takes them away again after the lines have stopped.
void InstallDeliveryCounters(tDeliveryCounters* counters);
tDeliveryCounters* DeliveryCounters();
// Counts into the installed counters, if any; any thread.
void CountDelivery(int32_t elementNo, tDeliveryOutcome outcome);

// Quorvin.Cnt beside the log in the program folder.
QString DeliveryCountersFileName();
