#pragma once

#include "call_peer.h"
#include "sim_scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class tBusTransport;
class tSimReport;

// What dialling a number leads to.
enum class tDialOutcome { Connect, Busy, NoCarrier, NoDialtone, Error, Silence };

// One number the modem can dial. A connecting number has a peer that takes
// the call; a number that is not in the plan is never answered (NO CARRIER).
struct tNumber {
    tDialOutcome outcome = tDialOutcome::NoCarrier;
    // The speed CONNECT announces.
    int speed = 9600;
    std::unique_ptr<tCallPeer> peer;
};
using tDialPlan = std::map<QString, tNumber>;

// A Hayes-command modem as the monitor meets it on its serial port: echo
// (E), verbose or numeric answers (V), quiet (Q), reset (Z, &F), registers
// (S), the usual setup commands accepted, tone and pulse dialling (D, T, P)
// with the outcome its plan gives each number, and once connected every byte
// carried both ways. The call ends when the monitor lets go of the line
// (closes the port, drops DTR), on ATH after the "+++" escape, or when the far
// end goes away (NO CARRIER). Every command line is reported with the time it
// came, so that tests can check the spacing of the monitor's attempts.
class tHayesModem : public QObject {
    Q_OBJECT
public:
    enum class tState {
        Command,  // takes AT commands
        Dialling, // the number is being called; any byte aborts
        Online,   // a call carries the bytes
        Escaped,  // takes commands while the call holds
    };

    // Numbered answers, as the numeric (V0) form sends them.
    enum class tResult { Ok = 0, Connect = 1, Ring = 2, NoCarrier = 3, Error = 4, NoDialtone = 6, Busy = 7 };

    tHayesModem(tBusTransport& line, tSimScheduler& scheduler, tSimReport& report, tDialPlan& plan, int dialMs);

    tState State() const { return fState; }

private:
    void SetState(tState next);
    void Receive(const QByteArray& bytes);
    void CommandByte(char byte);
    void OnlineBytes(const QByteArray& bytes);
    void Execute(const QByteArray& command);
    // Runs the commands after "AT": the answer they end with, none when one
    // of them answers itself (D, O, A).
    std::optional<tResult> RunCommands(const QByteArray& commands);
    void Dial(const QByteArray& dialString);
    void Dialled(const QString& number);
    void Connect();
    void Answer(tResult result, int speed = 0);
    void Say(const QByteArray& text);
    void HangUp(const char* cause);
    void Reset();
    int Register(int number) const;

    tBusTransport& fLine;
    tSimReport& fReport;
    tDialPlan& fPlan;
    int fDialMs;
    tSimScheduler& fScheduler;

    tState fState = tState::Command;
    bool fEcho = true;
    bool fVerbose = true;
    bool fQuiet = false;
    std::map<int, int> fRegisters;

    // What was typed from the last "A" on; empty while waiting for one.
    QByteArray fTyped;
    QByteArray fLastCommand;

    tSimTimer fDialTimer;
    tSimTimer fEscapeTimer;
    tCallPeer* fCall = nullptr;
    QString fCallNumber;
    int fCallSpeed = 0;
    int64_t fLastDataMs = 0;
    int fEscapeCount = 0;
};
