/*
 * Tests tClockWatch, which estimates for each terminal element how far the PC clock runs ahead of
 * the terminal's. It compares the time a clocking is observed with the yymmddhhmm stamp inside its
 * record. The estimate is the smallest offset seen over the last hour. When an element's estimate
 * moves beyond the limit, or back within it, one message is logged through the catalogue. Each
 * case freezes the clock per clocking, feeds records through Observe, then compares Estimates and
 * the collected log.
 */
#include "delivery/clock_watch.h"

#include "config/messages.h"
#include "config/options.h"
#include "log/event_log.h"

#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

// A clocking handed over when the PC clock reads atSeconds after 10:00:00 of
// 9 March 2026, carrying the terminal's "yymmddhhmm".
struct Clocking {
    int32_t element;
    // Seconds after 10:00:00. The stamp has only minutes, so a clocking at 20 seconds stamped 1000
    // gives an offset of 20.
    int atSeconds;
    const char* stamp;
};

platform::tDateTime start()
{
    return platform::EncodeDateTime({2026, 3, 9}, {10, 0, 0});
}

QByteArray RecordOf(const char* stamp)
{
    // Puts the stamp after an eight-character prefix and before two more characters, where the
    // default tRecordLayout used by each watch here reads it.
    return QByteArray("01000123") + stamp + "00";
}

// A frozen clock, a catalogue whose texts show their key and arguments, and
// the error log collected.
class ClockWatchTest : public ::testing::Test {
protected:
    ClockWatchTest()
    {
        // Each text shows its three arguments, which the expected lines show to be element number,
        // offset in seconds and limit.
        folder.write("Quorvin.Msg",
                     "[Messages]\r\n"
                     "ClockOffsetPast=Past %d %d %d\r\n"
                     "ClockOffsetBack=Back %d %d %d\r\n");
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitOptions();
        Options().LogToFileLevel = 1;
        // The previous handler is kept so it can be restored. The mutex is needed because one test
        // observes from four threads.
        previousLog = SetApplicationLog([this](int32_t elementNo, const QString& text) {
            std::lock_guard lock(logLock);
            logged.push_back(std::to_string(elementNo) + ':' + text.toStdString());
        });
    }

    ~ClockWatchTest() override
    {
        SetApplicationLog(previousLog);
        DoneMessages();
        platform::Clock::UseSystemTime();
    }

    static void deliver(tClockWatch& watch, const std::vector<Clocking>& clockings)
    {
        for (const Clocking& c : clockings) {
            // tDateTime counts days, so seconds are divided by 86400.
            platform::Clock::Freeze(start() + c.atSeconds / 86400.0);
            watch.Observe(c.element, RecordOf(c.stamp));
        }
    }

    static std::map<int32_t, int64_t> offsets(tClockWatch& watch)
    {
        std::map<int32_t, int64_t> result;
        for (const auto& [elementNo, estimate] : watch.Estimates())
            result[elementNo] = estimate.offsetSeconds;
        return result;
    }


    TempProgramFolder folder;
    std::mutex logLock;
    std::vector<std::string> logged;
    tApplicationLog previousLog;
};

struct WatchCase {
    const char* name;
    int limit;
    std::vector<Clocking> clockings;
    std::map<int32_t, int64_t> offsets; // PC minus terminal, seconds
    std::vector<std::string> logged;
};

class ClockWatchCases : public ClockWatchTest, public ::testing::WithParamInterface<WatchCase> {};

// An offset exactly at the limit, 120, is not logged. A limit of 0 turns logging off while
// estimates are still made.
TEST_P(ClockWatchCases, EstimateTheOffsetAndLogEachCrossingOnce)
{
    const WatchCase& c = GetParam();
    tClockWatch watch(tRecordLayout{}, c.limit);
    deliver(watch, c.clockings);
    // An element whose stamps cannot be read gets no entry at all, as in NoDateAndTime with month
    // 13, 30 February, hour 25, a short stamp and non-digits.
    EXPECT_EQ(offsets(watch), c.offsets);
    EXPECT_EQ(logged, c.logged);
}

// In AnHourLater the first clocking gives -170 and is logged as Past. The next give 10, 59 and 30,
// but the smallest stays -170 while the first is under an hour old. At 3630 seconds it is 3620
// seconds old and drops out, so the estimate becomes 10 and the return within the limit is logged
// as Back. In BacklogFirst the offsets 1210, 612 and 30 show the estimate falling as fresher
// clockings come.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockWatchCases,
    ::testing::Values(
        WatchCase{"Fresh", 120, {{5, 20, "2603091000"}}, {{5, 20}}, {}},
        // Held clockings come later than they were made: they never raise the
        // estimate, whatever order they arrive in.
        WatchCase{"BacklogKeepsTheSmallest",
                  120,
                  {{5, 20, "2603091000"}, {5, 60, "2603090930"}, {5, 61, "2603090945"}},
                  {{5, 20}},
                  {}},
        WatchCase{"BacklogFirstReadsBehindUntilAFreshClocking",
                  120,
                  {{5, 10, "2603090940"}, {5, 12, "2603090950"}, {5, 30, "2603091000"}},
                  {{5, 30}},
                  {}},
        WatchCase{"BehindForAQuarterOfAnHourIsLoggedOnce",
                  120,
                  {{5, 0, "2603090955"}, {5, 600, "2603091005"}, {5, 900, "2603091010"}, {5, 960, "2603091011"}},
                  {{5, 300}},
                  {"5:Past 5 300 120"}},
        WatchCase{"AheadIsNegativeAndLoggedOnceWhileItStays",
                  120,
                  {{5, 10, "2603091003"}, {5, 40, "2603091003"}, {5, 200, "2603091006"}},
                  {{5, -170}},
                  {"5:Past 5 -170 120"}},
        WatchCase{"BehindUpToTheLimitIsNotLogged", 120, {{7, 120, "2603091000"}}, {{7, 120}}, {}},
        WatchCase{"EachTerminalOnItsOwn",
                  120,
                  {{5, 10, "2603091003"}, {7, 15, "2603091000"}},
                  {{5, -170}, {7, 15}},
                  {"5:Past 5 -170 120"}},
        WatchCase{"NoDateAndTimeNoEstimate",
                  120,
                  {{5, 10, "2613091000"}, {5, 10, "2602301000"}, {5, 10, "2603092500"}, {5, 10, "260309"},
                   {5, 10, "26030910xx"}},
                  {},
                  {}},
        // The estimate covers the last hour: an error corrected on the
        // terminal shows once the clockings from before leave it.
        WatchCase{"AnHourLaterTheOldClockingsNoLongerCount",
                  120,
                  {{5, 10, "2603091003"}, {5, 1810, "2603091030"}, {5, 3599, "2603091059"}, {5, 3630, "2603091100"}},
                  {{5, 10}},
                  {"5:Past 5 -170 120", "5:Back 5 10 120"}},
        WatchCase{"LimitZeroOnlyEstimates", 0, {{5, 10, "2603091010"}}, {{5, -590}}, {}}),
    [](const ::testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

TEST_F(ClockWatchTest, AWindowWithoutClockingsKnowsNothing)
{
    tClockWatch watch(tRecordLayout{}, 120);
    deliver(watch, {{5, 10, "2603091003"}});
    // Past the hour the only clocking leaves the window, and the element disappears rather than
    // keeping its last value.
    platform::Clock::Advance(3600);
    EXPECT_TRUE(watch.Estimates().empty());
}

TEST_F(ClockWatchTest, PastTheLimitIsShownAsSuchBesideTheEstimate)
{
    tClockWatch watch(tRecordLayout{}, 120);
    deliver(watch, {{5, 10, "2603091003"}, {7, 30, "2603091000"}});
    const std::map<int32_t, tClockWatch::tEstimate> estimates = watch.Estimates();
    // Element 5 at -170 lies beyond 120; element 7 at 30 lies within it.
    EXPECT_TRUE(estimates.at(5).pastLimit);
    EXPECT_FALSE(estimates.at(7).pastLimit);
}

TEST_F(ClockWatchTest, LinesDeliveringAtOnceLogACrossingOnce)
{
    // Four threads make 800 observations that all see the same past-limit offset, and one log line
    // is expected. The check and the recorded state must therefore change together.
    platform::Clock::Freeze(start() + 10 / 86400.0);
    tClockWatch watch(tRecordLayout{}, 120);
    std::vector<std::thread> lines;
    for (int line = 0; line < 4; ++line) {
        lines.emplace_back([&watch] {
            for (int i = 0; i < 200; ++i)
                watch.Observe(5, RecordOf("2603091003"));
        });
    }
    for (std::thread& line : lines)
        line.join();
    EXPECT_EQ(logged, std::vector<std::string>{"5:Past 5 -170 120"});
}

TEST_F(ClockWatchTest, TheLimitComesFromTheStatusSectionOfTheOptions)
{
    const struct {
        const char* section;
        int limit;
    } cases[] = {{"", 120}, {"[Status]\r\nClockOffsetLimit=300\r\n", 300}, {"[Status]\r\nClockOffsetLimit=0\r\n", 0},
                 {"[Status]\r\nClockOffsetLimit=-5\r\n", 120}, {"[Status]\r\nClockOffsetLimit=soon\r\n", 120}};
    for (const auto& c : cases) {
        folder.write(QStringLiteral("Quorvin.Ini"), c.section);
        // The options file is rewritten for each case and read on each call. A missing entry, a
        // negative value or text gives 120, while 0 is taken as given.
        EXPECT_EQ(ClockOffsetLimitFromOptions(), c.limit) << c.section;
    }
}

} // namespace
