#pragma once

#include "delivery/recovery_line.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

// How far each terminal's clock stands from the PC's, learnt from the
// clockings themselves: every record carries the terminal's date and time to
// the minute, so PC time at receipt minus record time is the offset plus the
// time the clocking waited in the terminal. Clockings held for a while only
// make that larger, so the smallest difference seen over the last hour is the
// estimate; it reads high by up to a minute (the record has no seconds) plus
// the delay before the terminal was polled. A terminal clock ahead of the PC
// gives a negative offset. Clockings held since a line outage read as a
// clock behind until a fresh one arrives, so a clock behind counts as past
// the limit only once it has stayed there for kConfirmMinutes of receipts; a
// clock ahead cannot come from waiting and counts at once. Kept in memory
// only: a restart learns it again within the hour.
class tClockWatch {
public:
    static constexpr int kWindowMinutes = 60;
    static constexpr int kDefaultLimitSeconds = 120;
    static constexpr int kConfirmMinutes = 15;

    // limitSeconds 0: the watch estimates but never logs.
    tClockWatch(tRecordLayout layout, int limitSeconds);

    // A clocking of elementNo received now, from any thread. A record whose
    // date and time do not read (another layout) is ignored. Logs once, at
    // error level, when the estimate passes the limit (behind: for
    // kConfirmMinutes), and once when it comes back within it.
    void Observe(int32_t elementNo, const QByteArray& record);

    struct tEstimate {
        int64_t offsetSeconds = 0;
        bool pastLimit = false;
    };
    // Per element number with a clocking in the last hour.
    std::map<int32_t, tEstimate> Estimates();

private:
    struct Terminal {
        // Per minute of receipt, the smallest difference of that minute.
        std::array<int64_t, kWindowMinutes> minute{};
        std::array<int64_t, kWindowMinutes> smallest{};
        bool pastLimit = false;
        // Minute of receipt since which a behind estimate is past the limit.
        std::optional<int64_t> behindSince;
    };

    bool shownPastLimit(const Terminal& terminal, int64_t offsetSeconds) const;
    static std::optional<int64_t> estimate(const Terminal& terminal, int64_t currentMinute);

    const tRecordLayout fLayout;
    const int fLimitSeconds;
    std::mutex fLock;
    std::map<int32_t, Terminal> fTerminals;
};

// The watch the savers feed: none until the program installs it, and then
// until it takes it away again after the lines have stopped.
void InstallClockWatch(tClockWatch* watch);
tClockWatch* ClockWatch();
// Into the installed watch, if any; any thread.
void WatchClock(int32_t elementNo, const QByteArray& record);

// "ClockOffsetLimit" of section [Status] of the options file, in seconds;
// missing, negative or not a number: the default.
int ClockOffsetLimitFromOptions();
