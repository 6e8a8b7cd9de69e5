/*
 * Checks date and time values stored as a tDateTime day number, whose whole part counts days and
 * whose fraction is the time of day. Encoding and decoding are checked to agree on a table of
 * cases, and impossible fields are checked to be rejected. A value just below midnight must round
 * into the next day. The Clock tests freeze, advance and release the clock. RunOnMainThread is
 * checked from a worker thread and from the main thread, and ProgramFolder is checked with and
 * without its environment variable.
 */
#include "platform/clock.h"
#include "platform/main_thread.h"
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

using namespace platform;

// One row of the table: calendar and clock fields, plus the day number they must encode to.
struct DayNumberCase {
    int year, month, day, hour, minute, second;
    double dayNumber;
};

class DayNumbers : public ::testing::TestWithParam<DayNumberCase> {};

TEST_P(DayNumbers, EncodeAndDecodeAgree)
{
    const DayNumberCase c = GetParam();
    // A date encodes to a whole day count and a time to a fraction of one day, so their sum is a
    // single value.
    const tDateTime value = EncodeDate(c.year, c.month, c.day) + EncodeTime(c.hour, c.minute, c.second);
    EXPECT_DOUBLE_EQ(value, c.dayNumber);
    const DateFields d = DecodeDate(value);
    const TimeFields t = DecodeTime(value);
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.day, c.day);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, c.second);
}

// The first row fixes day 0 at midnight. Row two is day 1 plus 12/24 = 1.5, row three is day 2
// plus 6/24 = 2.25, and the last row adds 86399/86400, one second short of a whole day.
INSTANTIATE_TEST_SUITE_P(Epoch, DayNumbers,
                         ::testing::Values(DayNumberCase{1899, 12, 30, 0, 0, 0, 0.0},
                                           DayNumberCase{1899, 12, 31, 12, 0, 0, 1.5},
                                           DayNumberCase{1900, 1, 1, 6, 0, 0, 2.25},
                                           DayNumberCase{2000, 2, 29, 18, 0, 0, 36585.75},
                                           DayNumberCase{2026, 12, 12, 23, 59, 59, 46368 + 86399.0 / 86400.0}));

TEST(DayNumbers, RejectsImpossibleFields)
{
    tDateTime v = 0;
    // February 29 fails in a year that is not a leap year and succeeds in 2024.
    EXPECT_FALSE(TryEncodeDate(2026, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(2026, 13, 1, v));
    // Hour 24 and minute 60 are both outside their ranges.
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeTime(12, 60, 0, 0, v));
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
}

TEST(DayNumbers, TimeCloseToMidnightRoundsIntoNextDay)
{
    // A value a hair below the next day must not decode as 23:59:59.1000.
    const tDateTime v = EncodeDate(2026, 3, 1) - 1e-10;
    EXPECT_EQ(DecodeDate(v).day, 1);
    EXPECT_EQ(DecodeTime(v).hour, 0);
}

TEST(ClockService, FrozenClockMovesOnlyWhenTold)
{
    // The clock is frozen at 01:59:59, so moving it forward by 1 takes it into hour 2.
    const tDateTime start = EncodeDate(2026, 3, 29) + EncodeTime(1, 59, 59);
    Clock::Freeze(start);
    EXPECT_DOUBLE_EQ(Clock::Now(), start);
    Clock::Advance(1);
    EXPECT_EQ(DecodeTime(Clock::Now()).hour, 2);
    EXPECT_EQ(DayOfWeek(Clock::Now()), 7);
    // After the release Now reads the system time, which must be later than the 2020 date it is
    // compared with.
    Clock::UseSystemTime();
    EXPECT_FALSE(Clock::IsFrozen());
    EXPECT_GT(Clock::Now(), EncodeDate(2020, 1, 1));
}

TEST(MainThread, WorkerCallRunsOnMainThreadAndWaits)
{
    QThread* mainThread = QCoreApplication::instance()->thread();
    QThread* ranOn = nullptr;
    bool returnedAfterRun = false;
    // RunOnMainThread waits for the main thread to run the call, so returnedAfterRun is true only
    // if the wait finished after ranOn was set.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        RunOnMainThread([&] { ranOn = QThread::currentThread(); });
        returnedAfterRun = ranOn != nullptr;
    }));
    worker->start();
    // The main thread must keep handling events while it waits; blocking in wait() alone would
    // leave the worker's call unserved forever.
    while (!worker->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker->wait();
    EXPECT_EQ(ranOn, mainThread);
    EXPECT_TRUE(returnedAfterRun);

    bool direct = false;
    // Called on the main thread, the function runs at once with no event processing, so direct is
    // already true on return.
    RunOnMainThread([&] { direct = true; });
    EXPECT_TRUE(direct);
}

TEST(ProgramFolder, EnvironmentThenExecutableFolder)
{
    // The variable's path gains a trailing slash.
    qputenv("QUORVIN_HOME", "/srv/site");
    EXPECT_EQ(ProgramFolder(), QStringLiteral("/srv/site/"));
    // Backslashes in the relative path become forward slashes.
    EXPECT_EQ(InProgramFolder(QStringLiteral("tserver\\marlo.exe")), QStringLiteral("/srv/site/tserver/marlo.exe"));
    qunsetenv("QUORVIN_HOME");
    // Without the variable, the folder falls back to the executable's directory plus a slash.
    EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath() + u'/');
}
