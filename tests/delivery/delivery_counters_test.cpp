/*
 * Tests tDeliveryCounters. It counts each delivery outcome per element for today and keeps the
 * previous day as Yesterday. It saves both to a file and reads them back on start, and it keeps
 * received counts per minute for a chart. Tests run on a clock frozen just before midnight, so
 * advancing it crosses into the next day.
 */
#include "delivery/delivery_counters.h"

#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace {

using Outcome = tDeliveryOutcome;

// Counters on a frozen clock, a few seconds before midnight of 9 March 2026.
class DeliveryCountersTest : public ::testing::Test {
protected:
    // 23:59:50, ten seconds before the day ends.
    DeliveryCountersTest() { platform::Clock::Freeze(platform::EncodeDateTime({2026, 3, 9}, {23, 59, 50})); }
    ~DeliveryCountersTest() override { platform::Clock::UseSystemTime(); }

    QString path() const { return folder.file("Quorvin.Cnt"); }

    static void deliver(tDeliveryCounters& counters, int32_t elementNo, const std::vector<Outcome>& outcomes)
    {
        for (Outcome outcome : outcomes)
            counters.Count(elementNo, outcome);
    }

    TempProgramFolder folder;
};

tDeliveryCounts Counts(int64_t received, int64_t filed, int64_t discarded, int64_t failed)
{
    // lastReceived is left at 0; compare through WithoutTime so the time of the last clocking does
    // not count.
    return {received, filed, discarded, failed, 0};
}

tDeliveryCounts WithoutTime(tDeliveryCounts counts)
{
    counts.lastReceived = 0;
    return counts;
}

TEST_F(DeliveryCountersTest, EachOutcomeCountsForItsElementAndTheDifferenceShowsWhatWasNotReconciled)
{
    tDeliveryCounters counters(path());
    deliver(counters, 11, {Outcome::Received, Outcome::Filed, Outcome::Received, Outcome::Filed});
    deliver(counters, 12, {Outcome::Received, Outcome::Discarded, Outcome::Received, Outcome::Failed,
                           Outcome::Received, Outcome::Filed});
    const tDeliveryDay today = counters.Today();
    EXPECT_EQ(today.day, platform::EncodeDate(2026, 3, 9));
    ASSERT_EQ(today.elements.size(), 2u);
    EXPECT_EQ(WithoutTime(today.elements.at(11)), Counts(2, 2, 0, 0));
    EXPECT_EQ(WithoutTime(today.elements.at(12)), Counts(3, 1, 1, 1));
    // Element 12 received 3 against 1 filed, 1 discarded and 1 failed, and is left with 1
    // unreconciled, so not every outcome is taken off the received count. Element 11, with 2
    // received and 2 filed, has none.
    EXPECT_EQ(today.elements.at(11).Unreconciled(), 0);
    EXPECT_EQ(today.elements.at(12).Unreconciled(), 1);
    // lastReceived holds the clock's time when the element was counted.
    EXPECT_EQ(today.elements.at(12).lastReceived, platform::Clock::Now());
}

TEST_F(DeliveryCountersTest, MidnightStartsTheDayAfreshAndKeepsYesterdayUntilTheDayAfter)
{
    tDeliveryCounters counters(path());
    deliver(counters, 11, {Outcome::Received, Outcome::Filed});
    // Twenty seconds on is 00:00:10 of 10 March, so the next Received starts a new day.
    platform::Clock::Advance(20);
    deliver(counters, 11, {Outcome::Received});

    EXPECT_EQ(counters.Today().day, platform::EncodeDate(2026, 3, 10));
    EXPECT_EQ(WithoutTime(counters.Today().elements.at(11)), Counts(1, 0, 0, 0));
    EXPECT_EQ(counters.Yesterday().day, platform::EncodeDate(2026, 3, 9));
    EXPECT_EQ(WithoutTime(counters.Yesterday().elements.at(11)), Counts(1, 1, 0, 0));

    // A day without clockings: the next one has no yesterday to show.
    platform::Clock::Advance(2 * 86400);
    // Two days later nothing was counted on 11 March, so Yesterday is empty too. The days roll
    // when asked, without any Count.
    EXPECT_TRUE(counters.Today().elements.empty());
    EXPECT_TRUE(counters.Yesterday().elements.empty());
}

TEST_F(DeliveryCountersTest, ARestartGoesOnFromTheSavedFiguresAndTheirDay)
{
    {
        tDeliveryCounters counters(path());
        deliver(counters, 11, {Outcome::Received, Outcome::Filed, Outcome::Received, Outcome::Failed});
        // Save writes today's figures and their day to Quorvin.Cnt.
        ASSERT_TRUE(counters.Save());
    }
    {
        tDeliveryCounters counters(path());
        // The second instance loads the figures, with lastReceived equal to the still frozen time.
        EXPECT_EQ(counters.Today().elements.at(11), (tDeliveryCounts{2, 1, 0, 1, platform::Clock::Now()}));
        deliver(counters, 11, {Outcome::Received, Outcome::Filed});
        ASSERT_TRUE(counters.Save());
    }
    // Started again after midnight: what was counted is yesterday's.
    platform::Clock::Advance(60);
    tDeliveryCounters counters(path());
    EXPECT_TRUE(counters.Today().elements.empty());
    EXPECT_EQ(WithoutTime(counters.Yesterday().elements.at(11)), Counts(3, 2, 0, 1));
}

TEST_F(DeliveryCountersTest, AnUnreadableFileOrLineIsLeftOutAndTheRestIsKept)
{
    folder.write("Quorvin.Cnt", "[Today]\r\nDay=2026-03-09\r\n11=4,4,0,0,\r\n12=x,1,0,0,\r\n13=1,1\r\n"
                                "14=1,1,0,0,yesterday\r\nnoise\r\n[Yesterday]\r\nDay=9 March\r\n11=9,9,0,0,\r\n");
    tDeliveryCounters counters(path());
    const tDeliveryDay today = counters.Today();
    ASSERT_EQ(today.elements.size(), 1u);
    EXPECT_EQ(today.elements.at(11), Counts(4, 4, 0, 0));
    EXPECT_TRUE(counters.Yesterday().elements.empty());
}

TEST_F(DeliveryCountersTest, ThePerMinuteFiguresCoverTheLastHoursOnly)
{
    tDeliveryCounters counters(path());
    // Two received at 23:59 and one at 00:00.
    deliver(counters, 11, {Outcome::Received, Outcome::Received});
    platform::Clock::Advance(60);
    deliver(counters, 11, {Outcome::Received});

    std::vector<int> minutes = counters.ReceivedPerMinute().at(11);
    ASSERT_EQ(minutes.size(), size_t(tDeliveryCounters::kChartMinutes));
    // The last slot is the current minute, and the one before it is the previous minute.
    EXPECT_EQ(minutes.back(), 1);
    EXPECT_EQ(minutes[minutes.size() - 2], 2);

    // The slot a minute used comes round again after the chart's span.
    platform::Clock::Advance(60.0 * (tDeliveryCounters::kChartMinutes - 1));
    // Now kChartMinutes - 1 minutes after 00:00, the chart runs from 00:00 to now. The current
    // minute reuses the 23:59 slot, so its 2 is replaced by the new 1. That leaves 00:00's 1 first
    // and a total of 2.
    deliver(counters, 11, {Outcome::Received});
    minutes = counters.ReceivedPerMinute().at(11);
    EXPECT_EQ(minutes.back(), 1);
    EXPECT_EQ(std::accumulate(minutes.begin(), minutes.end(), 0), 2) << "the newest minute and the one after the first";
}

TEST_F(DeliveryCountersTest, SaversOnSeveralThreadsLoseNoCount)
{
    tDeliveryCounters counters(path());
    std::vector<std::thread> savers;
    // Odd elements 11 and 13 count for 11 and even ones for 12. That gives two threads per element
    // with 500 pairs each, so 1000 of each outcome.
    for (int32_t elementNo : {11, 12, 13, 14})
        savers.emplace_back([&counters, elementNo] {
            for (int i = 0; i < 500; ++i)
                deliver(counters, elementNo % 2 ? 11 : 12, {Outcome::Received, Outcome::Filed});
        });
    for (std::thread& saver : savers)
        saver.join();
    EXPECT_EQ(WithoutTime(counters.Today().elements.at(11)), Counts(1000, 1000, 0, 0));
    EXPECT_EQ(WithoutTime(counters.Today().elements.at(12)), Counts(1000, 1000, 0, 0));
}

} // namespace
