#pragma once

#include "clocking_server.h"
#include "clocking_spool.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quor000 {

// Connecting: not yet reached since the start; Down: lost or never reached,
// retried with back-off.
enum class LinkState { Connecting, Up, Down };

// What the forwarder tells: at each change of the link, and at most every
// few seconds while clockings wait.
struct ForwarderReport {
    LinkState link = LinkState::Connecting;
    bool linkChanged = false;
    SpoolSummary spool;
    std::string error;  // why the link went down
};

// Sends the spooled clockings to the server in order, in batches. A batch
// counts as sent only once the server has committed it; what was sent but
// not yet forgotten by the spool is sent again after a restart, which the
// server's key makes harmless. Driven by Step, so that the pace is the
// caller's: a thread in the library, the clock of a test.
class Forwarder {
public:
    using Clock = std::chrono::steady_clock;
    struct Pace {
        std::size_t batchSize = 500;
        Clock::duration firstRetry = std::chrono::seconds(1);
        Clock::duration longestRetry = std::chrono::seconds(10);
        Clock::duration reportEvery = std::chrono::seconds(5);
    };

    Forwarder(ClockingSpool& spool, ClockingServer& server, std::function<void(const ForwarderReport&)> report,
              Pace pace);

    // Does what is due at now (a connection attempt, or one batch) and
    // returns when there is next something to do: Clock::time_point::max()
    // when only a new clocking can bring work.
    Clock::time_point Step(Clock::time_point now);

    LinkState Link() const { return fLink; }
    // Every clocking up to this one is committed by the server.
    int64_t SentUpTo() const { return fSentUpTo.load(); }

private:
    Clock::time_point connect(Clock::time_point now);
    Clock::time_point send(Clock::time_point now);
    void changeLink(LinkState next, Clock::time_point now, std::string error);
    void reportIfDue(Clock::time_point now);
    void report(Clock::time_point now, bool linkChanged, std::string error);
    Clock::time_point idleUntil() const;

    ClockingSpool& fSpool;
    ClockingServer& fServer;
    std::function<void(const ForwarderReport&)> fReport;
    Pace fPace;
    LinkState fLink = LinkState::Connecting;
    Clock::time_point fRetryAt = Clock::time_point::min();
    Clock::duration fRetryDelay;
    Clock::time_point fReportedAt = Clock::time_point::min();
    bool fUnsentReported = false;
    std::atomic<int64_t> fSentUpTo{0};
};

} // namespace quor000
