/*
 * Checks the two schedulers the simulators run on. The manual scheduler keeps its own clock, which
 * moves only through Advance, so its tests can trace each task's due time exactly. The Qt
 * scheduler runs due tasks from the event loop, so its test pumps events until they have run.
 * Tickets from After let a task be cancelled, and tSimTimer keeps one task pending on a scheduler.
 */
#include "sim_scheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Ran {
    int task;
    int64_t atMs;
};

bool operator==(const Ran& a, const Ran& b)
{
    return a.task == b.task && a.atMs == b.atMs;
}

void PrintTo(const Ran& ran, std::ostream* out)
{
    *out << "task " << ran.task << " at " << ran.atMs;
}

} // namespace

TEST(ManualScheduler, RunsTasksByDueTimeThenInTheOrderGivenEachAtItsOwnTime)
{
    tManualScheduler scheduler;
    std::vector<Ran> ran;
    // task(n) makes a task that records n and the clock at the moment it runs; n is copied, so
    // each task keeps its own number.
    const auto task = [&](int n) { return [&, n] { ran.push_back({n, scheduler.NowMs()}); }; };
    scheduler.After(30, task(1));
    scheduler.After(10, task(2));
    scheduler.After(30, task(3));
    scheduler.After(10, [&] {
        ran.push_back({4, scheduler.NowMs()});
        // Falls due inside the same advance, after task 1 and 3.
        scheduler.After(25, task(5));
        // Falls due at once, before what is due later.
        scheduler.After(0, task(6));
    });
    scheduler.After(100, task(7));

    scheduler.Advance(50);
    // At 10, in the order given, come 2 and then 4, which adds 6 (due at once, so at 10) and 5
    // (due at 35); then 1 and 3 at 30, and 5 at 35. Task 7, due at 100, waits.
    EXPECT_EQ(ran, (std::vector<Ran>{{2, 10}, {4, 10}, {6, 10}, {1, 30}, {3, 30}, {5, 35}}));
    EXPECT_EQ(scheduler.NowMs(), 50);
    scheduler.Advance(50);
    // The clock reaches exactly 100, and a task due at the end of an advance runs in it.
    EXPECT_EQ(ran.back(), (Ran{7, 100}));
}

TEST(ManualScheduler, CancelledTasksNeverRunAndTimersKeepOneTaskPending)
{
    tManualScheduler scheduler;
    std::vector<int> ran;
    const tSimScheduler::tTicket cancelled = scheduler.After(10, [&] { ran.push_back(1); });
    const tSimScheduler::tTicket done = scheduler.After(5, [&] { ran.push_back(2); });
    scheduler.Cancel(cancelled);
    scheduler.Advance(20);
    // A task that already ran is left alone.
    scheduler.Cancel(done);
    EXPECT_EQ(ran, std::vector<int>{2});

    tSimTimer timer(scheduler);
    timer.Start(10, [&] { ran.push_back(3); });
    timer.Start(20, [&] { ran.push_back(4); });
    EXPECT_TRUE(timer.IsActive());
    // The clock stood at 20 when the timer started again, so task 4 falls due at 40: nothing runs
    // by 35, and task 4 runs at 40.
    scheduler.Advance(15);
    EXPECT_EQ(ran, std::vector<int>{2}) << "the second start replaced the first";
    scheduler.Advance(5);
    EXPECT_EQ(ran, (std::vector<int>{2, 4}));
    EXPECT_FALSE(timer.IsActive());

    {
        // Destroying the timer takes its pending task with it, so task 5 never runs.
        tSimTimer gone(scheduler);
        gone.Start(10, [&] { ran.push_back(5); });
    }
    timer.Start(10, [&] { ran.push_back(6); });
    timer.Stop();
    scheduler.Advance(100);
    EXPECT_EQ(ran, (std::vector<int>{2, 4}));
}

TEST(QtScheduler, RunsTasksThatFallDueInOrderOnTheEventLoop)
{
    tQtScheduler scheduler;
    std::vector<int> ran;
    scheduler.After(0, [&] { ran.push_back(1); });
    const tSimScheduler::tTicket cancelled = scheduler.After(0, [&] { ran.push_back(2); });
    scheduler.After(0, [&] {
        ran.push_back(3);
        scheduler.After(0, [&] { ran.push_back(4); });
    });
    // The cancel comes before the event loop gets control, so task 2 never runs; task 4, added
    // while task 3 runs, comes after it.
    scheduler.Cancel(cancelled);
    const QDeadlineTimer deadline(10000);
    // Pumps events for at most ten seconds and stops once three tasks have run.
    while (ran.size() < 3 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}
