/*
 * Tests the time services against the fixture's frozen clock. They cover the default rule for the
 * next clock change and how the change times are read from the options file. They cover the change
 * that TimeTick records at its minute, and the time-sending modes chosen by Modality and
 * TimeLimit. They also cover setting the PC date and time, and the requests made when the time and
 * change dialogs end. Each moment is reached by freezing the clock and calling TimeTick, and
 * sending is observed through the probe terminal's counters and TimeSending().
 */
#include "time/time_services.h"

#include "config/formatting.h"

#include "time_fixture.h"

namespace {

using platform::EncodeTime;
using platform::tDateTime;

// today is the frozen now. day is the expected change Sunday, with the hours before and after the
// change.
struct DefaultRuleRow {
    tDateTime today;
    tDateTime day;
    int changeHour;
    int newHour;
};

class DefaultRule : public TimeTest, public ::testing::WithParamInterface<DefaultRuleRow> {};

// January to March give the last Sunday of March at 2→3, April to October give the last Sunday of
// October at 3→2, and November and December give next year's March.
TEST_P(DefaultRule, NextChangeFollowsFromTodaysMonth)
{
    const DefaultRuleRow& row = GetParam();
    platform::Clock::Freeze(row.today);
    const tDateTime day = DefaultLegalDay();
    EXPECT_EQ(FormatDate(day), FormatDate(row.day));
    EXPECT_EQ(platform::DayOfWeek(day), 7);
    EXPECT_EQ(DefaultLegalTime(day), EncodeTime(row.changeHour, 0, 0));
    EXPECT_EQ(DefaultLegalNewTime(day), EncodeTime(row.newHour, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Months, DefaultRule,
    ::testing::Values(DefaultRuleRow{At(2026, 1, 15), At(2026, 3, 29), 2, 3},
                      DefaultRuleRow{At(2026, 6, 15), At(2026, 10, 25), 3, 2},
                      DefaultRuleRow{At(2026, 11, 15), At(2027, 3, 28), 2, 3},
                      // Late in the month the rule gives a day already past.
                      DefaultRuleRow{At(2026, 3, 31, 23, 59), At(2026, 3, 29), 2, 3},
                      DefaultRuleRow{At(2026, 4, 1), At(2026, 10, 25), 3, 2},
                      DefaultRuleRow{At(2026, 10, 31), At(2026, 10, 25), 3, 2},
                      DefaultRuleRow{At(2026, 12, 31), At(2027, 3, 28), 2, 3},
                      // The 31st itself when it is a Sunday.
                      DefaultRuleRow{At(2024, 2, 10), At(2024, 3, 31), 2, 3}));

// A file without the change times takes them from the rule; a time that is
// there but unreadable is midnight, not the rule.
TEST_F(TimeTest, OptionsFileChangeTimesMissingTakeTheRuleUnreadableAreMidnight)
{
    struct Row {
        const char* section;
        tDateTime day;
        tDateTime time;
        tDateTime newTime;
    };
    // An empty value counts as missing and takes the rule. "tre" is unreadable and becomes 0,
    // while "02:00" still reads as 2:00. An impossible day such as 31/02 leaves LegalDay at 0, so
    // the rule's new time for day 0 applies.
    const Row rows[] = {
        {"LegalDay=29/03/2026\r\n", At(2026, 3, 29), EncodeTime(2, 0, 0), EncodeTime(3, 0, 0)},
        {"LegalDay=25/10/2026\r\n", At(2026, 10, 25), EncodeTime(3, 0, 0), EncodeTime(2, 0, 0)},
        {"LegalDay=25/10/2026\r\nLegalTime=\r\nLegalNewTime=\r\n", At(2026, 10, 25), EncodeTime(3, 0, 0),
         EncodeTime(2, 0, 0)},
        {"LegalDay=25/10/2026\r\nLegalTime=tre\r\nLegalNewTime=02:00\r\n", At(2026, 10, 25), 0, EncodeTime(2, 0, 0)},
        {"LegalDay=31/02/2026\r\nLegalTime=01:30:00\r\n", 0, EncodeTime(1, 30, 0), DefaultLegalNewTime(0)},
        {"", 0, DefaultLegalTime(0), DefaultLegalNewTime(0)},
    };
    for (const Row& row : rows) {
        folder.write(QStringLiteral("Quorvin.Ini"), QByteArray("[TimeSection]\r\n") + row.section);
        // Options are reinitialised for each row so no value from an earlier row survives.
        InitOptions();
        ReadOptions();
        SCOPED_TRACE(row.section);
        EXPECT_EQ(Options().LegalDay, row.day);
        EXPECT_EQ(Options().LegalTime, row.time);
        EXPECT_EQ(Options().LegalNewTime, row.newTime);
    }
}

TEST_F(TimeTest, ChangeIsDueFromItsDayOn)
{
    Options().LegalDay = At(2026, 10, 25);
    // A change is due from midnight of its day onward, however late; LegalDay 0 means none is
    // pending.
    const std::pair<tDateTime, bool> rows[] = {
        {At(2026, 10, 24, 23, 59, 59), false},
        {At(2026, 10, 25), true},
        {At(2027, 1, 1), true},
    };
    for (const auto& [now, due] : rows) {
        platform::Clock::Freeze(now);
        EXPECT_EQ(LegalChangeDue(), due) << FormatDate(now).toStdString();
    }
    Options().LegalDay = 0;
    EXPECT_FALSE(LegalChangeDue());
}

class LegalChange : public TimeTest {
protected:
    void SetUp() override
    {
        TimeTest::SetUp();
        // A pending autumn change from 03:00 back to 02:00 on 25 October 2026.
        Options().LegalDay = At(2026, 10, 25);
        Options().LegalTime = EncodeTime(3, 0, 0);
        Options().LegalNewTime = EncodeTime(2, 0, 0);
    }
};

TEST_F(LegalChange, RecordedAtTheChangeMinuteWithTheCurrentSeconds)
{
    platform::Clock::Freeze(At(2026, 10, 25, 2, 59, 59));
    TimeTick();
    EXPECT_EQ(Options().LegalDay, At(2026, 10, 25));

    // At 03:00:17 the change is recorded. The 17 seconds are carried into both old times, and
    // LegalDay is cleared to 0.
    platform::Clock::Freeze(At(2026, 10, 25, 3, 0, 17));
    TimeTick();
    const tOptions& o = Options();
    EXPECT_EQ(o.LegalDay, 0);
    EXPECT_EQ(o.LegalOldDay, At(2026, 10, 25));
    EXPECT_EQ(FormatTime(o.LegalOldTime), QStringLiteral("03:00:17"));
    EXPECT_EQ(FormatTime(o.LegalOldNewTime), QStringLiteral("02:00:17"));
    EXPECT_EQ(o.LegalTime, EncodeTime(3, 0, 0));
    EXPECT_EQ(o.LegalNewTime, EncodeTime(2, 0, 0));
    // 180 is minute 3 × 60, the change minute.
    EXPECT_EQ(TimeSending().lastSendMinute, 180);
    // The terminals knew in advance and the PC clock is the system's business.
    EXPECT_EQ(probe->timeRequests + probe->legalRequests, 0);
    EXPECT_TRUE(pcClockSettings.empty());

    const QByteArray file = optionsFile();
    // A LegalDay of 0 is written as 30/12/1899, the date of day zero.
    EXPECT_TRUE(file.contains("LegalDay=30/12/1899")) << file.constData();
    EXPECT_TRUE(file.contains("LegalOldDay=25/10/2026"));
    EXPECT_TRUE(file.contains("LegalOldNewTime=02:00:17"));

    // Nothing more is pending: the next ticks of the minute change nothing.
    platform::Clock::Advance(1);
    // One second later, within the same minute, the recorded times are left as they were.
    TimeTick();
    EXPECT_EQ(FormatTime(Options().LegalOldTime), QStringLiteral("03:00:17"));
}

TEST_F(LegalChange, MissedWhileNotRunningIsRecordedAtTheNextChangeMinute)
{
    platform::Clock::Freeze(At(2026, 10, 24, 3, 0, 0));
    TimeTick();
    EXPECT_NE(Options().LegalDay, 0) << "not before its day";

    platform::Clock::Freeze(At(2026, 10, 27, 9, 0, 0));
    TimeTick();
    EXPECT_NE(Options().LegalDay, 0) << "only at the change minute";

    // A later day at the change minute records it. LegalOldDay keeps the scheduled day, not the
    // day it was recorded.
    platform::Clock::Freeze(At(2026, 10, 28, 3, 0, 5));
    TimeTick();
    EXPECT_EQ(Options().LegalDay, 0);
    EXPECT_EQ(Options().LegalOldDay, At(2026, 10, 25));
}

// The change moves the last-send minute before the sending check runs.
TEST_F(LegalChange, ChangeMinuteCountsAsASendPointForModeTwo)
{
    Options().Modality = 2;
    Options().TimeLimit = 60;
    TimeSending().lastSendMinute = 0;
    // Sixty minutes after lastSendMinute 0 the minute-180 tick would be due, but the change sets
    // lastSendMinute to 180 first, so nothing is sent.
    platform::Clock::Freeze(At(2026, 10, 25, 3, 0, 0));
    TimeTick();
    EXPECT_EQ(Options().LegalDay, 0);
    EXPECT_EQ(probe->timeRequests, 0);
}

TEST_F(TimeTest, ModeOneSendsOncePerDayAtItsMinute)
{
    // TimeLimit 480 is 08:00 as minute of day.
    Options().Modality = 1;
    Options().TimeLimit = 480;
    // The main window starts with the minute marked, so a start at 08:00 does not send.
    platform::Clock::Freeze(At(2026, 6, 15, 8, 0, 30));
    TimeTick();
    EXPECT_EQ(probe->timeRequests, 0);

    platform::Clock::Freeze(At(2026, 6, 16, 7, 59, 59));
    TimeTick();
    EXPECT_EQ(probe->timeRequests, 0);
    // All sixty ticks of 08:00 on the next day yield one send.
    for (int second = 0; second < 60; ++second) {
        platform::Clock::Freeze(At(2026, 6, 16, 8, 0, second));
        TimeTick();
    }
    EXPECT_EQ(probe->timeRequests, 1);
    EXPECT_TRUE(probe->fSendTime);
    platform::Clock::Freeze(At(2026, 6, 16, 8, 1, 0));
    TimeTick();
    EXPECT_EQ(probe->timeRequests, 1);

    platform::Clock::Freeze(At(2026, 6, 17, 8, 0, 0));
    TimeTick();
    EXPECT_EQ(probe->timeRequests, 2);
}

TEST_F(TimeTest, ModeTwoCountsTheIntervalAcrossMidnight)
{
    // The last send was at 23:30. At 00:29:59 only 59 minutes have passed, and at 00:30 the sixty
    // are complete across midnight.
    Options().Modality = 2;
    Options().TimeLimit = 60;
    TimeSending().lastSendMinute = 23 * 60 + 30;
    for (const tDateTime now : {At(2026, 6, 15, 23, 59, 59), At(2026, 6, 16, 0, 0, 0), At(2026, 6, 16, 0, 29, 59)}) {
        platform::Clock::Freeze(now);
        TimeTick();
    }
    EXPECT_EQ(probe->timeRequests, 0);
    platform::Clock::Freeze(At(2026, 6, 16, 0, 30, 0));
    TimeTick();
    EXPECT_EQ(probe->timeRequests, 1);
    EXPECT_EQ(TimeSending().lastSendMinute, 30);
    // A second tick in the same minute does not send again.
    TimeTick();
    EXPECT_EQ(probe->timeRequests, 1);
}

TEST_F(TimeTest, ModeTwoWithNoIntervalSendsAtEveryTickModeZeroNever)
{
    // With TimeLimit 0, every tick sends, even one second apart.
    Options().Modality = 2;
    Options().TimeLimit = 0;
    for (int tick = 0; tick < 3; ++tick) {
        TimeTick();
        platform::Clock::Advance(1);
    }
    EXPECT_EQ(probe->timeRequests, 3);

    Options().Modality = 0;
    TimeSending().lastSendMinute = 0;
    TimeSending().sentThisMinute = false;
    // Even with the flags reset and TimeLimit set to the current minute, mode 0 does not send.
    Options().TimeLimit = MinuteOfDay(platform::Clock::Now());
    TimeTick();
    EXPECT_EQ(probe->timeRequests, 3);
}

TEST_F(TimeTest, PcDateKeepsTheTimeOfDayAndPcTimeKeepsTheDate)
{
    platform::Clock::Freeze(At(2026, 6, 15, 10, 20, 30));
    // SetPcDate keeps 10:20:30, and SetPcTime then keeps 31 December.
    SetPcDate(2026, 12, 31);
    EXPECT_EQ(platform::Clock::Now(), At(2026, 12, 31, 10, 20, 30));
    SetPcTime(23, 5, 7, 0);
    EXPECT_EQ(platform::Clock::Now(), At(2026, 12, 31, 23, 5, 7));
    ASSERT_EQ(pcClockSettings.size(), 2u);

    // An impossible date and hour 24 are rejected before the setter is called.
    SetPcDate(2026, 2, 30);
    SetPcTime(24, 0, 0, 0);
    EXPECT_EQ(pcClockSettings.size(), 2u) << "no such date or time: the clock is left alone";
}

TEST_F(TimeTest, TimeCommandEndSendsWhenConfirmedWithSendNowAndAlwaysMovesTheLastSendMinute)
{
    struct Row {
        bool confirmed;
        bool sendNow;
        int requests;
    };
    // Only a confirmed dialog with SendNow sends. Every row moves lastSendMinute to 600, the
    // fixture's 10:00.
    const Row rows[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const Row& row : rows) {
        probe->timeRequests = 0;
        TimeSending().lastSendMinute = 0;
        Options().SendNow = row.sendNow;
        AfterTimeDialog(row.confirmed);
        EXPECT_EQ(probe->timeRequests, row.requests) << row.confirmed << row.sendNow;
        EXPECT_EQ(TimeSending().lastSendMinute, 600);
    }
}

TEST_F(TimeTest, LegalRequestOnlyForAPendingChangeNotYetDue)
{
    struct Row {
        bool confirmed;
        tDateTime legalDay;
        int requests;
    };
    // A request goes out only for a confirmed dialog with a change after today, 15 June 2026. A
    // change dated today counts as already due.
    const Row rows[] = {
        {true, At(2026, 10, 25), 1},
        {true, 0, 0},
        {true, At(2026, 6, 15), 0},
        {false, At(2026, 10, 25), 0},
    };
    for (const Row& row : rows) {
        probe->legalRequests = 0;
        TimeSending().lastSendMinute = 0;
        Options().LegalDay = row.legalDay;
        AfterLegalDialog(row.confirmed);
        EXPECT_EQ(probe->legalRequests, row.requests) << row.confirmed << FormatDate(row.legalDay).toStdString();
        EXPECT_EQ(TimeSending().lastSendMinute, 600);

        probe->legalRequests = 0;
        // At startup the confirmation plays no part: any pending change later than today is
        // announced.
        StartupLegalRequest();
        EXPECT_EQ(probe->legalRequests, row.legalDay != 0 && row.legalDay > At(2026, 6, 15) ? 1 : 0);
    }
}

} // namespace
