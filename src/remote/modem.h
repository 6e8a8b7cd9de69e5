#pragma once

#include "engine/one_shot_timer.h"
#include "engine/serial_line.h"
#include "remote/dial_up_worker.h"

#include <cstdint>
#include <memory>

class tTelephon;

// The modem line's states, in the order the numbers stand for.
enum class ModemState : uint8_t {
    msIdle = 0,         // stopped; the port is closed
    msWaitEntry = 1,    // no entry is due: looks again in a second
    msTest = 2,         // the test command went out: its answer, 3 s at most
    msTestPause = 3,    // the test was answered OK: one second
    msInit = 4,         // the initialisation went out: its answer, 3 s at most
    msInitPause = 5,    // the initialisation was answered OK: one second
    msDial = 6,         // the dial command went out: its answer, MODEMTIMEOUT at most
    msConnectPause = 7, // CONNECT came: one second without data
    msOnline = 8,       // the entry's task polls the entry's terminals over the call
    msDtrLow = 9,       // hanging up: DTR low for one second
    msDtrHigh = 10,     // DTR high again for one second
    msVanta = 11,       // a dial-up worker serves the entry
};

const char* ModemStateName(ModemState state);

// The five modem keys as the modem options window edits them; a dialog holds
// them until its own OK.
struct tModemOptions {
    bool tone = true;
    QString initString = QStringLiteral("ATE0");
    int32_t retries = 3;
    int32_t connectTimeout = 60;
    int32_t retryInterval = 120;
};

// A serial line with a Hayes dial-up modem; its children are telephone
// entries. While acquisition runs it calls the first due entry: it checks
// that the modem answers, initialises it, dials, and once connected lends the
// line to the entry's own line task, which polls the entry's terminals over
// the call as a serial line would. When the call is over or the attempt
// failed, it hangs up by dropping DTR for a second and goes on with the next
// due entry.
//
// During a call the entry forwards every line operation here; the reply
// timeout of its exchanges runs on the entry's task, while fModemTimer paces
// the modem's own dialogue, so that a hang-up's wait can never be taken for
// a reply that did not come.
class tModem : public tSerialLine {
public:
    // The longest answer from the modem taken at one receive event, and at a
    // reply timeout during a call.
    static constexpr int kReadLimit = 254;
    static constexpr int kTimeoutReadLimit = 255;

    tModem(tElement* parent, int32_t id, QString descr, QString kind);
    ~tModem() override;

    // Tone ("ATDT") or pulse ("ATDP") dialling.
    bool fTone = true;
    // Sent before every call, without a line end.
    QString fInitString = QStringLiteral("ATE0");
    // Attempts per scheduled call, 1..9.
    int32_t fRetries = 3;
    // Seconds to wait for the answer to the dial command, 30..65.
    int32_t fConnectTimeout = 60;
    // Seconds before the next attempt on the same entry, 5..3600.
    int32_t fRetryInterval = 120;

    ModemState fState = ModemState::msIdle;
    // What follows the hang-up: the attempt is accounted and the next due
    // entry called (true), or the port is closed and the line stops (false).
    bool fHangupRetry = false;
    // The entry being called; nullptr while none is.
    tTelephon* fCurrentEntry = nullptr;
    // The number under which the dial-up worker's steps are logged.
    int32_t fVantaLogId = 0;
    std::unique_ptr<tDialUpWork> fVantaTask;
    // What the modem answered since the latest command or wait.
    QByteArray fRxBuffer;
    tOneShotTimer fModemTimer;

    tModemOptions ModemOptions() const;
    void SetModemOptions(const tModemOptions& options);

    tTelephon* CurrentEntry() const { return fCurrentEntry; }
    // Ends the call of entry, when it is the one being called.
    void DisconnectEntry(tTelephon* entry);

    // The port's speed, data bits, parity and stop bits as "2400,7O1".
    QString SerialSetupText() const;

    QString GetDisplayText() const override;
    std::unique_ptr<tElement> NewChild() override;

    void Start() override;
    void Stop() override;
    void ChildStopped() override;
    void Enable() override;
    void Disable() override;
    void ConnectionError(const QString& text) override;
    void OpenLine() override;
    void CloseLine() override;

    void DataArrived(int count) override;
    void ModemStatusChanged() override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
    void AfterLoad() override;
    QString GetDriverXml(bool a, bool withDialUp) override;
    QString GetDriverIdXml() override;

protected:
    tSerialTask& ExchangeTask() override;
    // Only a call that is up carries the entry's requests.
    bool CanExchange() const override;
    QByteArray ReplyOnTimeout() override;
    // Silent between its calls by design.
    bool MayStall() const override { return false; }

private:
    // The one place the state changes.
    void SetState(ModemState state);
    void Log(const char* key, const QString& value = {}) const;
    // The modem's own dialogue: the buffer starts empty and the timer over.
    void SendCommand(const QByteArray& command, int timeoutMs);
    void Wait(int ms);

    void ModemTimerExpired();
    void AnswerArrived();
    void OnlineBytes(const QByteArray& bytes);
    // The carrier went, or the port with it.
    void LinkLost();

    void GiveAllowances();
    void FindDueEntry();
    void StartCall();
    void Dial();
    void HandOver();
    void CallFailed();
    // Hangs up once the entry's task has let go of the line.
    void EndCall();
    void LowerDtr();
    void RaiseDtr();
    void SetDtr(bool raise);
    void EndHangup();
    // Brings the line to a stop after what is under way (Stop, Disable).
    void Halt();
    // Stopped: the port closed, the stop reported when one was asked.
    void GoIdle();

    void StartVanta();
    void VantaDone();
    // Tells the worker to end and waits for it, logged between the keys.
    void AbortVanta(const char* beginKey, const char* endKey);
    void StopVanta();
    void DisconnectVanta();

    // The line goes idle after what is under way (Stop, Disable).
    bool fHalting = false;
    // A Stop waits for its ChildStopped to the parent.
    bool fReportStop = false;
    // The entry's task was asked to stop; the hang-up follows its close.
    bool fCallEnding = false;
    // The latest bytes of the call, to see the modem's NO CARRIER split
    // over two receive events.
    QByteArray fCallTail;
};
