/*
 * Tests the dial-up entry tTelephon: which minutes of each weekday its plan of hour slots yields
 * in interval and fixed mode, how per-second ticks on a controlled clock turn those minutes into
 * scheduled calls with a number of attempts, when an entry counts as due, and how an entry read
 * from a structure file takes its attempts from the modem line and logs a zero interval just once.
 * PlanCallsAt is tested on its own over every minute of a day; the scheduling tests go through the
 * net root's SecondTick.
 */
#include "remote/modem_fixture.h"

#include "model/structure_loader.h"

namespace {

using ::testing::Contains;
using platform::EncodeDate;
using platform::EncodeTime;

// The value of an hour slot that is not set, as the structure file writes it.
constexpr int kNot = tTelephon::kHourNotSet;
constexpr int kWednesday = 4;
constexpr int kSaturday = tTelephon::kSaturday;
constexpr int kSunday = tTelephon::kSunday;

// Minutes since midnight, for example Hm(8, 0) is 480 and Hm(23, 59) is 1439.
int Hm(int hour, int minute)
{
    return hour * 60 + minute;
}

// ---------------------------------------------------------------- plan times

struct PlanCase {
    const char* name;
    bool intervalMode;
    std::vector<std::pair<int, int>> hours; // index (0 = H01), minutes
    int weekday;
    std::vector<int> calls;                 // every minute of the day with a call
};

class PlanTimes : public ::testing::TestWithParam<PlanCase> {};

// The entry has no parent, so only its plan is under test; every minute from 0 to 1439 is asked
// and the minutes answered true must match the list exactly.
TEST_P(PlanTimes, CallsFallAtThePlannedMinutesOfTheDay)
{
    const PlanCase& c = GetParam();
    tTelephon entry(nullptr, 51, QString(), QStringLiteral("TELEPHON"));
    entry.fIntervalMode = c.intervalMode;
    for (const auto& [index, minutes] : c.hours)
        entry.fHours[index] = minutes;
    std::vector<int> calls;
    for (int minute = 0; minute < 1440; ++minute) {
        if (entry.PlanCallsAt(c.weekday, minute))
            calls.push_back(minute);
    }
    EXPECT_EQ(calls, c.calls);
}

// Both ends are included when the steps land on last: Every(480, 1080, 60) gives 480, 540 and so
// on up to 1080, eleven minutes.
std::vector<int> Every(int first, int last, int step)
{
    std::vector<int> minutes;
    for (int m = first; m <= last; m += step)
        minutes.push_back(m);
    return minutes;
}

// Working-day slots in interval mode: slot 0 the first call at 8:00, slot 1 the last at 18:00,
// slot 2 the interval of 60 minutes.
const std::vector<std::pair<int, int>> kWorkHours{{0, Hm(8, 0)}, {1, Hm(18, 0)}, {2, 60}};

// Worked cases: with no first slot the count starts at minus one, so an interval of 30 up to 120
// gives 29, 59, 89 and 119; with no last slot 20:00 plus 90 minutes gives 21:30 and 23:00 and
// stops at midnight; weekend slots 3 to 5 are used on Sunday; in fixed mode Wednesday takes slots
// 6 and 20 but not 21, and Saturday takes 21 and 35, whose equal times give one call.
INSTANTIATE_TEST_SUITE_P(
    Plans, PlanTimes,
    ::testing::Values(
        PlanCase{"EightToSixHourly", true, kWorkHours, kWednesday, Every(Hm(8, 0), Hm(18, 0), 60)},
        PlanCase{"NoneOnSaturdayUnlessPlanned", true, kWorkHours, kSaturday, {}},
        PlanCase{"WeekendPlan", true, {{3, Hm(9, 0)}, {4, Hm(10, 0)}, {5, 30}}, kSunday,
                 {Hm(9, 0), Hm(9, 30), Hm(10, 0)}},
        PlanCase{"LastNotSetRunsToMidnight", true, {{0, Hm(20, 0)}, {2, 90}}, kWednesday,
                 {Hm(20, 0), Hm(21, 30), Hm(23, 0)}},
        PlanCase{"FirstNotSetCountsFromMinusOne", true, {{1, 120}, {2, 30}}, kWednesday, {29, 59, 89, 119}},
        PlanCase{"IntervalNotSetIsEveryMinute", true, {{0, Hm(6, 0)}, {1, Hm(6, 3)}}, kWednesday,
                 {Hm(6, 0), Hm(6, 1), Hm(6, 2), Hm(6, 3)}},
        PlanCase{"IntervalZeroHasNoCalls", true, {{0, Hm(6, 0)}, {1, Hm(7, 0)}, {2, 0}}, kWednesday, {}},
        PlanCase{"NothingSet", true, {}, kWednesday, {}},
        PlanCase{"FixedHoursOfWorkingDays", false, {{6, Hm(0, 0)}, {20, Hm(23, 59)}, {21, Hm(12, 0)}}, kWednesday,
                 {Hm(0, 0), Hm(23, 59)}},
        PlanCase{"FixedHoursOfTheWeekend", false, {{6, Hm(0, 0)}, {21, Hm(12, 0)}, {35, Hm(12, 0)}}, kSaturday,
                 {Hm(12, 0)}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- scheduling by the second

class Scheduling : public ModemTest {
protected:
    // The plan is fixed mode with one working-day call at 10:01 and one weekend call at midnight,
    // for entry 51 with terminal 1.
    Scheduling()
    {
        entry = AddEntry(51, "5551001", {1});
        entry->fIntervalMode = false;
        entry->fHours[tTelephon::kWorkFixedFirst] = Hm(10, 1);
        entry->fHours[tTelephon::kWeekendFixedFirst] = Hm(0, 0);
    }
    // Counts the scheduling messages of entry 51 and, by taking the events, clears them for the
    // next count.
    int Scheduled() { return static_cast<int>(TakeEvents().count(QStringLiteral("51 ") + Msg("StartSched"))); }
    void Tick(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            // The clock moves before each tick so every SecondTick sees a new second.
            platform::Clock::Advance(1);
            NetRoot()->SecondTick();
        }
    }

    tTelephon* entry = nullptr;
};

// From the fixture's start the thirtieth tick reaches 10:01:00; the allowance of 3 becomes the
// attempts left. Adding a whole number to the frozen time moves it by days, so the loop checks the
// next day and the week after at 10:00:59 plus one tick.
TEST_F(Scheduling, OnePlanTimeSchedulesOneCallAndAgainAWeekLater)
{
    entry->SetAllowance(3);
    Tick(29);
    EXPECT_EQ(Scheduled(), 0);
    Tick(1);
    EXPECT_EQ(Scheduled(), 1) << "10:01:00";
    EXPECT_EQ(entry->fAttemptsLeft, 3);
    entry->ClearSchedule();
    Tick(59);
    EXPECT_EQ(Scheduled(), 0) << "the same minute calls once";

    // Only the latest call is remembered: the working days between call at
    // 10:01 too, and the next Wednesday calls again.
    for (int days : {1, 7}) {
        entry->ClearSchedule();
        platform::Clock::Freeze(Wednesday(10, 0, 59) + days);
        Tick(1);
        EXPECT_EQ(Scheduled(), 1) << days << " days later";
    }
}

// With a second call planned at 10:02, the 60 ticks pass it while the 10:01 call is still
// scheduled; neither a second schedule nor a reset of the attempts may happen.
TEST_F(Scheduling, PlanIsNotLookedAtWhileScheduled)
{
    entry->fHours[tTelephon::kWorkFixedFirst + 1] = Hm(10, 2);
    entry->SetAllowance(3);
    Tick(30);
    entry->fAttemptsLeft = 1;
    Tick(60);
    EXPECT_EQ(Scheduled(), 1);
    EXPECT_EQ(entry->fAttemptsLeft, 1) << "10:02 came while the call of 10:01 was still due";
}

// The clock starts on a Saturday at 23:58:59, so one tick reaches 23:59 and 60 more reach Sunday
// 0:00; the last day and minute record where the latest call fell.
TEST_F(Scheduling, MidnightBetweenSaturdayAndSundayUsesTheWeekendTimes)
{
    entry->fHours[tTelephon::kWeekendFixedFirst] = Hm(23, 59);
    entry->fHours[tTelephon::kWeekendFixedFirst + 1] = Hm(0, 0);
    platform::Clock::Freeze(EncodeDate(2026, 6, 13) + EncodeTime(23, 58, 59));
    Tick(1);
    EXPECT_EQ(Scheduled(), 1) << "Saturday 23:59";
    entry->ClearSchedule();
    Tick(60);
    EXPECT_EQ(Scheduled(), 1) << "Sunday 00:00";
    EXPECT_EQ(entry->fLastDay, kSunday);
    EXPECT_EQ(entry->fLastMinute, 0);
}

// Connect schedules at once; RetryAccounting(5) sets a wait of 5 ticks, a second Connect leaves
// it, and after the wait the second retry uses up the allowance of 2 and ends the schedule.
TEST_F(Scheduling, ConnectSchedulesAtOnceButLeavesAWaitingCallAsItIs)
{
    entry->SetAllowance(2);
    entry->Connect();
    EXPECT_TRUE(entry->IsDue());
    entry->RetryAccounting(5);
    EXPECT_EQ(entry->fWait, 5);
    EXPECT_FALSE(entry->IsDue());
    entry->Connect();
    EXPECT_EQ(entry->fWait, 5);
    Tick(5);
    EXPECT_TRUE(entry->IsDue());
    entry->RetryAccounting(5);
    EXPECT_FALSE(entry->fScheduled) << "two attempts were allowed";
    EXPECT_THAT(TakeEvents(), Contains(QStringLiteral("51 ") + Msg("EndSched")));
}

// Being due needs both the entry and its terminal enabled.
TEST_F(Scheduling, EntryIsDueOnlyWithAnEnabledTerminalWhileEnabled)
{
    entry->Connect();
    EXPECT_TRUE(entry->IsDue());
    Term(entry, 0).Disable();
    EXPECT_FALSE(entry->IsDue());
    Term(entry, 0).Enable();
    entry->Disable();
    EXPECT_FALSE(entry->IsDue());
}

// ---------------------------------------------------------------- the structure file

TEST_F(ModemTest, IntervalOfZeroReadFromTheFileIsLoggedOnceAndNeverCalls)
{
    QStringList lines{"0 PC", "  DESCR 'Plant'", "  5 MODEM", "    DESCR 'Dial-up'", "    LINE 1",
                      "    SPEED 2400", "    PARITY O", "    BITS 7", "    STOPBITS 1", "    PAUSETIME 100",
                      "    DATATIME 4000", "    EOTTIME 1000", "    INTERVAL 10000", "    TONE TRUE",
                      "    MODEMINITSTRING 'ATE0'", "    MODEMRETRIES 3", "    MODEMTIMEOUT 60",
                      "    MODEMINTERVAL 120", "    51 TELEPHON", "      DESCR 'Site'", "      NUMBER '5551001'",
                      "      MODALINT TRUE"};
    // Only H01 to H03 are set, to 10:00, 12:00 and an interval of 0; every other slot gets the
    // not-set value.
    const int hours[tTelephon::kHourCount] = {Hm(10, 0), Hm(12, 0), 0};
    for (int i = 0; i < tTelephon::kHourCount; ++i)
        lines << QStringLiteral("      H%1 = %2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(i < 3 ? hours[i] : kNot);
    lines << "    END" << "  END" << "END";
    tStructureRead read = ReadStructureLines(lines);
    ASSERT_TRUE(read.Ok()) << read.error.code;
    EXPECT_EQ(TakeEvents().count(QStringLiteral("51 ") + Msg("ZeroInterval")), 1);
    auto* entry = static_cast<tTelephon*>(read.root->FindById(51));
    EXPECT_EQ(entry->fAllowance, 3) << "the modem line gives its attempts at load";
    // An hour of ticks from 10:00 covers the 10:00 to 12:00 window, yet the zero interval
    // schedules nothing and is not logged again.
    platform::Clock::Freeze(Wednesday(10, 0, 0));
    for (int i = 0; i < 3600; ++i) {
        read.root->SecondTick();
        platform::Clock::Advance(1);
    }
    EXPECT_FALSE(entry->fScheduled);
    EXPECT_FALSE(TakeEvents().contains(QStringLiteral("51 ") + Msg("ZeroInterval")));
}

} // namespace
