/*
 * tController registers itself as the acquisition context and moves the acquisition state from
 * Idle to Running to Stopping and back to Idle, driven by a one-second timer. Create reads the
 * options, prepares recovery and time sending, installs the net's stopped handler, then starts the
 * timer and the sync. StartAcquisition and StopAcquisition run the vorbex helper and the net.
 * AcquisitionStopped finishes a stop, writes the run result and closes the program when both /A
 * and /Q are set. Close stops the timer and recovery and saves the options, and SecondTick runs
 * every periodic task in a fixed order.
 */
#include "app/controller.h"

#include "app/command_line.h"
#include "config/files.h"
#include "config/formatting.h"
#include "config/messages.h"
#include "config/options.h"
#include "config/profile_file.h"
#include "delivery/backup_rotation.h"
#include "delivery/interface_library.h"
#include "delivery/recovery.h"
#include "engine/file_queue.h"
#include "log/event_log.h"
#include "model/net.h"
#include "model/structure_dialogs.h"
#include "platform/clock.h"
#include "platform/operator_service.h"
#include "platform/process.h"
#include "platform/program_folder.h"
#include "platform/test_clock.h"
#include "time/syncro.h"
#include "time/time_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>


namespace {

// The controller constructed last; only that one clears it when destroyed.
tController* instance = nullptr;

constexpr int autoStartTicks = 2;
// The file queue looks for new files every sixth tick.
constexpr int fileQueueTicks = 5;

} // namespace

QString AcquisitionStateName(AcquisitionState state)
{
    switch (state) {
    case AcquisitionState::Idle:
        return QStringLiteral("idle");
    case AcquisitionState::Running:
        return QStringLiteral("running");
    case AcquisitionState::Stopping:
        return QStringLiteral("stopping");
    }
    // A value outside the enum gives an empty name.
    return {};
}

tController::tController()
    : fSyncro(std::make_unique<tSyncro>()), fAutoRecovery(std::make_unique<tAutoRecovery>())
{
    instance = this;
    SetAcquisitionContext(this);
    fSecondTimer.setInterval(platform::SecondTickMs());
    connect(&fSecondTimer, &QTimer::timeout, this, &tController::SecondTick);
}

tController::~tController()
{
    // Only the registered controller unregisters, so destroying any other one leaves the
    // registration in place.
    if (instance == this) {
        instance = nullptr;
        SetAcquisitionContext(nullptr);
    }
    // The handler captures this, so it is replaced with an empty one before the controller goes.
    if (tNet* root = NetRoot())
        root->SetAcquisitionStoppedHandler({});
}

tController* tController::Instance()
{
    return instance;
}

void tController::Create()
{
    ReadOptions();
    LogOptionCorrections();
    fAutoStartCountdown = 0;
    ResetTimeSending();
    RestoreInterruptedRecoveryLogged();
    UpdateRecoverButton();
    StartupLegalRequest();
    if (tNet* root = NetRoot())
        root->SetAcquisitionStoppedHandler([this] { AcquisitionStopped(); });
    fSecondTimer.start();
    // The countdown is armed only while idle, after the timer has started.
    if ((Options().AutoStart || Switches().AutoStartSwitch) && fState == AcquisitionState::Idle)
        fAutoStartCountdown = autoStartTicks;
    CallSetup();
    RotateBackupFile();
    try {
        fSyncro->StartSync();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

void tController::setState(AcquisitionState state)
{
    // stateChanged is emitted only on a real change.
    if (fState == state)
        return;
    fState = state;
    emit stateChanged(state);
}

void tController::StartCommand()
{
    // A start by the operator clears the quit switch, so this run does not close the program when
    // it stops.
    Switches().QuitSwitch = false;
    StartAcquisition();
}

void tController::StartAcquisition()
{
    // Ignored unless idle and the structure is not being edited.
    if (fState != AcquisitionState::Idle || StructureBeingEdited())
        return;
    setState(AcquisitionState::Running);
    CallSetup();
    writeEventTime("StartTime");
    FileQueueRescan();
    if (tNet* root = NetRoot())
        root->Start();
    runVorbex(QStringLiteral("-x"));
    if (Options().SendAtStart) {
        if (tNet* root = NetRoot())
            root->RequestSendTime();
        MarkTimeSent();
    }
}

void tController::StopAcquisition()
{
    if (fState != AcquisitionState::Running)
        return;
    // The state stays Stopping until the net reports through AcquisitionStopped; without a net the
    // stop finishes at once.
    setState(AcquisitionState::Stopping);
    runVorbex(QStringLiteral("-s"));
    if (tNet* root = NetRoot())
        root->Stop();
    else
        AcquisitionStopped();
}

void tController::AcquisitionStopped()
{
    ClearQueuedFiles();
    setState(AcquisitionState::Idle);
    writeEventTime("StopTime");
    tNet* root = NetRoot();
    // The run result is written only when the net's fFailed is set.
    if (root && root->fFailed)
        WriteRunResult();
    // Both switches are set by /A with /Q or by ExternalStop(1); the close is forced, so no
    // question is asked.
    if (Switches().AutoStartSwitch && Switches().QuitSwitch)
        RequestClose(true);
}

void tController::writeEventTime(const char* key)
{
    const platform::tDateTime now = platform::Clock::Now();
    ProfileFile(OptionsFileName())
        .WriteString(QStringLiteral("Events"), QString::fromLatin1(key),
                     FormatDate(now) + u' ' + FormatTime(now));
}

void tController::runVorbex(const QString& option)
{
    // Looked up in the current folder, not the program folder, as it always was.
    const QString vorbex = QDir::current().absoluteFilePath(QStringLiteral("vorbex.exe"));
    if (QFileInfo::exists(vorbex))
        platform::LaunchProgram(vorbex, {option}, true);
}

QString tController::resultFolder(const QString& fileName) const
{
    // Backslashes become slashes. "out\\sum.txt" gives "out/" with its slash, while "sum.txt"
    // falls back to the program folder.
    const QString normalised = QDir::fromNativeSeparators(QString(fileName).replace(u'\\', u'/'));
    const int slash = normalised.lastIndexOf(u'/');
    return slash < 0 ? platform::ProgramFolder() : normalised.left(slash + 1);
}

bool tController::writeSummaryFile()
{
    const QString& target = Switches().SummaryFile;
    const QString folder = resultFolder(target);
    // The summary is written to Quorvin.Som in the same folder and then renamed, so the final name
    // never holds a partly written file.
    const QString work = folder + QStringLiteral("Quorvin.Som");
    const QString finalName = folder + QFileInfo(QString(target).replace(u'\\', u'/')).fileName();

    QFile file(work);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    if (written) {
        QTextStream out(&file);
        if (tNet* root = NetRoot())
            root->WriteSummary(out);
        out.flush();
        // Errors are checked after the flush, so a failed write of buffered text is caught too.
        written = out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
        file.close();
    }
    if (!written) {
        Operator().ShowMessage(MsgFormat("ErrSave", {work}));
        return false;
    }
    // QFile::rename does not overwrite, so any earlier file of that name is removed first.
    QFile::remove(finalName);
    if (!QFile::rename(work, finalName)) {
        Operator().ShowMessage(MsgFormat("ErrName", {work, finalName}));
        return false;
    }
    return true;
}

void tController::deleteFlagFile()
{
    const QString& flag = Switches().FlagFile;
    QFile::remove(resultFolder(flag) + QFileInfo(QString(flag).replace(u'\\', u'/')).fileName());
}

void tController::WriteRunResult()
{
    const CommandLineSwitches& s = Switches();
    const bool summary = !s.SummaryFile.isEmpty();
    const bool flag = !s.FlagFile.isEmpty();
    // Order 1 (/C first) writes the summary and then deletes the flag file; order 2 does the
    // reverse; order 0 does neither.
    if (s.ResultOrder == 1) {
        if (summary)
            fResultNotWritten = !writeSummaryFile();
        if (flag)
            deleteFlagFile();
    } else if (s.ResultOrder == 2) {
        if (flag)
            deleteFlagFile();
        if (summary)
            fResultNotWritten = !writeSummaryFile();
    }
}

void tController::ExternalStop(int32_t parameter)
{
    emit beepRequested();
    // Parameter 1 sets the switches so the program closes: at once when idle, otherwise through
    // AcquisitionStopped once the stop finishes.
    if (parameter == 1) {
        CommandLineSwitches& s = Switches();
        s.AutoStartSwitch = true;
        s.QuitSwitch = true;
        s.SinglePassLimit = 1;
        if (fState == AcquisitionState::Idle)
            RequestClose(true);
        else
            StopAcquisition();
    } else {
        // Any other parameter only brings the main window forward.
        emit showMainWindowRequested();
    }
}

void tController::ExternalSendTime()
{
    if (tNet* root = NetRoot())
        root->RequestSendTime();
    MarkTimeSent();
}

bool tController::CloseQuery()
{
    // A forced close or an idle state closes without asking; otherwise the operator confirms.
    if (fForcedClose || fState == AcquisitionState::Idle)
        return true;
    const QString text = Msg("Term1") + QStringLiteral("\r\n") + Msg("Term2") + QStringLiteral("\r\n\r\n")
        + Msg("Term3");
    return ::AskOkCancel(text);
}

void tController::Close()
{
    fSecondTimer.stop();
    fAutoRecovery->Stop();
    WriteOptions();
}

void tController::RequestClose(bool force)
{
    // Once a close has been forced, it stays forced for later requests.
    fForcedClose = fForcedClose || force;
    emit closeRequested(fForcedClose);
}

void tController::SecondTick()
{
    platform::TestClockSecond();
    // An automatic start waits for the structure editor to close.
    if (fAutoStartCountdown > 0 && !StructureBeingEdited()) {
        --fAutoStartCountdown;
        if (fAutoStartCountdown == 0) {
            if (Switches().LogSwitch)
                emit showLogWindowRequested();
            StartAcquisition();
        }
    }
    TimeTick();
    fSyncro->SyncTick();
    if (tNet* root = NetRoot())
        root->SecondTick();
    // The countdown runs 5 to 0, so a rescan happens on every sixth tick, and only while
    // acquiring.
    if (fFileQueueCountdown > 0) {
        --fFileQueueCountdown;
    } else {
        fFileQueueCountdown = fileQueueTicks;
        if (IsAcquiring())
            FileQueueRescan();
    }
    BackupCheckTick();
    fAutoRecovery->Tick();
    if (tNet* root = NetRoot())
        root->ScheduleTick(platform::Clock::Now());
}
