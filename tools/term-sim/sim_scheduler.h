#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

// Where the simulators' timed behaviour waits: late replies, refusing for a
// while, live clockings, dial delays, escape guard times. The programs run on
// real time; tests run on a clock they advance themselves, so no test waits
// for a simulator's timer.
class tSimScheduler {
public:
    using tTask = std::function<void()>;
    using tTicket = uint64_t;

    tSimScheduler() = default;
    tSimScheduler(const tSimScheduler&) = delete;
    tSimScheduler& operator=(const tSimScheduler&) = delete;
    virtual ~tSimScheduler() = default;

    // Runs task once, ms from now. Tasks due at the same moment run in the
    // order they were scheduled.
    tTicket After(int ms, tTask task);
    // A task that already ran or was cancelled is left alone.
    void Cancel(tTicket ticket);
    // Milliseconds since the scheduler was made, on its own clock.
    virtual int64_t NowMs() const = 0;

protected:
    std::optional<int64_t> EarliestDue() const;
    void RunEarliest();
    // The earliest due time may have changed.
    virtual void Rearm() {}

private:
    // Ordered by due time, then by ticket: tickets grow with each After.
    std::map<std::pair<int64_t, tTicket>, tTask> fAgenda;
    std::unordered_map<tTicket, int64_t> fDueOf;
    tTicket fLastTicket = 0;
};

// Real time, on the event loop: one timer set for the earliest task.
class tQtScheduler final : public tSimScheduler {
public:
    tQtScheduler();
    int64_t NowMs() const override { return fClock.elapsed(); }

private:
    void Rearm() override;
    void RunDue();

    QElapsedTimer fClock;
    QTimer fWake;
};

// A clock that stands still until the test moves it.
class tManualScheduler final : public tSimScheduler {
public:
    int64_t NowMs() const override { return fNow; }
    // Moves the clock ms forward, running every task that falls due on the
    // way at its own time, in order, those scheduled meanwhile included.
    void Advance(int ms);

private:
    int64_t fNow = 0;
};

// One task pending at a time; starting again replaces it. Cancels what is
// pending when it goes.
class tSimTimer {
public:
    explicit tSimTimer(tSimScheduler& scheduler) : fScheduler(scheduler) {}
    tSimTimer(const tSimTimer&) = delete;
    tSimTimer& operator=(const tSimTimer&) = delete;
    ~tSimTimer() { Stop(); }

    void Start(int ms, tSimScheduler::tTask task);
    void Stop();
    bool IsActive() const { return fTicket != 0; }

private:
    tSimScheduler& fScheduler;
    tSimScheduler::tTicket fTicket = 0;
};
