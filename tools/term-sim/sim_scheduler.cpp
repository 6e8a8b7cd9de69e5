/*
 * Keeps timed tasks in a map ordered by due time and ticket, with a second map from ticket to due
 * time so Cancel finds an entry without searching; After and Cancel keep both maps in step.
 * Subclasses supply the clock and decide when RunEarliest runs: tQtScheduler arms one single-shot
 * timer for the earliest entry, tManualScheduler runs entries as a test moves its clock. tSimTimer
 * holds one ticket and clears it before its task runs.
 */
#include "sim_scheduler.h"

#include <algorithm>

tSimScheduler::tTicket tSimScheduler::After(int ms, tTask task)
{
    const tTicket ticket = ++fLastTicket;
    // Negative delays count as zero, so After(-5, task) at 100 ms is due at 100.
    const int64_t due = NowMs() + std::max(ms, 0);
    fAgenda.emplace(std::make_pair(due, ticket), std::move(task));
    fDueOf.emplace(ticket, due);
    Rearm();
    return ticket;
}

void tSimScheduler::Cancel(tTicket ticket)
{
    const auto it = fDueOf.find(ticket);
    if (it == fDueOf.end())
        return;
    // Rearm is not called here, so a real-time wake may come for a cancelled task; RunDue then
    // finds nothing due and arms for the next one.
    fAgenda.erase({it->second, ticket});
    fDueOf.erase(it);
}

std::optional<int64_t> tSimScheduler::EarliestDue() const
{
    if (fAgenda.empty())
        return std::nullopt;
    return fAgenda.begin()->first.first;
}

void tSimScheduler::RunEarliest()
{
    auto node = fAgenda.extract(fAgenda.begin());
    fDueOf.erase(node.key().second);
    // Taken out first: the task may schedule or cancel others.
    node.mapped()();
}

tQtScheduler::tQtScheduler()
{
    fClock.start();
    fWake.setSingleShot(true);
    fWake.setTimerType(Qt::PreciseTimer);
    QObject::connect(&fWake, &QTimer::timeout, [this] { RunDue(); });
}

void tQtScheduler::Rearm()
{
    const std::optional<int64_t> due = EarliestDue();
    if (!due) {
        fWake.stop();
        return;
    }
    // An overdue task gets 0 ms and runs on the next pass of the event loop.
    fWake.start(static_cast<int>(std::max<int64_t>(*due - NowMs(), 0)));
}

void tQtScheduler::RunDue()
{
    for (std::optional<int64_t> due = EarliestDue(); due && *due <= NowMs(); due = EarliestDue())
        RunEarliest();
    Rearm();
}

void tManualScheduler::Advance(int ms)
{
    const int64_t target = fNow + std::max(ms, 0);
    for (std::optional<int64_t> due = EarliestDue(); due && *due <= target; due = EarliestDue()) {
        // The clock stands at each task's due time while it runs, so NowMs inside the task reads
        // that time; max keeps it from going back.
        fNow = std::max(fNow, *due);
        RunEarliest();
    }
    fNow = target;
}

void tSimTimer::Start(int ms, tSimScheduler::tTask task)
{
    Stop();
    fTicket = fScheduler.After(ms, [this, task = std::move(task)] {
        // Cleared before the task runs, so IsActive is false inside it and a Start from within the
        // task is not cancelled afterwards.
        fTicket = 0;
        task();
    });
}

void tSimTimer::Stop()
{
    if (fTicket != 0)
        fScheduler.Cancel(std::exchange(fTicket, 0));
}
