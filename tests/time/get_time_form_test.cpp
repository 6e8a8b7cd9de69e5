/*
 * Tests of TGetTimeForm, the window that sets the PC's date and time and the automatic-sending
 * mode. The window follows the fixture's frozen clock, which starts at 15/06/2026 10:00:00, until
 * the time is touched. On OK it checks the fields, asks the operator to confirm a time far from
 * the clock, sets the PC clock through the fixture's setter and stores the options.
 * pcClockSettings records each setting, and Clock::Advance or Freeze stand in for time passing.
 */
#include "time/get_time_form.h"

#include "config/formatting.h"
#include "time/time_services.h"
#include "time/up_down_form.h"

#include "form_controls.h"
#include "time_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

using platform::tDateTime;

class TimeForm : public TimeTest, protected FormControls {
protected:
    static QRadioButton* entry(QObject& form, int index)
    {
        // The radio buttons of rgWhen are taken in child order. Index 0 is no automatic sending,
        // which maps to Modality 0.
        return child<QGroupBox>(form, "rgWhen")->findChildren<QRadioButton*>().at(index);
    }
    // Invoking timeout directly runs one timer step at once, with no real waiting.
    static void tick(QObject& form) { QMetaObject::invokeMethod(child<QTimer>(form, "Timer1"), "timeout"); }
};

TEST_F(TimeForm, ShowsTheOptionsTranslatedAndTheRunningClock)
{
    Options().Modality = 1;
    Options().TimeLimit = 480;
    Options().SendAtStart = true;
    Options().SendNow = false;
    TGetTimeForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Data e ora"));
    EXPECT_EQ(entry(form, 0)->text(), QStringLiteral("Nessun invio automatico"));
    EXPECT_TRUE(entry(form, 1)->isChecked());
    // TimeLimit is in minutes: 480 shows as 08:00.
    EXPECT_EQ(edit(form, "eTimeLimit")->text(), QStringLiteral("08:00"));
    EXPECT_TRUE(edit(form, "eTimeLimit")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(form, "cbSendAtStart")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(form, "cbSendNow")->isChecked());

    form.show();
    // The date and time fields show the frozen clock once the window is shown.
    EXPECT_EQ(edit(form, "eData")->text(), QStringLiteral("15/06/2026"));
    EXPECT_EQ(edit(form, "eOra")->text(), QStringLiteral("10:00:00"));
    EXPECT_TRUE(form.FollowsClock());
    platform::Clock::Advance(5);
    tick(form);
    EXPECT_EQ(edit(form, "eOra")->text(), QStringLiteral("10:00:05"));

    entry(form, 0)->click();
    EXPECT_FALSE(edit(form, "eTimeLimit")->isEnabled());
    entry(form, 2)->click();
    EXPECT_TRUE(edit(form, "eTimeLimit")->isEnabled());
}

TEST_F(TimeForm, ModeNoneLeavesTheIntervalEmptyAndDisabled)
{
    Options().Modality = 0;
    Options().TimeLimit = 60;
    TGetTimeForm form;
    EXPECT_TRUE(entry(form, 0)->isChecked());
    // With Modality 0, the interval field keeps only its separator, and the stored 60 is not
    // shown.
    EXPECT_EQ(edit(form, "eTimeLimit")->text(), QStringLiteral(":"));
    EXPECT_FALSE(edit(form, "eTimeLimit")->isEnabled());
}

TEST_F(TimeForm, TouchingTheTimeStopsFollowingTheClockUntilSpeedButton1)
{
    TGetTimeForm form;
    form.show();
    // A click in the time field stops the window following the clock. SpeedButton1 turns following
    // back on, and an arrow stops it again.
    QTest::mouseClick(edit(form, "eOra"), Qt::LeftButton);
    EXPECT_FALSE(form.FollowsClock());
    click(form, "SpeedButton1");
    EXPECT_TRUE(form.FollowsClock());
    arrow(form, "sbOra", 1);
    EXPECT_FALSE(form.FollowsClock());
    EXPECT_EQ(edit(form, "eOra")->text(), QStringLiteral("10:01:00"));

    platform::Clock::Advance(90);
    click(form, "SpeedButton1");
    // SpeedButton1 reloads the clock as it is now: 10:00:00 plus 90 seconds is 10:01:30.
    EXPECT_EQ(edit(form, "eOra")->text(), QStringLiteral("10:01:30"));
}

TEST_F(TimeForm, ArrowsStepDaysAndMinutesWithWrap)
{
    TGetTimeForm form;
    form.show();
    struct Row {
        const char* field;
        const char* arrowName;
        const char* before;
        int step;
        const char* after;
    };
    // Time steps drop the seconds first: 12:34:56 goes up to 12:35:00, and 23:59:30 goes up to
    // 00:00:00. Date steps cross the year end and reach 29/02 in the leap year 2028.
    const Row rows[] = {
        {"eOra", "sbOra", "23:59:30", 1, "00:00:00"},
        {"eOra", "sbOra", "00:00:10", -1, "23:59:00"},
        {"eOra", "sbOra", "12:34:56", 1, "12:35:00"},
        {"eData", "sbData", "31/12/2026", 1, "01/01/2027"},
        {"eData", "sbData", "01/03/2028", -1, "29/02/2028"},
    };
    for (const Row& row : rows) {
        edit(form, row.field)->setText(QString::fromLatin1(row.before));
        arrow(form, row.arrowName, row.step);
        EXPECT_EQ(edit(form, row.field)->text(), QString::fromLatin1(row.after)) << row.before;
    }
    edit(form, "eData")->setText(QStringLiteral("32/01/2026"));
    arrow(form, "sbData", 1);
    // An arrow on a date that cannot be read reports InvData instead of stepping.
    EXPECT_EQ(op->messages, QStringList{Msg("InvData")});
}

TEST_F(TimeForm, UnreadableInputKeepsTheDialogOpenAndStoresNothing)
{
    Options().Modality = 1;
    Options().TimeLimit = 480;
    const tOptions before = Options();
    struct Row {
        const char* date;
        const char* time;
        const char* limit;
        const char* key;
        const char* focus;
    };
    // The rows are an impossible date, 25 hours, an interval of 24:00 and an empty interval. The
    // last two are checked because Modality 1 keeps the interval enabled. Each refusal puts the
    // focus on its own field.
    const Row rows[] = {
        {"31/02/2026", "10:00:00", "08:00", "InvData", "eData"},
        {"15/06/2026", "25:00:00", "08:00", "InvTime", "eOra"},
        {"15/06/2026", "10:00:00", "24:00", "InvTime", "eTimeLimit"},
        {"15/06/2026", "10:00:00", "", "InvTime", "eTimeLimit"},
    };
    for (const Row& row : rows) {
        op->messages.clear();
        TGetTimeForm form;
        form.show();
        // Touching the time field first makes the typed time a chosen one, not the clock's.
        QTest::mouseClick(edit(form, "eOra"), Qt::LeftButton);
        edit(form, "eData")->setText(QString::fromLatin1(row.date));
        edit(form, "eOra")->setText(QString::fromLatin1(row.time));
        edit(form, "eTimeLimit")->setText(QString::fromLatin1(row.limit));
        click(form, "btOk");
        EXPECT_EQ(op->messages, QStringList{Msg(QString::fromLatin1(row.key))}) << row.date << row.time << row.limit;
        EXPECT_EQ(form.focusWidget(), edit(form, row.focus));
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.result(), QDialog::Rejected);
    }
    EXPECT_EQ(Options(), before);
    // No row may have reached the PC clock setter.
    EXPECT_TRUE(pcClockSettings.empty());
    EXPECT_TRUE(optionsFile().isEmpty());
}

TEST_F(TimeForm, AChosenTimeFarFromTheClockNeedsConfirming)
{
    TGetTimeForm form;
    form.show();
    QTest::mouseClick(edit(form, "eOra"), Qt::LeftButton);
    edit(form, "eOra")->setText(QStringLiteral("12:30:00"));
    click(form, "cbSendAtStart");

    // The operator refuses the question about 12:30, two and a half hours from the clock. The
    // window stays open, the clock is not set, and the SendAtStart tick is not stored.
    op->answers = {false};
    click(form, "btOk");
    EXPECT_EQ(op->questions.size(), 1);
    EXPECT_TRUE(op->questions.value(0).endsWith(Msg("InvDiff")));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(pcClockSettings.empty());
    EXPECT_FALSE(Options().SendAtStart);

    // Confirmed, the PC clock gets the chosen time on the shown date, and SendAtStart is stored
    // and saved.
    op->answers = {true};
    click(form, "btOk");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(platform::Clock::Now(), At(2026, 6, 15, 12, 30, 0));
    EXPECT_TRUE(Options().SendAtStart);
    EXPECT_TRUE(optionsFile().contains("SendAtStart=1"));
}

// Ten minutes exactly is still close enough.
TEST_F(TimeForm, ATimeWithinTenMinutesIsSetWithoutAQuestionWithTheSendingMode)
{
    TGetTimeForm form;
    form.show();
    // Ten down-arrows take 10:00 to 09:50, exactly ten minutes off, which needs no question. The
    // first arrow also stops the window following the clock.
    for (int i = 0; i < 10; ++i)
        arrow(form, "sbOra", -1);
    entry(form, 2)->click();
    // 01:30 is stored as 90 minutes.
    edit(form, "eTimeLimit")->setText(QStringLiteral("01:30"));
    click(form, "btOk");
    EXPECT_TRUE(op->questions.isEmpty());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(platform::Clock::Now(), At(2026, 6, 15, 9, 50, 0));
    EXPECT_EQ(Options().Modality, 2);
    EXPECT_EQ(Options().TimeLimit, 90);
    EXPECT_TRUE(optionsFile().contains("TimeLimit=90"));
}

TEST_F(TimeForm, FollowingTheClockOnlyTheDateIsSetWithoutAQuestion)
{
    Options().Modality = 2;
    Options().TimeLimit = 30;
    TGetTimeForm form;
    form.show();
    edit(form, "eData")->setText(QStringLiteral("20/07/2027"));
    // The time still follows the clock, so OK takes the clock as it is at that moment: 10:00:42 on
    // the chosen date.
    platform::Clock::Advance(42);
    entry(form, 0)->click();
    click(form, "btOk");
    EXPECT_TRUE(op->questions.isEmpty());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    ASSERT_EQ(pcClockSettings.size(), 1u);
    EXPECT_EQ(platform::Clock::Now(), At(2027, 7, 20, 10, 0, 42));
    EXPECT_EQ(Options().Modality, 0);
    // Choosing no automatic sending also resets TimeLimit to 0.
    EXPECT_EQ(Options().TimeLimit, 0);
}

// Left open across midnight, the dialog must not put the PC back a day.
TEST_F(TimeForm, TheDateFollowsTheClockPastMidnightUnlessChosen)
{
    platform::Clock::Freeze(At(2026, 12, 31, 23, 59, 59));
    TGetTimeForm form;
    form.show();
    platform::Clock::Advance(2);
    tick(form);
    // While the window follows the clock, the timer rolls the date over with the time. OK then
    // sets 01/01/2027 00:00:01 and not 31/12/2026.
    EXPECT_EQ(edit(form, "eData")->text(), QStringLiteral("01/01/2027"));
    click(form, "btOk");
    EXPECT_EQ(platform::Clock::Now(), At(2027, 1, 1, 0, 0, 1));

    platform::Clock::Freeze(At(2026, 12, 31, 23, 59, 59));
    TGetTimeForm chosen;
    chosen.show();
    edit(chosen, "eData")->setText(QStringLiteral("30/12/2026"));
    platform::Clock::Advance(2);
    tick(chosen);
    // A date typed by the operator is not overwritten by the timer.
    EXPECT_EQ(edit(chosen, "eData")->text(), QStringLiteral("30/12/2026"));
}

TEST_F(TimeForm, CommandRunsTheDialogModallyAndRequestsTheSend)
{
    for (const char* button : {"btOk", "btCancel"}) {
        probe->timeRequests = 0;
        TimeSending().lastSendMinute = 0;
        // The window is driven from inside SetTimeCommand's modal loop. The button name is
        // captured by value because each lambda runs before the loop continues.
        QTimer::singleShot(0, [button] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        });
        SetTimeCommand();
        // Only OK requests a time send. lastSendMinute is 600 after either button.
        EXPECT_EQ(probe->timeRequests, qstrcmp(button, "btOk") == 0 ? 1 : 0) << button;
        EXPECT_EQ(TimeSending().lastSendMinute, 600);
    }
}

} // namespace
