#pragma once

#include "platform/acquisition_context.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class tAutoRecovery;
class tSyncro;

// Acquisition as the operator sees it: which start/stop control is showing.
enum class AcquisitionState { Idle, Running, Stopping };
// idle, running, stopping: the name other programs read.
QString AcquisitionStateName(AcquisitionState state);

// The program's spine without its window: start and stop of acquisition, the
// one-second timer, the unattended single-run mode and the orderly end. The
// main window shows its state and forwards its commands; a headless monitor
// runs the same controller with no window at all.
class tController : public QObject, public tAcquisitionContext {
    Q_OBJECT
public:
    tController();
    ~tController() override;

    static tController* Instance();

    AcquisitionState State() const { return fState; }
    bool IsAcquiring() const override { return fState == AcquisitionState::Running; }
    void EndProgram() override { RequestClose(true); }

    // The non-window steps of the main window's creation: options read again,
    // the lines of a recovery the program did not finish given back,
    // time-sending marks, auto-start countdown, timer enabled, the radio
    // clock's port opened (a failure is shown and the program goes on).
    void Create();

    // Commands.
    void StartCommand();                  // operator's start: clears the quit switch first
    void StartAcquisition();
    void StopAcquisition();
    void AcquisitionStopped();            // called by the root when every line has stopped
    void WriteRunResult();
    // The unattended run's summary could not be written: the program must
    // not end as if it had been.
    bool ResultNotWritten() const { return fResultNotWritten; }

    // Messages from other programs.
    void ExternalStop(int32_t parameter); // message 1024
    void ExternalSendTime();              // message 1026

    // Closing: true when the program may close now. Asks the operator when
    // acquisition is not idle (a fatal stop or an unattended end never asks).
    bool CloseQuery();
    // What runs once closing has been allowed: timer off, a recovery under
    // way stopped, options saved.
    void Close();
    // Asks the application to end through its normal shutdown.
    void RequestClose(bool force);

    // The one-second timer: auto-start countdown, time services, the radio
    // clock, the tree's second and schedule ticks, the backup check, the
    // unattended recovery.
    void SecondTick();

    int AutoStartCountdown() const { return fAutoStartCountdown; }
    tSyncro& Syncro() { return *fSyncro; }
    QTimer& SecondTimer() { return fSecondTimer; }

signals:
    void stateChanged(AcquisitionState state);
    void showLogWindowRequested();
    void showMainWindowRequested();
    void beepRequested();
    void closeRequested(bool force);

private:
    void setState(AcquisitionState state);
    void writeEventTime(const char* key);
    void runVorbex(const QString& option);
    bool writeSummaryFile();
    void deleteFlagFile();
    QString resultFolder(const QString& fileName) const;

    AcquisitionState fState = AcquisitionState::Idle;
    QTimer fSecondTimer;
    std::unique_ptr<tSyncro> fSyncro;
    std::unique_ptr<tAutoRecovery> fAutoRecovery;
    int fAutoStartCountdown = 0;
    int fFileQueueCountdown = 0;
    bool fForcedClose = false;
    bool fResultNotWritten = false;
};

