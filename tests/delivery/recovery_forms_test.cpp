/*
 * Drives the two recovery windows with the delivered catalogue. TRecQueryForm gathers the source
 * file and the filter and checks them on confirmation. TRecupForm shows the lines to recover, lets
 * them be edited and runs the recovery. Widgets are reached by object name through child, edit and
 * click. Operator messages land in op->messages, library calls are read back with calls(), and
 * atReload acts on a window from inside the library's Reload entry while a run is in progress.
 * StartRecovery is checked against a running acquisition and against a recovery claim that is
 * already held.
 */
#include "delivery/rec_query_form.h"
#include "delivery/recup_form.h"

#include "platform/acquisition_context.h"

#include "recovery_fixture.h"
#include "support/on_modal.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>

namespace {

// Looks a widget up by object name and type. A missing or wrongly typed widget fails the test but
// still returns nullptr, so callers that dereference it crash instead of going on.
template <typename T = QWidget>
T* child(QObject& form, const char* name)
{
    auto* widget = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QLineEdit* edit(QObject& form, const char* name)
{
    return child<QLineEdit>(form, name);
}

// Skips the click when the button is absent; child has already recorded the failure.
void click(QObject& form, const char* name)
{
    if (auto* button = child<QAbstractButton>(form, name))
        button->click();
}

// The windows speak the delivered catalogue; the discard and backup files are
// named in the scripted library's section.
class RecoveryForms : public RecoveryTest {
protected:
    // Replaces the fixture's echoing catalogue with the delivered one, so titles and button texts
    // are the real ones. The library's section is then written, naming Discard.txt and Backup.txt.
    RecoveryForms()
    {
        QFile::remove(folder.file("Quorvin.Msg"));
        folder.installDelivered("Quorvin.Msg");
        loadWithFiles();
    }
};

// The discard file is the default source. Each radio text must carry the configured file name.
TEST_F(RecoveryForms, ParametersOfferTheLibraryFilesByNameAndNeverEmptyTheBackup)
{
    TRecQueryForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Parametri recupero timbrature"));
    EXPECT_EQ(child<QAbstractButton>(form, "btok")->text(), QStringLiteral("Conferma"));
    auto* discard = child<QRadioButton>(form, "rbScarti");
    EXPECT_TRUE(discard->isChecked());
    EXPECT_TRUE(discard->text().contains(QStringLiteral("Discard.txt"))) << discard->text().toStdString();
    EXPECT_TRUE(child<QRadioButton>(form, "rbbackup")->text().contains(QStringLiteral("Backup.txt")));
    EXPECT_FALSE(child<QCheckBox>(form, "cbUseFilter")->isChecked());

    // For each source: whether the delete box ends up checked and enabled, and whether the file
    // field is enabled. Backup is never emptied, so its box is unchecked and locked; a chosen file
    // is emptied but the box is locked; only the discard file lets the operator choose.
    struct Row {
        const char* source;
        bool cancellaChecked, cancellaEnabled, fileEnabled;
    };
    for (const Row& row : {Row{"rbbackup", false, false, false}, Row{"rbFile", true, false, true},
                           Row{"rbScarti", true, true, false}}) {
        child<QRadioButton>(form, row.source)->setChecked(true);
        auto* cancella = child<QCheckBox>(form, "cbCancella");
        EXPECT_EQ(cancella->isChecked(), row.cancellaChecked) << row.source;
        EXPECT_EQ(cancella->isEnabled(), row.cancellaEnabled) << row.source;
        EXPECT_EQ(edit(form, "eFile")->isEnabled(), row.fileEnabled) << row.source;
    }
}

// The checks run in their order; each stops the confirmation with its text and
// the focus on the faulty field, which each row then puts right.
TEST_F(RecoveryForms, FaultyParametersKeepTheWindowOpenOnTheFaultyField)
{
    // Each row's entries first clear the previous row's faulty field, so only the next check in
    // order can fail. For example, the third row empties eDaId and sets eaId to the largest int32
    // value, which is expected to exceed kMaxNumber.
    struct Row {
        std::vector<std::pair<const char*, const char*>> entries;
        const char* focus;
        QString message;
    };
    // Built from the same catalogue calls, so the expectation follows the delivered texts.
    const QString limits = MsgFormat("OutOfLimits", {0, tRecoveryFilter::kMaxNumber});
    const Row rows[] = {
        {{{"eFile", ""}}, "eFile", Msg("FileError")},
        {{{"eFile", "other.txt"}, {"eDaId", "x"}}, "eDaId", Msg("NotNumeric")},
        {{{"eDaId", ""}, {"eaId", "2147483647"}}, "eaId", limits},
        {{{"eaId", ""}, {"eaTerm", "100"}}, "eaTerm", MsgFormat("OutOfLimits", {0, 99})},
        {{{"eaTerm", ""}, {"edaBadge", "-1"}}, "edaBadge", limits},
        {{{"edaBadge", ""}, {"eACausale", "7x"}}, "eACausale", Msg("NotNumeric")},
        {{{"eACausale", ""}, {"eDaId", "5"}, {"eaId", "4"}}, "eDaId", Msg("IdError")},
        {{{"eaId", "5"}, {"eDaTerm", "3"}, {"eaTerm", "2"}}, "eDaTerm", Msg("TermError")},
        {{{"eaTerm", "3"}, {"edaBadge", "9"}, {"eABadge", "8"}}, "edaBadge", Msg("BadgeError")},
        {{{"eABadge", "9"}, {"eDaData", "31/02/2026"}}, "eDaData", Msg("InvData")},
        {{{"eDaData", "02/01/2026"}, {"eAData", "01/01/2026"}}, "eDaData", Msg("DateError")},
        {{{"eAData", "02/01/2026"}, {"eAOra", "25:00"}}, "eAOra", Msg("InvTime")},
        {{{"edaOra", "10:00"}, {"eAOra", "09:59"}}, "edaOra", Msg("TimeError")},
        {{{"eAOra", "10:00"}, {"eDaCausale", "5"}, {"eACausale", "4"}}, "eDaCausale", Msg("CausError")},
    };
    TRecQueryForm form;
    form.show();
    // The file source enables eFile, whose empty text is the first check to fail.
    child<QRadioButton>(form, "rbFile")->setChecked(true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.focus);
        op->messages.clear();
        for (const auto& [name, text] : row.entries)
            edit(form, name)->setText(QString::fromLatin1(text));
        click(form, "btok");
        EXPECT_EQ(op->messages, QStringList({row.message}));
        // Focus is only tracked for a shown window, hence show() above.
        EXPECT_EQ(form.focusWidget(), edit(form, row.focus));
        EXPECT_TRUE(form.isVisible());
    }
    // No row confirms, so the dialog must still be rejected.
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

// A text badge range compares without regard to case: "B" to "A" and "Z" to
// "A" are reversed, "a" to "B" is not.
TEST_F(RecoveryForms, TextBadgeRangesCompareWithoutCase)
{
    TRecQueryForm form;
    form.show();
    // Unchecking switches the badge fields to text, which compares without regard to case.
    child<QCheckBox>(form, "cbNumerico")->setChecked(false);
    for (const auto& [from, to, accepted] : {std::tuple{"B", "A", false}, std::tuple{"Z", "A", false},
                                             std::tuple{"a", "B", true}}) {
        op->messages.clear();
        edit(form, "edaBadge")->setText(QString::fromLatin1(from));
        edit(form, "eABadge")->setText(QString::fromLatin1(to));
        click(form, "btok");
        EXPECT_EQ(op->messages, accepted ? QStringList() : QStringList({Msg("BadgeError")})) << from << "-" << to;
    }
    // The last pair is accepted, which closes the dialog with Accepted.
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

// Confirmed, the window gives what to recover: the file and whether it is
// emptied, and the filter with the defaults of the fields left empty.
TEST_F(RecoveryForms, ConfirmedParametersGiveTheJobWithTheDefaultsOfEmptyFields)
{
    TRecQueryForm form;
    form.show();
    // With the backup as source, deleteSource must come out false.
    child<QRadioButton>(form, "rbbackup")->setChecked(true);
    child<QCheckBox>(form, "cbUseFilter")->setChecked(true);
    edit(form, "eDaTerm")->setText(QStringLiteral("2"));
    edit(form, "eaTerm")->setText(QStringLiteral("3"));
    edit(form, "eDaData")->setText(QStringLiteral("01/06/2026"));
    edit(form, "edaOra")->setText(QStringLiteral("08:30"));
    click(form, "btok");
    ASSERT_EQ(form.result(), QDialog::Accepted);

    const tRecoveryJob& job = form.Job();
    EXPECT_EQ(job.source, folder.file("Backup.txt"));
    EXPECT_FALSE(job.deleteSource);
    ASSERT_TRUE(job.filter);
    const tRecoveryFilter& f = *job.filter;
    const tRecoveryFilter defaults;
    // Every field left empty must keep the value a default-built tRecoveryFilter holds.
    EXPECT_EQ(std::tie(f.fromId, f.toId, f.fromBadge, f.toBadge, f.fromCause, f.toCause),
              std::tie(defaults.fromId, defaults.toId, defaults.fromBadge, defaults.toBadge, defaults.fromCause,
                       defaults.toCause));
    EXPECT_EQ(f.fromTerm, 2);
    EXPECT_EQ(f.toTerm, 3);
    EXPECT_EQ(f.fromDate, platform::EncodeDate(2026, 6, 1));
    EXPECT_EQ(f.toDate, defaults.toDate);
    // 08:30 is 8 × 60 + 30 = 510 minutes. The empty end time gives 1440, one past 23:59, so the
    // whole last minute is included.
    EXPECT_EQ(f.fromMinutes, 510);
    EXPECT_EQ(f.toMinutes, 1440);
    EXPECT_TRUE(f.numericBadge);
    // The options file was written on confirming.
    EXPECT_TRUE(folder.read("Quorvin.Ini").contains("[Generals]"));
}

// With the filter the window shows only the lines that pass it, each with
// the comment before it; a file whose lines cannot be judged is not shown and
// is recovered as it is.
TEST_F(RecoveryForms, TheWindowShowsTheLinesThatPassOrSaysItCannot)
{
    // Characters 9 to 14 of a built record are its date. Each written line carries element 5 and a
    // record for terminal 01 or 02, preceded by a comment line.
    const QByteArray day = Clocking(1, kToday).mid(8, 6);
    folder.write("Other.txt", "; one\n5,01000123" + day + "080000\n; two\n6,02000456" + day + "080000\n");
    tRecoveryFilter terminal2;
    terminal2.fromTerm = 2;
    {
        // The job is the source, whether it is emptied, and the filter. The inner scope closes the
        // first window before the second one opens.
        TRecupForm form({folder.file("Other.txt"), true, terminal2});
        form.show();
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Recupero timbrature"));
        EXPECT_TRUE(form.Editable());
        // Only terminal 02 passes fromTerm = 2, so only the second line is shown, with the comment
        // before it.
        EXPECT_EQ(child<QPlainTextEdit>(form, "Memo1")->toPlainText(),
                  QStringLiteral("; two\n6,02000456") + QString::fromLatin1(day) + QStringLiteral("080000\n"));
        EXPECT_FALSE(child<QProgressBar>(form, "Gauge1")->isVisible());
        EXPECT_FALSE(child<QWidget>(form, "btStop")->isEnabled());
        EXPECT_TRUE(op->messages.isEmpty());
    }
    // The "no comma" line cannot be parsed. The window must then show nothing, be read-only, and
    // tell the operator the four texts joined by CRLF.
    folder.write("Other.txt", "5,01000123" + day + "080000\nno comma\n");
    TRecupForm form({folder.file("Other.txt"), true, terminal2});
    form.show();
    EXPECT_FALSE(form.Editable());
    EXPECT_TRUE(child<QPlainTextEdit>(form, "Memo1")->toPlainText().isEmpty());
    EXPECT_TRUE(child<QPlainTextEdit>(form, "Memo1")->isReadOnly());
    EXPECT_EQ(op->messages, QStringList({Msg("NonEd1") + QStringLiteral("\r\n") + Msg("NonEd2") + QStringLiteral("\r\n")
                                         + Msg("NonEd3") + QStringLiteral("\r\n") + Msg("NonEd4")}));
}

// An edited line is recovered as edited; stopped after the first line, the
// file gets back the lines not offered, the window shows them and stays open.
TEST_F(RecoveryForms, EditedLinesAreRecoveredAndAStopLeavesTheRestInFileAndWindow)
{
    // Three clockings with badges 1, 2 and 3. The first is edited from element 5 to 7, so its
    // reload must reach the library as element 7.
    const QByteArray first = Clocking(1, kToday), second = Clocking(2, kToday), third = Clocking(3, kToday);
    folder.write("Other.txt", "5," + first + "\n5," + second + "\n5," + third + "\n");
    TRecupForm form({folder.file("Other.txt"), true, std::nullopt});
    form.show();
    auto* memo = child<QPlainTextEdit>(form, "Memo1");
    memo->setPlainText(memo->toPlainText().replace(QStringLiteral("5,") + QString::fromLatin1(first),
                                                   QStringLiteral("7,") + QString::fromLatin1(first)));
    // Runs inside the first Reload. While the run is in progress, cancel must be disabled, the
    // gauge visible, and reject and close ignored; then Stop is pressed.
    atReload(1, [&form] {
        EXPECT_FALSE(child<QWidget>(form, "btAnnulla")->isEnabled());
        EXPECT_TRUE(child<QProgressBar>(form, "Gauge1")->isVisible());
        // The window cannot be closed while the run goes on.
        form.reject();
        form.close();
        EXPECT_TRUE(form.isVisible());
        click(form, "btStop");
    });
    click(form, "btRecupera");
    // The Stop button is disabled when the run ends, so events are pumped until then.
    while (child<QWidget>(form, "btStop")->isEnabled())
        QCoreApplication::processEvents();

    EXPECT_EQ(calls(), QStringLiteral("Start Quorvin;Reload 7 %1 1;").arg(QString::fromLatin1(first)));
    EXPECT_EQ(op->messages, QStringList({MsgFormat("ProcOk", {1})}));
    // Only the first line was offered. The file and the memo must both hold the two remaining
    // lines, and the work file must be gone.
    EXPECT_EQ(folder.read("Other.txt"), "5," + second + "\n5," + third + "\n");
    EXPECT_EQ(memo->toPlainText(), QString::fromLatin1("5," + second + "\n5," + third + "\n"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(child<QWidget>(form, "btAnnulla")->isEnabled());
    EXPECT_FALSE(workFileLeft());
}

// An acquisition context that always reports acquiring and does nothing on EndProgram.
class Acquiring : public tAcquisitionContext {
public:
    bool IsAcquiring() const override { return true; }
    void EndProgram() override {}
};

// Refused while acquisition runs, and nothing at all while another recovery
// runs: no window opens either way.
TEST_F(RecoveryForms, StartIsRefusedWhileAcquiringAndIgnoredWhileAnotherRecoveryRuns)
{
    Acquiring acquiring;
    SetAcquisitionContext(&acquiring);
    StartRecovery();
    // Cleared at once because the context is a local object, which must not outlive this scope
    // while still registered.
    SetAcquisitionContext(nullptr);
    EXPECT_EQ(op->messages, QStringList({Msg("Stop1") + QStringLiteral("\r\n") + Msg("Stop2")}));

    op->messages.clear();
    {
        // Holding the claim makes StartRecovery do nothing at all; the scope then releases it. The
        // trace must still end at "Start Quorvin;", so nothing was reloaded.
        const tRecoveryClaim unattended;
        StartRecovery();
    }
    EXPECT_TRUE(op->messages.isEmpty());
    EXPECT_EQ(calls(), QStringLiteral("Start Quorvin;"));
}

} // namespace
