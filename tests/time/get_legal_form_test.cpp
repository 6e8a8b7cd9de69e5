/*
 * Tests of TGetLegalForm, the window for a pending legal-time change. They cover how it shows the
 * stored change, what its default and arrow buttons do, how OK checks the day and times, how a
 * change is cleared, and how SetLegalCommand runs the window. The LegalForm fixture joins
 * TimeTest, which supplies the options, the scripted operator, the probe terminal and the saved
 * options file, with the FormControls lookups. Every check on a rejected entry expects the options
 * and the options file to be left untouched.
 */
#include "time/get_legal_form.h"

#include "config/formatting.h"
#include "time/time_services.h"
#include "time/up_down_form.h"

#include "form_controls.h"
#include "time_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

using platform::EncodeTime;
using platform::tDateTime;

class LegalForm : public TimeTest, protected FormControls {
protected:
    static void fill(QObject& form, const char* day, const char* time, const char* newTime)
    {
        edit(form, "eDay")->setText(QString::fromLatin1(day));
        edit(form, "eTime")->setText(QString::fromLatin1(time));
        edit(form, "eNew")->setText(QString::fromLatin1(newTime));
    }
    // This is the exact text the operator is expected to record for a refused change: the MsOra1
    // message, CRLF, then the message named by the row.
    static QString twoLines(const char* second)
    {
        return Msg("MsOra1") + QStringLiteral("\r\n") + Msg(QString::fromLatin1(second));
    }
};

TEST_F(LegalForm, ShowsThePendingAndTheLastChange)
{
    Options().LegalDay = At(2026, 10, 25);
    Options().LegalTime = EncodeTime(3, 0, 0);
    Options().LegalNewTime = EncodeTime(2, 0, 0);
    // An old time is set without an old day, so eOldTime shows the time while eOldDay stays empty.
    Options().LegalOldTime = EncodeTime(2, 0, 9);
    TGetLegalForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Impostazione ora legale"));
    EXPECT_EQ(edit(form, "eDay")->text(), QStringLiteral("25/10/2026"));
    EXPECT_EQ(edit(form, "eTime")->text(), QStringLiteral("03:00:00"));
    EXPECT_EQ(edit(form, "eNew")->text(), QStringLiteral("02:00:00"));
    EXPECT_TRUE(edit(form, "eOldDay")->text().isEmpty()) << "no change recorded yet";
    EXPECT_EQ(edit(form, "eOldTime")->text(), QStringLiteral("02:00:09"));
    for (const char* old : {"eOldDay", "eOldTime", "eOldNew"})
        EXPECT_TRUE(edit(form, old)->isReadOnly()) << old;
}

TEST_F(LegalForm, DefaultProposesTheRuleAndArrowsStep)
{
    TGetLegalForm form;
    // The expected values are the change after the fixture's date: on 25/10/2026 the clock goes
    // from 03:00:00 back to 02:00:00.
    click(form, "sbDefault");
    EXPECT_EQ(edit(form, "eDay")->text(), QStringLiteral("25/10/2026"));
    EXPECT_EQ(edit(form, "eTime")->text(), QStringLiteral("03:00:00"));
    EXPECT_EQ(edit(form, "eNew")->text(), QStringLiteral("02:00:00"));

    // The date arrow steps one day. The time arrows step whole minutes and wrap at midnight.
    arrow(form, "sbDate", 1);
    EXPECT_EQ(edit(form, "eDay")->text(), QStringLiteral("26/10/2026"));
    edit(form, "eTime")->setText(QStringLiteral("23:59:00"));
    arrow(form, "sbTime", 1);
    EXPECT_EQ(edit(form, "eTime")->text(), QStringLiteral("00:00:00"));
    edit(form, "eNew")->setText(QStringLiteral("00:00:30"));
    // The seconds are dropped before the step, so 00:00:30 goes down to 00:00 minus one minute,
    // which is 23:59:00 and not 23:59:30.
    arrow(form, "sbNew", -1);
    EXPECT_EQ(edit(form, "eNew")->text(), QStringLiteral("23:59:00"));
}

// One attempt at the three editable fields, and the refusal it should cause.
struct ValidationRow {
    const char* day;
    const char* time;
    const char* newTime;
    const char* error; // second line of the error, nullptr when accepted
};

class LegalValidation : public LegalForm, public ::testing::WithParamInterface<ValidationRow> {};

TEST_P(LegalValidation, TheClockMovesByExactlyOneHourTheWayOfTheSeason)
{
    const ValidationRow& row = GetParam();
    // This is a copy of the options before the window opens, so a refusal can be checked as
    // leaving them exactly as they were.
    const tOptions before = Options();
    TGetLegalForm form;
    // The window is shown so that isVisible and focusWidget mean something after the refusal.
    form.show();
    fill(form, row.day, row.time, row.newTime);
    click(form, "btOk");
    if (row.error) {
        EXPECT_EQ(op->messages, QStringList{twoLines(row.error)});
        EXPECT_TRUE(form.isVisible());
        // After a refusal, focus goes to the new-time field, whichever part of the entry caused
        // it.
        EXPECT_EQ(form.focusWidget(), edit(form, "eNew"));
        EXPECT_EQ(Options(), before);
        EXPECT_TRUE(optionsFile().isEmpty());
    } else {
        EXPECT_TRUE(op->messages.isEmpty()) << op->messages.join(u'|').toStdString();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(FormatDate(Options().LegalDay), QString::fromLatin1(row.day));
        EXPECT_EQ(FormatTime(Options().LegalTime), QString::fromLatin1(row.time));
        EXPECT_EQ(FormatTime(Options().LegalNewTime), QString::fromLatin1(row.newTime));
        // The day is saved in the same dd/mm/yyyy form in which it was typed.
        EXPECT_TRUE(optionsFile().contains(QByteArray("LegalDay=") + row.day));
    }
}

// October moves back an hour, April forward an hour, and half an hour is refused with MsOra2. In
// the last pair, 02:00:59 counts as 02:00, so 03:00:00 is exactly 60 minutes later. From 23:30 to
// 00:30, the change is refused because it does not wrap around midnight.
INSTANTIATE_TEST_SUITE_P(
    Seasons, LegalValidation,
    ::testing::Values(ValidationRow{"05/04/2026", "02:00:00", "03:00:00", nullptr},
                      ValidationRow{"05/04/2026", "02:00:00", "02:30:00", "MsOra2"},
                      ValidationRow{"25/10/2026", "03:00:00", "02:00:00", nullptr},
                      ValidationRow{"25/10/2026", "02:00:00", "03:00:00", "MsOra3"},
                      // May still moves forward, June already back.
                      ValidationRow{"31/05/2026", "02:00:00", "03:00:00", nullptr},
                      ValidationRow{"01/06/2026", "02:00:00", "03:00:00", "MsOra3"},
                      ValidationRow{"01/06/2026", "03:00:00", "02:00:00", nullptr},
                      // Whole minutes count; the change does not wrap round midnight.
                      ValidationRow{"29/03/2026", "02:00:59", "03:00:00", nullptr},
                      ValidationRow{"29/03/2026", "23:30:00", "00:30:00", "MsOra2"}));

TEST_F(LegalForm, UnreadableDayOrTimeIsReportedAndNothingStored)
{
    // A day or time that cannot be read gives a single message, InvData or InvTime, without the
    // two-line MsOra1 form.
    const ValidationRow rows[] = {
        {"32/10/2026", "03:00:00", "02:00:00", "InvData"},
        {"25/10/2026", "3", "02:00:00", "InvTime"},
        {"25/10/2026", "03:00:00", "02:61:00", "InvTime"},
    };
    for (const ValidationRow& row : rows) {
        // The operator keeps its messages across windows, so each row starts from an empty list.
        op->messages.clear();
        TGetLegalForm form;
        form.show();
        fill(form, row.day, row.time, row.newTime);
        click(form, "btOk");
        EXPECT_EQ(op->messages, QStringList{Msg(QString::fromLatin1(row.error))}) << row.day << row.time;
        EXPECT_TRUE(form.isVisible());
    }
    // LegalDay stays at 0 and no options file is written by any of the rows.
    EXPECT_EQ(Options().LegalDay, 0);
    EXPECT_TRUE(optionsFile().isEmpty());
}

TEST_F(LegalForm, AnnullaOrABlankDayClearsThePendingChange)
{
    // The loop runs twice, once clicking sbAnnulla, which shows zero texts, and once leaving the
    // day blank. Both must clear the stored day and times.
    for (bool annulla : {true, false}) {
        Options().LegalDay = At(2026, 10, 25);
        Options().LegalTime = EncodeTime(3, 0, 0);
        Options().LegalNewTime = EncodeTime(2, 0, 0);
        TGetLegalForm form;
        form.show();
        if (annulla) {
            click(form, "sbAnnulla");
            EXPECT_EQ(edit(form, "eDay")->text(), QStringLiteral("00/00/0000"));
            EXPECT_EQ(edit(form, "eNew")->text(), QStringLiteral("00:00:00"));
        } else {
            edit(form, "eDay")->clear();
        }
        click(form, "btOk");
        EXPECT_EQ(form.result(), QDialog::Accepted) << annulla;
        EXPECT_EQ(Options().LegalDay, 0);
        EXPECT_EQ(Options().LegalTime, 0);
        EXPECT_EQ(Options().LegalNewTime, 0);
        const QByteArray file = optionsFile();
        // A day value of 0 is saved as 30/12/1899.
        EXPECT_TRUE(file.contains("LegalDay=30/12/1899")) << file.constData();
        EXPECT_TRUE(file.contains("LegalTime=00:00:00"));
    }
}

TEST_F(LegalForm, CommandAnnouncesOnlyAChangeNotYetDue)
{
    struct Row {
        const char* day;
        const char* time;
        const char* newTime;
        int requests;
    };
    const Row rows[] = {
        {"25/10/2026", "03:00:00", "02:00:00", 1},
        {"14/06/2026", "03:00:00", "02:00:00", 0},
    };
    for (const Row& row : rows) {
        probe->legalRequests = 0;
        TimeSending().lastSendMinute = 0;
        // SetLegalCommand runs the window modally and does not return until it closes. The fill
        // and OK click are therefore queued on a zero timer, which runs inside that modal loop. A
        // failed ASSERT only returns from the lambda.
        QTimer::singleShot(0, [&row] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            fill(*dialog, row.day, row.time, row.newTime);
            dialog->findChild<QPushButton*>(QStringLiteral("btOk"))->click();
        });
        SetLegalCommand();
        // 25/10/2026 is after the fixture's date and is announced once. 14/06/2026 is already
        // past, so no request is made.
        EXPECT_EQ(probe->legalRequests, row.requests) << row.day;
        // 600 is 10:00 counted in minutes. It is set for both rows, whether or not a request was
        // made.
        EXPECT_EQ(TimeSending().lastSendMinute, 600);
    }
}

} // namespace
