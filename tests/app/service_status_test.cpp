#include "app/service_status.h"

#include <gtest/gtest.h>

// The tree's counters start again from zero at each start of acquisition;
// today's count goes on, and starts again from zero at midnight.
TEST(ClockingsToday, CountsWhatTheTreeFiledSinceMidnight)
{
    struct Step {
        int64_t treeCount;
        double day;
        int64_t today;
    };
    const Step steps[] = {
        {4, 100.2, 0}, // what was filed before the monitor knew
        {9, 100.4, 5},
        {2, 100.5, 7}, // acquisition started again
        {3, 100.9, 8},
        {6, 101.0, 0}, // midnight
        {8, 101.1, 2},
    };
    tClockingsToday today;
    for (const Step& step : steps)
        EXPECT_EQ(today.Update(step.treeCount, step.day), step.today) << step.day;
}
