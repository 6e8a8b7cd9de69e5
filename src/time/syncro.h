#pragma once

#include "config/messages.h"
#include "platform/clock.h"
#include "time/sync_telegram.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class TCustomComm;

// Settings of section "Synchronizer" of the options file. UseSynchro is the
// operator's choice; the synchronizer works only while option "Clock" is on
// as well.
struct tSyncSettings {
    bool UseSynchro = false;
    bool Orolo3000 = true;
    bool IgnoreNoSyncro = false;
    bool UpdatePc = false;
    bool SendToterminals = true;
    // Hour and minute of the daily reading.
    platform::tDateTime Time = 22.0 / 24.0;
    int Port = 1;
    // Index into 110, 300, 600, 1200, 2400, 4800, 9600 baud.
    int Speed = 6;
    // Minutes.
    int Tollerance = 15;
    // Attempts of a daily reading, the first one included.
    int Retry = 3;
    // Minutes between attempts.
    int Interval = 1;
    // Outcome of the last reading, and the date and time of the last telegram accepted.
    QString Result;
    QString LastReceived;
};

// Section "Synchronizer" as the options file holds it, with the defaults of
// what it lacks and of what is out of its limits.
tSyncSettings ReadSyncSettings();
// The synchronizer is in effect on that serial port (counted from 1): no
// line may take it.
bool SyncPortReserved(int portNumber);

// Limits of the numeric settings: the window refuses values outside them,
// and a value outside them in the file reads as its default.
struct tSyncLimits {
    int low;
    int high;
};
inline constexpr tSyncLimits kSyncPortLimits{1, 8};
inline constexpr tSyncLimits kSyncSpeedLimits{0, 6};
inline constexpr tSyncLimits kSyncTolleranceLimits{0, 15};
inline constexpr tSyncLimits kSyncRetryLimits{1, 10};
inline constexpr tSyncLimits kSyncIntervalLimits{1, 30};

// The error of the synchronizer that reaches the operator: its text is the catalogue's.
class tSyncException : public tMsgError {
public:
    using tMsgError::tMsgError;
};

// Where a reading asked for by the operator shows its outcome: the settings
// window while it is open.
class tSyncResultView {
public:
    virtual ~tSyncResultView() = default;
    virtual void ShowSyncResult(const QString& result, const QString& lastReceived) = 0;
};

enum class tSyncState { Idle, AwaitingReply, AwaitingRetry };
const char* SyncStateName(tSyncState state);

// The radio-clock synchronizer. Once a day, at the minute of "Time", it polls
// the clock on its serial port, checks the telegram, and when the clock and
// the PC agree within the tolerance sets the PC's clock ("UpdatePc") and has
// the time sent to the terminals ("SendToterminals"). A failed reading is
// tried again "Interval" minutes later, "Retry" attempts in all, then given up
// until the next day. Every step is logged whatever the log thresholds.
//
// Idle: the minute is checked about every 11 seconds. AwaitingReply: the poll
// went out and the reply timer runs. AwaitingRetry: the retry countdown runs.
// Bytes from the clock count only while a reply is awaited.
class tSyncro : public QObject {
    Q_OBJECT
public:
    static constexpr int kReplyMs = 3000;

    // Reads the settings and prepares the port (8 data bits, no parity, one
    // stop bit); nothing is opened yet.
    tSyncro();
    ~tSyncro() override;
    tSyncro(const tSyncro&) = delete;
    tSyncro& operator=(const tSyncro&) = delete;

    tSyncSettings& Settings() { return fSettings; }
    const tSyncSettings& Settings() const { return fSettings; }
    // UseSynchro with option "Clock".
    bool Effective() const;

    // Section "Synchronizer", read with its defaults, and written whole (UseSynchro as it takes effect).
    void LoadSyncSettings();
    bool SaveSyncSettings();

    // Opens the port when the synchronizer works; raises tSyncException ("SyncOpenErr").
    void StartSync();
    // Port "ComN" at the speed of the index. The port that is open already
    // only takes the speed. When the new one cannot be opened the one open
    // before is opened again and tSyncException ("SyncOpenErr") is raised.
    void OpenPort(int port, int speedIndex);
    void ClosePort();
    bool PortOpen() const;

    // Once a second, from the main timer.
    void SyncTick();
    // A reading now, for the operator: no retries, and the outcome goes to the result view.
    void RequestNow();
    void SetResultView(tSyncResultView* view) { fResultView = view; }

    tSyncState State() const { return fState; }

protected:
    bool event(QEvent* event) override;

private:
    tSyncFormat format() const;
    void SetState(tSyncState state);
    void CheckMinute();
    void PollClock();
    void DataArrived();
    void ReplyTimedOut();
    void ProcessTelegram();
    // Sets the PC's clock from the reading; empty when it was set, else why not.
    QString SetPcClock(platform::tDateTime date, platform::tDateTime time);
    void Refuse(const QString& text);
    void SyncFailed(const QString& text);
    void RecordResult(const QString& text, platform::tDateTime time, platform::tDateTime date);
    void RecordRefusal(const QString& reason);
    void ShowAndWriteResult();
    void CancelReplyTimer();

    tSyncSettings fSettings;
    std::unique_ptr<TCustomComm> fPort;
    QByteArray fBuffer;
    tSyncState fState = tSyncState::Idle;
    uint64_t fReplyArming = 0;
    int fMinuteCountdown = 0;
    int fAttemptsLeft = 0;
    int fRetryCountdown = 0;
    bool fManual = false;
    // The day the refusal of the PC's clock was last logged: once a day is enough.
    platform::tDateTime fRefusalLoggedDay = -1;
    tSyncResultView* fResultView = nullptr;
};
