/*
 * Checks how a line decides it is stalled: the limit in seconds taken from the StallTime option
 * and the line's interval, and the logging of one stall and one recovery while a frozen clock is
 * advanced by hand and CheckStalled is called.
 */
#include "engine/engine_fixture.h"

#include "platform/clock.h"

namespace {

class StalledLine : public EngineTest {
protected:
    // Tests freeze the clock, so the fixture gives later tests the system time back.
    ~StalledLine() override { platform::Clock::UseSystemTime(); }

    int logged(const char* key)
    {
        // Keeps the message text before its first '%', so placeholders filled in by the event do
        // not stop the match.
        const QString text = Msg(QString::fromLatin1(key)).section(u'%', 0, 0);
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                               [&](const QString& event) { return event.contains(text); }));
    }
};

} // namespace

TEST_F(StalledLine, TheLimitIsTheOptionElseTenIntervalsAndAtLeastAMinute)
{
    struct Case {
        int option;
        int intervalMs;
        int seconds;
    };
    // No option with a 100 ms interval gives ten intervals of 1 second, raised to the 60-second
    // minimum; a 10000 ms interval gives 100; an option of 5 is used as it stands.
    const Case cases[] = {{0, 100, 60}, {0, 10000, 100}, {5, 10000, 5}};
    tSerialLine* line = AddLine(1, 0, {1});
    for (const Case& c : cases) {
        Options().StallTime = c.option;
        line->fInterval = c.intervalMs;
        EXPECT_EQ(line->StallLimitSeconds(), c.seconds) << c.option << ' ' << c.intervalMs;
    }
}

TEST_F(StalledLine, AStartedLineWithoutRepliesIsLoggedOnceAndItsRecoveryOnce)
{
    platform::Clock::Freeze(platform::EncodeDate(2026, 3, 9));
    tSerialLine* line = AddLine(1, 0, {1});
    line->fInterval = 100;
    const auto after = [&](double seconds) {
        platform::Clock::Advance(seconds);
        line->CheckStalled(platform::Clock::Now());
        return line->Stalled();
    };
    EXPECT_FALSE(after(600)) << "a stopped line never stalls";

    NetRoot()->Start();
    // Exactly 60 seconds is not yet a stall; one more second is.
    EXPECT_FALSE(after(60)) << "at the limit";
    EXPECT_TRUE(after(1));
    EXPECT_TRUE(after(600));
    // Ten more minutes of stall add no second log line.
    EXPECT_EQ(logged("LineStalled"), 1);

    // Any reply shows the line carries bytes again.
    line->SendAndWait("P1", 400, Ends("z"));
    Port(line).Arrive("z");
    // A reply counts from its own time, so the line is not stalled at once nor 30 seconds later.
    EXPECT_FALSE(after(0));
    EXPECT_FALSE(after(30));
    EXPECT_EQ(logged("LineRecovered"), 1);
    EXPECT_EQ(logged("LineStalled"), 1);

    // Another 61 seconds without a reply stalls the line again.
    EXPECT_TRUE(after(61));
    NetRoot()->Stop();
    Tick(10);
    EXPECT_FALSE(after(600)) << "stopping ends the stall";
    // Stop ends the stall without logging a recovery.
    EXPECT_EQ(logged("LineRecovered"), 1) << "without a recovery";
}
