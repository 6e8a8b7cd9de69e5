#pragma once

#include "engine/serial_task.h"
#include "model/element.h"

#include <array>
#include <memory>

class tModem;

// A telephone number under a modem line, with the terminals reached through
// it and the plan of when to call it. Once a second the entry looks at its
// plan; when a planned time comes it is scheduled, and the modem line calls
// it once the line is free. During the call the entry is the line of its
// terminals: its own line task polls them, and every line operation goes on
// to the modem line, which owns the port.
class tTelephon : public tElement {
public:
    static constexpr int kHourCount = 36;
    static constexpr int32_t kHourNotSet = -1;
    // H01..H06: the interval plan; H07..H21 and H22..H36: the fixed hours.
    static constexpr int kWorkIntervalFirst = 0;
    static constexpr int kWeekendIntervalFirst = 3;
    static constexpr int kWorkFixedFirst = 6;
    static constexpr int kWeekendFixedFirst = 21;
    static constexpr int kFixedCount = 15;
    // Weekdays as the plan counts them.
    static constexpr int kSunday = 1;
    static constexpr int kSaturday = 7;

    tTelephon(tElement* parent, int32_t id, QString descr, QString kind);
    ~tTelephon() override;

    // The dial string sent after the dial command.
    QString fNumber;
    // Calls at intervals (true) or at fixed hours (false).
    bool fIntervalMode = false;
    // Minutes after midnight 0..1439, or not set. H01..H06 are the interval
    // plan (working days, then Saturday and Sunday: first, last, interval);
    // H07..H21 and H22..H36 the fixed hours of the same two groups.
    std::array<int32_t, kHourCount> fHours;
    // A call is due as soon as the modem line is free.
    bool fScheduled = false;
    // Seconds before the entry may be called again.
    int32_t fWait = 0;
    // Attempts per scheduled call, given by the modem line.
    int32_t fAllowance = 0;
    int32_t fAttemptsLeft = 0;
    // The latest plan time that scheduled a call: minute of the day and
    // weekday (1 Sunday .. 7 Saturday); -1 before the first.
    int32_t fLastMinute = -1;
    int32_t fLastDay = -1;
    // Polls the terminals while a call is up. Destroyed before the children.
    std::unique_ptr<tSerialTask> fTask;

    // The modem line above; nullptr when the entry hangs elsewhere.
    tModem* Modem() const;

    // What the modem line asks of its entries.
    bool IsDue() const;
    void SetAllowance(int32_t attempts);
    void ClearSchedule();
    // After the hang-up that ends an attempt: the next attempt after seconds,
    // or the scheduled call is over.
    void RetryAccounting(int32_t seconds);
    // A terminal of the entry is served by the dial-up worker.
    bool HasRemoteDriverTerminal() const;
    tElement* FirstTerminal() const;
    // The identity document's terminal blocks of this entry.
    QString TerminalIdentityXml(const QString& serialSetup, const QString& initString) const;

    // The plan's call times: whether a call falls at minute of day on
    // weekday (1 Sunday .. 7 Saturday), whatever was called before.
    bool PlanCallsAt(int weekday, int minute) const;
    // An interval plan with an interval of 0 calls nothing on those days.
    bool HasZeroInterval() const;

    bool IsTelephone() const override;
    bool CanDial() override;
    bool CanConnectNow() override;
    bool IsConnectedNow() override;
    void Connect() override;
    void Disconnect() override;
    void ResetCallState() override;
    void SecondTick() override;
    QString GetDisplayText() const override;
    // The entry reaches one terminal: the terminal dialog makes it while
    // there is none.
    std::unique_ptr<tElement> NewChild() override;
    bool Edit() override;

    tElement* FindTerminal(int address) override;
    int GetMaxAddress() const override;
    void PrepareStart() override;
    void ElementDisabled(tElement* element) override;

    void ChildStopped() override;
    void OpenLine() override;
    void CloseLine() override;
    int SendAndWait(const QByteArray& text, int timeoutMs, const tCharSet& endChars) override;
    void WaitReply(int timeoutMs) override;
    QByteArray ReadReply() override;
    int GetPauseTime() override;
    int GetDataTime() override;
    int GetEotTime() override;
    int GetInterval() override;
    int GetRetryDelay() override;
    void PollDone() override;
    void PollNoAnswer() override;
    void PollAddress(int address) override;
    void PollAll() override;
    void TerminalFailed() override;
    void LineFailed() override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
    void AfterLoad() override;
    QString GetDriverXml(bool a, bool withDialUp) override;

private:
    void Schedule(bool on);
    // Schedules a call when the plan says so for this minute.
    void CheckPlan();
    void Log(const char* key) const;
};

// The telephone dialog, which the window side installs. It creates an entry
// under a modem line (nullptr when cancelled) and edits one (true when
// changed). Without it nothing is created and nothing is edited.
class tTelephonDialog {
public:
    virtual ~tTelephonDialog() = default;
    virtual std::unique_ptr<tTelephon> Insert(tModem& modem) = 0;
    virtual bool Edit(tTelephon& entry) = 0;
};

// Installs the dialog and returns the one it replaces.
std::unique_ptr<tTelephonDialog> InstallTelephonDialog(std::unique_ptr<tTelephonDialog> dialog);
// nullptr while none is installed.
tTelephonDialog* TelephonDialog();
