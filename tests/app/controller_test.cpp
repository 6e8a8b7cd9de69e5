/*
 * Exercises the acquisition controller and its main window together. Before each test,
 * ControllerTest loads the message catalogue and options, clears the command-line switches,
 * installs the reference interface library and sets an empty net root. After each test it frees
 * them again. Tests either call tController directly (Create, StartAcquisition, SecondTick,
 * ExternalStop, AcquisitionStopped) or trigger TQuorvinForm actions found by object name. They
 * then check the acquisition state, which controls are visible or enabled, the files left in the
 * temporary program folder, and the questions and messages the scripted operator collected.
 * HeldLine lets a test hold the controller in Stopping until the test calls ReportStopped.
 * DiagnosticRecord checks how clocking records turn into diagnostic flags.
 */
#include "app/command_line.h"
#include "app/controller.h"
#include "app/log_form.h"
#include "app/quorvin_form.h"
#include "config/messages.h"
#include "config/options.h"
#include "delivery/diagnostic_record.h"
#include "delivery/interface_library.h"
#include "log/fatal_stop.h"
#include "model/net.h"
#include "platform/clock.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QAction>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A line that keeps the installation in Stopping until the test lets it report.
class HeldLine : public tElement {
public:
    // Start and Stop only set flags, so nothing tells the parent the line has stopped until
    // ReportStopped forwards ChildStopped by hand.
    HeldLine(tElement* parent, int32_t id) : tElement(parent, id, QStringLiteral("held"), QStringLiteral("LINE")) {}
    bool IsLine() const override { return true; }
    void Start() override { started = true; }
    void Stop() override { stopRequested = true; }
    // fParent is the net root when the line was added through addHeldLine.
    void ReportStopped() { fParent->ChildStopped(); }
    bool started = false;
    bool stopRequested = false;
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The catalogue and options come first because the interface library and every window read
        // them. An ASSERT failure in SetUp ends the test before its body runs.
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitOptions();
        ReadOptions();
        // Switches() is global state that tests change, so it is reset here and again in TearDown
        // to keep one test's switches out of the next.
        Switches() = CommandLineSwitches{};
        // The reference library, as every installation has one.
        folder.installDelivered("Quor000.so");
        ASSERT_TRUE(LoadInterfaceLibrary());
        // The root has id 0, no name and no children. Tests that need a line add one with
        // addHeldLine.
        SetNetRoot(std::make_unique<tNet>(nullptr, 0, QString()));
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the tree first, then the library, switches
        // and options.
        FreeNetRoot();
        FreeInterfaceLibrary();
        Switches() = CommandLineSwitches{};
        FreeOptions();
    }

    // The returned reference stays valid after the move because the root takes ownership of the
    // same object. It lives until FreeNetRoot in TearDown.
    HeldLine& addHeldLine()
    {
        auto line = std::make_unique<HeldLine>(NetRoot(), 1);
        HeldLine& ref = *line;
        NetRoot()->AddChild(std::move(line));
        return ref;
    }

    TempProgramFolder folder;
    // op supplies the answers to questions and records every question and message shown. folder is
    // the program folder where the options, summary and log files are written.
    ScopedScriptedOperator op;
};

QAction* control(TQuorvinForm& form, const char* name)
{
    // Actions are looked up by object name. A missing one fails the test and the message names it.
    auto* action = form.findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_NE(action, nullptr) << name;
    return action;
}

// visible names the single toolbar action among sbStart, sbStop and sbWait that should be shown.
// The booleans are the expected enabled states of mStart, mStop, mExit (idleGroup) and mtrasm.
struct StateRow {
    const char* visible;
    bool mStart, mStop, idleGroup, mtrasm;
};

void expectState(TQuorvinForm& form, const StateRow& row)
{
    for (const char* name : {"sbStart", "sbStop", "sbWait"})
        EXPECT_EQ(control(form, name)->isVisible(), qstrcmp(name, row.visible) == 0) << name;
    EXPECT_EQ(control(form, "mStart")->isEnabled(), row.mStart);
    EXPECT_EQ(control(form, "mStop")->isEnabled(), row.mStop);
    EXPECT_EQ(control(form, "mExit")->isEnabled(), row.idleGroup);
    EXPECT_EQ(control(form, "mtrasm")->isEnabled(), row.mtrasm);
    // IsAcquiring is expected only while sbStop shows, that is Running, and not while Stopping
    // with sbWait.
    EXPECT_EQ(form.IsAcquiring(), qstrcmp(row.visible, "sbStop") == 0);
}

TEST_F(ControllerTest, MainWindowFollowsIdleRunningStoppingIdle)
{
    HeldLine& line = addHeldLine();
    tController controller;
    TQuorvinForm form(controller);

    // Idle: start on, stop off, exit on, mtrasm off. Running: stop on, exit and mtrasm flipped.
    // Stopping keeps mStop enabled but turns mtrasm off until the held line reports.
    expectState(form, {"sbStart", true, false, true, false});
    control(form, "sbStart")->trigger();
    EXPECT_TRUE(line.started);
    expectState(form, {"sbStop", false, true, false, true});
    control(form, "mStop")->trigger();
    EXPECT_TRUE(line.stopRequested);
    expectState(form, {"sbWait", false, true, false, false});
    line.ReportStopped();
    expectState(form, {"sbStart", true, false, true, false});
}

TEST_F(ControllerTest, StopOnATreeWithoutLinesIsIdleAtOnce)
{
    tController controller;
    // With no line in the tree, nothing has to report, so StopAcquisition reaches Idle without
    // passing through a visible Stopping.
    controller.Create();
    controller.StartAcquisition();
    EXPECT_EQ(controller.State(), AcquisitionState::Running);
    controller.StopAcquisition();
    EXPECT_EQ(controller.State(), AcquisitionState::Idle);
    // Start and stop are stamped in the options file for the summary.
    EXPECT_TRUE(folder.read("Quorvin.Ini").contains("StartTime"));
    // The options file is read again so the StopTime check looks at the file as it is after the
    // stop.
    EXPECT_TRUE(folder.read("Quorvin.Ini").contains("StopTime"));
}

TEST_F(ControllerTest, AutoStartAtTheSecondTickAfterShowingTheLog)
{
    // With both switches set, the first tick only asks for the log window and the second starts
    // acquisition. A third tick adds no entry, so the automatic start happens once.
    Switches().AutoStartSwitch = true;
    Switches().LogSwitch = true;
    tController controller;
    QStringList order;
    QObject::connect(&controller, &tController::showLogWindowRequested, [&] { order << "log"; });
    QObject::connect(&controller, &tController::stateChanged, [&](AcquisitionState) { order << "start"; });
    controller.Create();
    controller.SecondTick();
    EXPECT_EQ(controller.State(), AcquisitionState::Idle);
    controller.SecondTick();
    EXPECT_EQ(controller.State(), AcquisitionState::Running);
    EXPECT_EQ(order, (QStringList{"log", "start"}));
    controller.SecondTick();
    EXPECT_EQ(order.size(), 2);
}

TEST_F(ControllerTest, OptionAutoStartAloneStartsWithoutTheLog)
{
    // The option is written to the options file before the controller exists. Because LogSwitch
    // stays off, no log window is requested.
    Options().AutoStart = true;
    WriteOptions();
    tController controller;
    QSignalSpy log(&controller, &tController::showLogWindowRequested);
    controller.Create();
    controller.SecondTick();
    controller.SecondTick();
    EXPECT_EQ(controller.State(), AcquisitionState::Running);
    EXPECT_EQ(log.count(), 0);
}

TEST_F(ControllerTest, ManualStartClearsTheQuitSwitch)
{
    Switches().QuitSwitch = true;
    tController controller;
    controller.StartCommand();
    EXPECT_FALSE(Switches().QuitSwitch);
}

TEST_F(ControllerTest, ExternalStopWhileRunningClosesWithoutTheQuestion)
{
    HeldLine& line = addHeldLine();
    tController controller;
    TQuorvinForm form(controller);
    form.show();
    controller.StartAcquisition();

    // ExternalStop(1) sets SinglePassLimit to 1 and leaves the controller in Stopping while the
    // held line has not reported. Once it reports, the window hides itself without asking the
    // operator.
    controller.ExternalStop(1);
    EXPECT_EQ(controller.State(), AcquisitionState::Stopping);
    EXPECT_EQ(Switches().SinglePassLimit, 1);
    EXPECT_TRUE(form.isVisible());
    line.ReportStopped();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(op->questions.isEmpty());
}

TEST_F(ControllerTest, ClosingWhileRunningAsksAndCancelKeepsTheWindow)
{
    addHeldLine();
    tController controller;
    TQuorvinForm form(controller);
    form.show();
    controller.StartAcquisition();

    // Answering the close question with false keeps the window open. The question text must
    // include both Term1 and Term3. The second close, answered true, hides the window and stops
    // the one-second timer.
    op->answers = {false};
    form.close();
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(op->questions.size(), 1);
    EXPECT_TRUE(op->questions[0].contains(Msg("Term1"))) << op->questions[0].toStdString();
    EXPECT_TRUE(op->questions[0].contains(Msg("Term3")));

    op->answers = {true};
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(controller.SecondTimer().isActive());
}

TEST_F(ControllerTest, WindowKeepsItsMinimumWidthAndStoresResizes)
{
    tController controller;
    TQuorvinForm form(controller);
    form.show();
    EXPECT_GE(form.width(), TQuorvinForm::MinimumWidth);
    const int height = form.height();
    // The height is fixed: a request for 200 more pixels leaves it unchanged. The width of 600 is
    // stored in Options().WindowWidth. Asking for 200 is raised back to MinimumWidth.
    form.resize(600, height + 200);
    EXPECT_EQ(form.height(), height);
    EXPECT_EQ(Options().WindowWidth, 600);
    form.resize(200, height);
    EXPECT_EQ(form.width(), TQuorvinForm::MinimumWidth);
}

TEST_F(ControllerTest, WithoutAStatusLibraryItsControlsAreHidden)
{
    tController controller;
    TQuorvinForm form(controller);
    // SetUp installs only Quor000.so, so the controls that depend on a status library are hidden.
    EXPECT_FALSE(control(form, "btShow")->isVisible());
    EXPECT_FALSE(control(form, "mshow")->isVisible());
    EXPECT_FALSE(control(form, "btMarlo")->isVisible());
}

// The radio clock's settings are offered only with option "Clock"; a port
// that will not open at creation is shown and the program goes on.
TEST_F(ControllerTest, RadioClockFollowsOptionClockAndAPortThatWillNotOpenIsShown)
{
    for (const bool clock : {true, false}) {
        op->messages.clear();
        // Port 1 is mapped to Com1, a path in the folder that is never created, so opening it
        // fails. With Clock=1 this yields exactly one SyncOpenErr message with argument 1. With
        // Clock=0 there is no message. In both cases the second timer still runs.
        folder.write("Quorvin.Ini", QByteArray("[Generals]\r\nClock=") + (clock ? "1" : "0")
                                        + "\r\n[Synchronizer]\r\nUseSynchro=1\r\nPort=1\r\n[Ports]\r\nCom1="
                                        + folder.file("missing-tty").toLocal8Bit() + "\r\n");
        tController controller;
        TQuorvinForm form(controller);
        EXPECT_EQ(control(form, "mGestioneSincronizzatore")->isEnabled(), clock);
        EXPECT_EQ(op->messages, clock ? QStringList{MsgFormat("SyncOpenErr", {1})} : QStringList{});
        EXPECT_TRUE(controller.SecondTimer().isActive());
    }
}

// Single-pass result files: the failure mark leads to the summary and the flag.
TEST_F(ControllerTest, FailedSinglePassWritesSummaryAndDeletesFlag)
{
    folder.write("flag.txt", "running");
    folder.write("result.txt", "old");
    // SinglePassLimit 3 together with ResultOrder 2, SummaryFile and FlagFile sets up a
    // single-pass run whose outcome goes to files.
    Switches().SinglePassLimit = 3;
    Switches().SummaryFile = folder.file("result.txt");
    Switches().FlagFile = folder.file("flag.txt");
    Switches().ResultOrder = 2;
    tController controller;
    controller.StartAcquisition();
    // The root is marked failed directly, and AcquisitionStopped is called as the final line
    // report would call it. The expected result is no flag file, no Quorvin.Som, the Sum1 text
    // written over the old result, and no message.
    NetRoot()->fFailed = true;
    controller.AcquisitionStopped();

    EXPECT_FALSE(QFile::exists(folder.file("flag.txt")));
    EXPECT_FALSE(QFile::exists(folder.file("Quorvin.Som")));
    const QByteArray summary = folder.read("result.txt");
    EXPECT_TRUE(summary.contains(Msg("Sum1").toUtf8())) << summary.toStdString();
    EXPECT_TRUE(op->messages.isEmpty());
}

TEST_F(ControllerTest, RunWithoutFailureLeavesResultFilesAlone)
{
    folder.write("flag.txt", "running");
    // Without fFailed, StopAcquisition leaves the flag file in place.
    Switches().SinglePassLimit = 3;
    Switches().FlagFile = folder.file("flag.txt");
    Switches().ResultOrder = 2;
    tController controller;
    controller.StartAcquisition();
    controller.StopAcquisition();
    EXPECT_TRUE(QFile::exists(folder.file("flag.txt")));
}

TEST_F(ControllerTest, UnwritableSummaryFolderIsReportedAndTheProgramMustNotEndAsIfWritten)
{
    Switches().SinglePassLimit = 3;
    // The summary path lies in a folder that does not exist, so writing it must fail.
    Switches().SummaryFile = folder.file("missing-folder/result.txt");
    Switches().ResultOrder = 1;
    tController controller;
    controller.StartAcquisition();
    NetRoot()->fFailed = true;
    // ResultNotWritten is false before the stop and becomes true only after the failed write. That
    // write also produces one message and still leaves the controller Idle.
    EXPECT_FALSE(controller.ResultNotWritten());
    controller.AcquisitionStopped();
    ASSERT_EQ(op->messages.size(), 1);
    EXPECT_EQ(controller.State(), AcquisitionState::Idle);
    EXPECT_TRUE(controller.ResultNotWritten());
}

// clocking is the raw record, diagnostic says whether flags are expected, and flags is the
// expected text when they are.
struct DiagnosticCase {
    const char* clocking;
    bool diagnostic;
    const char* flags;
};

TEST(DiagnosticRecord, TypeNineAndTheLastFiveBadgeCharacters)
{
    // Terminal 2, badge 6 (positions 3-8), date and time, record type at 19-20.
    const DiagnosticLayout layout{3, 6, 19};
    // Tracing the first row: the badge "010101" holds "10101" in its last five characters and the
    // type is "09", giving "T M L", a letter where a 1 stands and a space where a 0 stands.
    // "011111" gives all five letters. A type " 9" is still accepted. A type "01", a single type
    // character, or "x9" gives no flags.
    const DiagnosticCase cases[] = {
        {"01" "010101" "2612120830" "09", true, "T M L"},
        {"01" "011111" "2612120830" "09", true, "TBMDL"},
        {"01" "000000" "2612120830" " 9", true, "     "},
        {"01" "010101" "2612120830" "01", false, ""},
        {"01" "010101" "2612120830" "9", false, ""},   // too short for the two type characters
        {"01" "010101" "2612120830" "x9", false, ""},
    };
    for (const DiagnosticCase& c : cases) {
        const auto flags = DiagnosticFlags(QByteArray(c.clocking), layout);
        EXPECT_EQ(flags.has_value(), c.diagnostic) << c.clocking;
        if (flags) {
            EXPECT_EQ(*flags, QString::fromLatin1(c.flags)) << c.clocking;
        }
    }
    EXPECT_FALSE(DiagnosticFlags("0112349", {3, 4, 6}).has_value()) << "badge of four is never diagnostic";
}

TEST_F(ControllerTest, DiagnosticsOnlyWithTheOption)
{
    const QByteArray record("01" "010101" "2612120830" "09");
    // With the option off, even a type-nine record is not reported. With UseDiagnostics on and the
    // badge and type positions set to 3, 6 and 19, the same record is reported.
    EXPECT_FALSE(ReportDiagnostic(5, record));
    Options().UseDiagnostics = true;
    Options().BadgePos = 3;
    Options().BadgeLen = 6;
    Options().DiagPosition = 19;
    EXPECT_TRUE(ReportDiagnostic(5, record));
}

} // namespace

namespace {

TEST_F(ControllerTest, MainWindowSpeaksTheCatalogue)
{
    // The delivered catalogue is installed so every text resolves. A text still shown as "** name
    // **" means its entry is missing.
    folder.installDelivered("Quorvin.Msg");
    tController controller;
    TQuorvinForm form(controller);
    EXPECT_TRUE(form.windowTitle().startsWith(QStringLiteral("Quorvin - "))) << form.windowTitle().toStdString();
    const QString started = control(form, "sbStart")->text();
    EXPECT_FALSE(started.startsWith(QStringLiteral("**"))) << started.toStdString();
    EXPECT_FALSE(control(form, "mGestPass")->text().startsWith(QStringLiteral("**")));
    // Every named control of the window has its entry: no "** name **" anywhere.
    for (QAction* action : form.findChildren<QAction*>()) {
        if (!action->objectName().isEmpty()) {
            EXPECT_FALSE(action->text().startsWith(QStringLiteral("** "))) << action->objectName().toStdString();
        }
    }
}

TEST_F(ControllerTest, FatalStopEndsTheProgramWithoutTheQuestion)
{
    addHeldLine();
    tController controller;
    TQuorvinForm form(controller);
    form.show();
    controller.StartAcquisition();
    // FatalStop sets Terminating and shows one message, "** NotSaved **". It hides the window
    // while acquisition runs and never asks the close question.
    FatalStop(QStringLiteral("NotSaved"));
    EXPECT_TRUE(Terminating());
    EXPECT_EQ(op->messages, QStringList{QStringLiteral("** NotSaved **")});
    EXPECT_TRUE(op->questions.isEmpty());
    EXPECT_FALSE(form.isVisible());
}

} // namespace

namespace {

TEST_F(ControllerTest, LogWindowButtonsFollowTheWindow)
{
    tController controller;
    TQuorvinForm form(controller);
    TLogForm logWindow;
    // The main window only swaps its sbLog/sbNoLog and mLog/mNoLog controls for a log window
    // linked through SetLogWindow.
    form.SetLogWindow(&logWindow);
    form.show();

    control(form, "sbLog")->trigger();
    EXPECT_TRUE(logWindow.isVisible());
    EXPECT_FALSE(control(form, "sbLog")->isVisible());
    EXPECT_TRUE(control(form, "sbNoLog")->isVisible());
    EXPECT_FALSE(control(form, "mLog")->isEnabled());
    EXPECT_TRUE(control(form, "mNoLog")->isEnabled());

    // Closing the log window itself restores the buttons as well.
    logWindow.close();
    EXPECT_TRUE(control(form, "sbLog")->isVisible());
    EXPECT_FALSE(control(form, "sbNoLog")->isVisible());
    EXPECT_FALSE(control(form, "mNoLog")->isEnabled());
}

TEST_F(ControllerTest, AutoStartWithTheLogSwitchShowsTheLogWindow)
{
    Switches().AutoStartSwitch = true;
    Switches().LogSwitch = true;
    tController controller;
    TQuorvinForm form(controller);
    TLogForm logWindow;
    form.SetLogWindow(&logWindow);
    // As in the controller-only test, the first tick shows nothing. The second shows the log
    // window and starts acquisition.
    controller.SecondTick();
    EXPECT_FALSE(logWindow.isVisible());
    controller.SecondTick();
    EXPECT_TRUE(logWindow.isVisible());
    EXPECT_TRUE(form.IsAcquiring());
}

// A recovery the program did not finish gives its lines back at start; the
// recovery button then shows, the menu entry always does; the one-second
// tick recovers the discard file once a day at "RecoverTime".
TEST_F(ControllerTest, RecoveryAtStartFromTheMenuAndOnceADayFromTheTick)
{
    const platform::tDateTime today = platform::EncodeDate(2026, 6, 15);
    // The clock is frozen one second before RecoverTime. Because AutoRecover is on, the leftover
    // Quor00x.tmp lines are moved to Quor000Discard.txt as soon as the controller is built, which
    // also makes btRecover visible.
    platform::Clock::Freeze(today + platform::EncodeTime(1, 59, 59));
    folder.write("Quor00x.tmp", "5,01000123260615080000\n");
    Options().AutoRecover = true;
    Options().RecoverTime = platform::EncodeTime(2, 0, 0);
    WriteOptions();
    tController controller;
    TQuorvinForm form(controller);

    EXPECT_EQ(folder.read("Quor000Discard.txt"), "5,01000123260615080000\n");
    EXPECT_TRUE(control(form, "btRecover")->isVisible());
    EXPECT_TRUE(control(form, "mRecupero")->isVisible());

    controller.SecondTick();
    // The second tick, one second later, lands on RecoverTime and starts the recovery. The
    // recovery runs through the event loop, so events are processed until BackupLog.Log shows
    // EndRecover.
    platform::Clock::Advance(1);
    controller.SecondTick();
    while (!folder.read("BackupLog.Log").contains("EndRecover"))
        QCoreApplication::processEvents();
    // The real clock is restored before the checks so that later tests do not run on the frozen
    // time.
    platform::Clock::UseSystemTime();

    EXPECT_FALSE(QFileInfo::exists(folder.file("Quor000Discard.txt")));
    EXPECT_FALSE(control(form, "btRecover")->isVisible());
    EXPECT_TRUE(control(form, "mRecupero")->isVisible());
    EXPECT_TRUE(folder.read("BackupLog.Log").contains("ProcOk"));
}

} // namespace
