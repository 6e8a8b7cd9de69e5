/*
 * Drives a dial-up modem line as a state machine on one timer. For the first due telephone entry
 * it opens the port, sends the test and initialisation strings, dials, and after a quiet second
 * hands the connected line to the entry's serial task. Every failure, timeout or end of call runs
 * a DTR hang-up: one second low, one second high, then the port is closed. After that the line
 * seeks the next due entry, or goes idle when halting. Remote-driver entries skip all this and run
 * through the installed dial-up worker in msVanta.
 */
#include "remote/modem.h"

#include "config/messages.h"
#include "config/options.h"
#include "model/key_writer.h"
#include "model/scanner.h"
#include "platform/acquisition_context.h"
#include "platform/clock.h"
#include "platform/status_display.h"
#include "remote/modem_answer.h"
#include "remote/remote_log.h"
#include "remote/telephon.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kSecondMs = 1000;
// The longest wait for the modem's answer to the test and the initialisation.
constexpr int kAnswerMs = 3000;
// Seconds a remote-driver entry is left alone once handed to the worker.
constexpr int32_t kVantaWait = 10;
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
// The modem's own word when the call drops: a port that cannot report carrier
// detect (a pseudo-terminal, a cable without the wire) still hears it.
const QByteArray kNoCarrier = QByteArrayLiteral("NO CARRIER");

// A function-local static: InstallDialUpWorkers swaps its content, and DialUpWorkers only reads
// it.
std::unique_ptr<tDialUpWorkers>& Workers()
{
    static std::unique_ptr<tDialUpWorkers> workers;
    return workers;
}

// The modem line's telephone entries in child order; other children are none.
template <class Visit>
void ForEachEntry(const tElement& modem, Visit visit)
{
    for (tElement* child : modem.fChildren) {
        if (auto* entry = dynamic_cast<tTelephon*>(child))
            visit(*entry);
    }
}

// A task that is opening, polling or waiting for its next cycle still has an exchange to end over
// the connection. EndCall uses this to choose between stopping the task and hanging up at once.
bool TaskRunning(const tSerialTask& task)
{
    return task.fState == TaskState::tsOpening || task.fState == TaskState::tsPolling ||
           task.fState == TaskState::tsWaitCycle;
}

} // namespace

std::unique_ptr<tDialUpWorkers> InstallDialUpWorkers(std::unique_ptr<tDialUpWorkers> workers)
{
    return std::exchange(Workers(), std::move(workers));
}

tDialUpWorkers* DialUpWorkers()
{
    return Workers().get();
}

// Used for the debug log of state changes; "?" covers a value outside the enum.
const char* ModemStateName(ModemState state)
{
    switch (state) {
    case ModemState::msIdle:
        return "msIdle";
    case ModemState::msWaitEntry:
        return "msWaitEntry";
    case ModemState::msTest:
        return "msTest";
    case ModemState::msTestPause:
        return "msTestPause";
    case ModemState::msInit:
        return "msInit";
    case ModemState::msInitPause:
        return "msInitPause";
    case ModemState::msDial:
        return "msDial";
    case ModemState::msConnectPause:
        return "msConnectPause";
    case ModemState::msOnline:
        return "msOnline";
    case ModemState::msDtrLow:
        return "msDtrLow";
    case ModemState::msDtrHigh:
        return "msDtrHigh";
    case ModemState::msVanta:
        return "msVanta";
    }
    return "?";
}

// The modem timer calls ModemTimerExpired, which advances whichever state is waiting on it.
tModem::tModem(tElement* parent, int32_t id, QString descr, QString kind)
    : tSerialLine(parent, id, std::move(descr), std::move(kind)), fModemTimer(this, [this] { ModemTimerExpired(); })
{
    fPicture = picture::kModem;
    fPauseTime = 100;
    fDataTime = 4000;
    fEotTime = 1000;
    fInterval = 10000;
    // The modem's result codes end in CR too: only an end letter ends a reply.
    fReplies.SetCodes(tReplyAssembler::Codes::Kept);
}

tModem::~tModem() = default;

void tModem::SetState(ModemState state)
{
    // Only a real change is logged, but the state is written every time.
    if (state != fState)
        qCDebug(lcModem).noquote() << fId << ModemStateName(fState) << "->" << ModemStateName(state);
    fState = state;
}

void tModem::Log(const char* key, const QString& value) const
{
    LogEvent(LogLevel::Detail, fId, Msg(QString::fromLatin1(key)) + value);
}

tModemOptions tModem::ModemOptions() const
{
    return {fTone, fInitString, fRetries, fConnectTimeout, fRetryInterval};
}

void tModem::SetModemOptions(const tModemOptions& options)
{
    fTone = options.tone;
    fInitString = options.initString;
    fRetries = options.retries;
    fConnectTimeout = options.connectTimeout;
    fRetryInterval = options.retryInterval;
}

QString tModem::SerialSetupText() const
{
    // 9600 baud, 8 data bits, parity N and 1 stop bit give "9600,8N1".
    return QString::number(fSpeed) + u',' + QString::number(fDataBits) + fParity + QString::number(fStopBits);
}

QString tModem::GetDisplayText() const
{
    // The line number is shown counting from 1: fLineNo 0 shows as 1.
    return u' ' + QString::number(fId) + u' ' + fKind + u' ' + QString::number(fLineNo + 1) + u' ' +
           QString::number(fSpeed) + u' ' + fParity + u' ' + QString::number(fDataBits) + u' ' +
           QString::number(fStopBits) + u' ' + fDescr;
}

std::unique_ptr<tElement> tModem::NewChild()
{
    tTelephonDialog* dialog = TelephonDialog();
    // Without a telephone dialog, no child is made.
    return dialog ? dialog->Insert(*this) : nullptr;
}

// ---------------------------------------------------------------- life

void tModem::Start()
{
    if (!EnabledInTree()) {
        Log("ModemNotEnabled");
        return;
    }
    if (fChildren.IsEmpty()) {
        Log("NoTermDef");
        return;
    }
    // Schedules are cleared and allowances given even when the line is already active; only an
    // idle line then looks for a due entry.
    ForEachEntry(*this, [](tTelephon& entry) { entry.ClearSchedule(); });
    GiveAllowances();
    if (fState != ModemState::msIdle) {
        Log("AlreadyActive");
        return;
    }
    FindDueEntry();
}

void tModem::Stop()
{
    Log("StopReq");
    // An idle line reports its stop to the parent at once. Any other state sets fReportStop, so
    // GoIdle reports the stop once the hang-up or the worker has ended.
    if (fState == ModemState::msIdle) {
        Log("AlreadyInactive");
        if (fParent)
            fParent->ChildStopped();
        return;
    }
    if (fState == ModemState::msOnline)
        Log("StopOnline");
    fReportStop = true;
    Halt();
}

void tModem::Halt()
{
    switch (fState) {
    case ModemState::msIdle:
        return;
    case ModemState::msWaitEntry:
        fModemTimer.Cancel();
        GoIdle();
        return;
    case ModemState::msTest:
    case ModemState::msTestPause:
    case ModemState::msInit:
    case ModemState::msInitPause:
    case ModemState::msDial:
    case ModemState::msConnectPause:
        // Before the call is up, the attempt ends in a hang-up without retry, which leaves the
        // line idle.
        fHalting = true;
        fHangupRetry = false;
        LowerDtr();
        return;
    case ModemState::msOnline:
        fHalting = true;
        // A call that is up ends through EndCall, which lets a running exchange close first.
        EndCall();
        return;
    case ModemState::msDtrLow:
    case ModemState::msDtrHigh:
        // The hang-up under way ends with the port closed, whatever it was for.
        fHalting = true;
        fHangupRetry = false;
        return;
    case ModemState::msVanta:
        StopVanta();
        return;
    }
}

void tModem::GoIdle()
{
    SetState(ModemState::msIdle);
    fCurrentEntry = nullptr;
    fCallEnding = false;
    fHalting = false;
    // The exchange clears the flag, so one Stop leads to at most one ChildStopped report.
    if (std::exchange(fReportStop, false) && fParent)
        fParent->ChildStopped();
}

void tModem::Enable()
{
    tElement::Enable();
    if (!EnabledInTree())
        return;
    // Re-enabled while idle during acquisition, the line starts afresh.
    if (fState == ModemState::msIdle && IsAcquiring()) {
        PrepareStart();
        Start();
    } else if (fHalting && !fReportStop) {
        // Enabled again before a disable had brought it to a stop: it goes on.
        fHalting = false;
        // With retry back on, the hang-up under way goes on to the next due entry instead of going
        // idle.
        fHangupRetry = true;
    }
}

void tModem::Disable()
{
    tElement::Disable();
    Halt();
}

void tModem::AfterLoad()
{
    GiveAllowances();
}

void tModem::GiveAllowances()
{
    ForEachEntry(*this, [this](tTelephon& entry) { entry.SetAllowance(fRetries); });
}

// ---------------------------------------------------------------- calling

void tModem::FindDueEntry()
{
    // The first due entry in child order is called; when none is due, msWaitEntry looks again each
    // second.
    fCurrentEntry = nullptr;
    ForEachEntry(*this, [this](tTelephon& entry) {
        if (!fCurrentEntry && entry.IsDue())
            fCurrentEntry = &entry;
    });
    if (fCurrentEntry) {
        StartCall();
        return;
    }
    SetState(ModemState::msWaitEntry);
    Wait(kSecondMs);
}

void tModem::StartCall()
{
    // Remote-driver entries never open the port here.
    if (fCurrentEntry->HasRemoteDriverTerminal()) {
        StartVanta();
        return;
    }
    QString reason;
    if (!OpenPort(reason)) {
        // A port that cannot be opened now may open for the next attempt.
        LogEvent(LogLevel::Detail, fId, Msg("ErrOpenComm") + u' ' + reason);
        // The failure still runs the hang-up; SetDtr tolerates a port that never opened.
        CallFailed();
        return;
    }
    Log("SendTest");
    SetState(ModemState::msTest);
    // The test string gets CR LF and 3 s for its OK. An OK leads to msTestPause; silence leads to
    // ToTest and a failed call.
    SendCommand(Options().TestModemString.toLatin1() + kLineEnd, kAnswerMs);
}

void tModem::SendCommand(const QByteArray& command, int timeoutMs)
{
    // The buffer is emptied and the timer started before writing, so nothing heard earlier is
    // taken as the command's answer.
    Wait(timeoutMs);
    fPort->Write(command);
}

void tModem::Wait(int ms)
{
    fRxBuffer.clear();
    fModemTimer.Start(ms);
}

void tModem::Dial()
{
    SetState(ModemState::msDial);
    Log("End1Sec");
    Log("CompNum", fCurrentEntry->fNumber);
    Log("TimeoutMd", QString::number(fConnectTimeout));
    // ATDT dials by tone, ATDP by pulses. The time-out is in seconds, so a MODEMTIMEOUT of 45
    // waits 45 000 ms for CONNECT.
    const QByteArray command = (fTone ? QByteArrayLiteral("ATDT") : QByteArrayLiteral("ATDP")) +
                               fCurrentEntry->fNumber.toLatin1() + '\r';
    SendCommand(command, fConnectTimeout * kSecondMs);
}

void tModem::HandOver()
{
    SetState(ModemState::msOnline);
    Log("End1Sec");
    Log("StartPoll");
    fRxBuffer.clear();
    fCallTail.clear();
    fCallEnding = false;
    // A stop that ended the entry's previous call must not end this one.
    fCurrentEntry->PrepareStart();
    fCurrentEntry->fTask->Start();
}

void tModem::ModemTimerExpired()
{
    // In msTest, msInit and msDial the timer means no answer came, so the call fails. The pause
    // states move to their next step after their second, and the DTR states step through the
    // hang-up.
    switch (fState) {
    case ModemState::msWaitEntry:
        FindDueEntry();
        return;
    case ModemState::msTest:
        Log("ToTest");
        CallFailed();
        return;
    case ModemState::msTestPause:
        Log("End1Sec");
        Log("SendInit");
        SetState(ModemState::msInit);
        SendCommand(fInitString.toLatin1() + kLineEnd, kAnswerMs);
        return;
    case ModemState::msInit:
        Log("ToInit");
        CallFailed();
        return;
    case ModemState::msInitPause:
        Dial();
        return;
    case ModemState::msDial:
        Log("ToCall");
        CallFailed();
        return;
    case ModemState::msConnectPause:
        HandOver();
        return;
    case ModemState::msDtrLow:
        RaiseDtr();
        return;
    case ModemState::msDtrHigh:
        EndHangup();
        return;
    case ModemState::msIdle:
    case ModemState::msOnline:
    case ModemState::msVanta:
        return;
    }
}

// ---------------------------------------------------------------- receiving

void tModem::DataArrived(int count)
{
    // A terminating line reads nothing. At most kReadLimit bytes are taken per notification.
    if (count <= 0 || Terminating())
        return;
    const QByteArray bytes = fPort->Read(std::min(count, kReadLimit));
    switch (fState) {
    case ModemState::msOnline:
        OnlineBytes(bytes);
        return;
    case ModemState::msConnectPause:
        // The line is handed over only after a second without data.
        Wait(kSecondMs);
        return;
    case ModemState::msTest:
    case ModemState::msInit:
    case ModemState::msDial:
        fRxBuffer += bytes;
        AnswerArrived();
        return;
    default:
        // Other states keep what arrives only until the next Wait clears it.
        fRxBuffer += bytes;
        return;
    }
}

void tModem::AnswerArrived()
{
    // The whole buffer since the last Wait is classified, so an answer split over several reads is
    // recognised once it is complete.
    const tModemAnswer answer = ClassifyModemAnswer(fRxBuffer);
    switch (answer) {
    case tModemAnswer::Connect:
        LogEvent(LogLevel::Detail, fId, QString::fromLatin1(PrintableAnswer(fRxBuffer)));
        break;
    case tModemAnswer::Error:
        Log("RecError");
        CallFailed();
        return;
    case tModemAnswer::Busy:
        Log("RecBusy");
        CallFailed();
        return;
    case tModemAnswer::NoCarrier:
        Log("RecNoCarrier");
        CallFailed();
        return;
    case tModemAnswer::Incomplete:
    case tModemAnswer::Ok:
        break;
    }
    // Only the answer the state waits for ends the wait: an OK to the dial
    // command, a CONNECT to the test (a call left over) change nothing.
    const tModemAnswer awaited = fState == ModemState::msDial ? tModemAnswer::Connect : tModemAnswer::Ok;
    if (answer != awaited)
        return;
    // For example, an OK in msTest leads to msTestPause, and a second later the initialisation
    // string is sent.
    switch (fState) {
    case ModemState::msTest:
        Log("Oktest");
        Log("Start1sec");
        SetState(ModemState::msTestPause);
        break;
    case ModemState::msInit:
        fCurrentEntry->ClearError();
        Log("OkInit");
        Log("Start1Sec");
        SetState(ModemState::msInitPause);
        break;
    default:
        SetState(ModemState::msConnectPause);
        Log("Start1Sec");
        break;
    }
    // Every pause's second starts here, and the buffer is emptied with it.
    Wait(kSecondMs);
}

void tModem::OnlineBytes(const QByteArray& bytes)
{
    const QByteArray seen = fCallTail + bytes;
    // The last nine bytes seen are kept, one short of "NO CARRIER", so the word is found even when
    // split over two reads, as "NO CAR" followed by "RIER".
    fCallTail = seen.right(kNoCarrier.size() - 1);
    BytesArrived(bytes);
    // The state is checked after BytesArrived, so the word counts only while the line is still
    // online.
    if (fState == ModemState::msOnline && seen.contains(kNoCarrier)) {
        fCallTail.clear();
        Log("RecNoCarrier");
        LinkLost();
    }
}

void tModem::ModemStatusChanged()
{
    Log("ChgCarrier");
    LinkLost();
}

void tModem::LinkLost()
{
    // Online, the exchange is aborted. Before dialling, the call fails. Other states are left to
    // their own timer.
    switch (fState) {
    case ModemState::msOnline:
        ExchangeTask().AbortExchange();
        return;
    case ModemState::msTest:
    case ModemState::msTestPause:
    case ModemState::msInit:
    case ModemState::msInitPause:
        CallFailed();
        return;
    default:
        return;
    }
}

void tModem::ConnectionError(const QString& text)
{
    LogEvent(LogLevel::Error, fId, text);
    switch (fState) {
    case ModemState::msDial:
    case ModemState::msConnectPause:
        // Without its port the call cannot come.
        CallFailed();
        return;
    default:
        LinkLost();
        return;
    }
}

// ---------------------------------------------------------------- the call

tSerialTask& tModem::ExchangeTask()
{
    // Outside a call, the base line's task stands in.
    return fCurrentEntry ? *fCurrentEntry->fTask : tSerialLine::ExchangeTask();
}

bool tModem::CanExchange() const
{
    return fState == ModemState::msOnline;
}

void tModem::OpenLine()
{
    // The transport counts as open only once the call is up.
    if (fState == ModemState::msOnline)
        TransportOpened();
}

void tModem::CloseLine()
{
    StopTimer();
    ExchangeTask().LineClosed();
}

QByteArray tModem::ReplyOnTimeout()
{
    // On a timeout, the reply is what the assembler holds plus up to kTimeoutReadLimit bytes still
    // waiting in the port.
    QByteArray reply = fReplies.Pending();
    const int waiting = std::min(fPort->InQueue(), kTimeoutReadLimit);
    if (waiting > 0)
        reply += fPort->Read(waiting);
    return reply;
}

void tModem::ChildStopped()
{
    // Only the end of the polling of a call that is up leads to its hang-up;
    // a task that closes after its call was hung up has nothing to add.
    if (fState != ModemState::msOnline)
        return;
    fCallEnding = false;
    // Retry is off while a halt is under way, so that hang-up ends in idle instead of the next
    // entry.
    fHangupRetry = !fHalting;
    LowerDtr();
}

void tModem::DisconnectEntry(tTelephon* entry)
{
    // Only the entry being called is disconnected, and not while a hang-up is already under way.
    if (!entry || entry != fCurrentEntry)
        return;
    if (fState == ModemState::msDtrLow || fState == ModemState::msDtrHigh)
        return;
    // No disconnect is logged while the call is already ending.
    if (!fCallEnding)
        Log("SconnTel");
    if (fState == ModemState::msVanta) {
        DisconnectVanta();
        return;
    }
    if (entry->fTask->fIdleCount > 0)
        entry->ResetCallState();
    if (fState == ModemState::msOnline) {
        EndCall();
        return;
    }
    // Before the call is up, the attempt ends in a hang-up followed by the next due entry.
    fHangupRetry = true;
    LowerDtr();
}

void tModem::EndCall()
{
    tSerialTask& task = *fCurrentEntry->fTask;
    if (TaskRunning(task)) {
        // The exchange under way ends over the connection; the task's close
        // (ChildStopped) brings the hang-up, and nothing is sent after it.
        if (!std::exchange(fCallEnding, true))
            task.Stop();
        return;
    }
    fCallEnding = false;
    fHangupRetry = !fHalting;
    LowerDtr();
}

void tModem::CallFailed()
{
    // Nothing is failed without an entry being called.
    if (!fCurrentEntry)
        return;
    // The entry is marked in error and the display gets a failed collection stamped now; the
    // hang-up then moves on to the next due entry.
    fCurrentEntry->SetInError();
    status_display::SetLastColl(fCurrentEntry->fId, platform::Clock::Now(), false);
    if (fCurrentEntry->fTask->fIdleCount > 0)
        fCurrentEntry->ResetCallState();
    fHangupRetry = true;
    LowerDtr();
}

// ---------------------------------------------------------------- hang-up

void tModem::LowerDtr()
{
    // State and timer come first, then DTR: the second counts from the order to drop it, and a
    // failing SetDtr does not stop the sequence.
    SetState(ModemState::msDtrLow);
    Log("LowerDtr");
    Wait(kSecondMs);
    SetDtr(false);
}

void tModem::RaiseDtr()
{
    SetState(ModemState::msDtrHigh);
    Log("End1Sec");
    Log("RaiseDtr");
    Wait(kSecondMs);
    SetDtr(true);
}

void tModem::SetDtr(bool raise)
{
    // A port that is gone or never opened has no DTR to move: the hang-up
    // still runs its course.
    try {
        fPort->SetDtr(raise);
    } catch (const ECommError& error) {
        qCInfo(lcModem) << "modem line" << fId << "DTR" << raise << error.what();
    }
}

void tModem::EndHangup()
{
    Log("End1Sec");
    // Closing the port drops DTR once more, and is the only hang-up a port
    // has whose DTR cannot be driven (a pseudo-terminal, some adapters); the
    // next call opens it again.
    if (fPort->Enabled())
        ClosePort();
    if (!fHangupRetry) {
        GoIdle();
        return;
    }
    // The entry just called does its retry accounting with fRetryInterval before the next due
    // entry is chosen.
    if (fCurrentEntry)
        fCurrentEntry->RetryAccounting(fRetryInterval);
    FindDueEntry();
}

// ---------------------------------------------------------------- remote-driver entries

void tModem::StartVanta()
{
    // The worker, not the modem timer, drives the line from here. The entry's id is kept for logs
    // written when the worker is aborted.
    fCurrentEntry->ClearSchedule();
    fCurrentEntry->fWait = kVantaWait;
    fVantaLogId = fCurrentEntry->fId;
    fModemTimer.Cancel();
    SetState(ModemState::msVanta);
    LogEvent(LogLevel::Detail, fVantaLogId, Msg("VantaStart"));
    tDialUpWorkers* workers = DialUpWorkers();
    if (!workers) {
        LogEvent(LogLevel::Error, fVantaLogId, Msg("VantaCommOpenError"));
        // Without workers the attempt ends at once; VantaDone, still in msVanta, looks for the
        // next due entry.
        VantaDone();
        return;
    }
    // The line owns the worker through fVantaTask; its done callback brings the line back through
    // VantaDone.
    fVantaTask = workers->StartFullWork(*this, *fCurrentEntry, [this] { VantaDone(); });
    LogEvent(LogLevel::Detail, fVantaLogId, Msg("VantaStarted"));
}

void tModem::VantaDone()
{
    // Once StopVanta has set the state to idle, a late end of the worker starts nothing.
    if (fState != ModemState::msVanta)
        return;
    fVantaTask.reset();
    FindDueEntry();
}

void tModem::AbortVanta(const char* beginKey, const char* endKey)
{
    fModemTimer.Cancel();
    LogEvent(LogLevel::Detail, fVantaLogId, Msg(QString::fromLatin1(beginKey)));
    // AbortTask blocks until the worker's thread has ended, so the end key is logged after that
    // end.
    if (fVantaTask)
        fVantaTask->AbortTask();
    LogEvent(LogLevel::Detail, fVantaLogId, Msg(QString::fromLatin1(endKey)));
}

void tModem::StopVanta()
{
    // Idle first: the worker's end, however it comes, starts nothing more.
    SetState(ModemState::msIdle);
    AbortVanta("VantaStop", "VantaStopped");
    // Released only after the abort has waited for the worker.
    fVantaTask.reset();
    GoIdle();
}

void tModem::DisconnectVanta()
{
    // The line stays with the worker until its end calls the next entry.
    AbortVanta("VantaDisconnect", "VantaDisconnected");
}

// ---------------------------------------------------------------- structure

void tModem::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::WriteKey;
    // These keys follow the serial line's own, in the order LoadKeys expects them.
    tSerialLine::SaveKeys(file, indent);
    WriteKey(file, indent, QStringLiteral("TONE"), key_writer::Bool(fTone));
    WriteKey(file, indent, QStringLiteral("MODEMINITSTRING"), key_writer::Quoted(fInitString));
    WriteKey(file, indent, QStringLiteral("MODEMRETRIES"), QString::number(fRetries));
    WriteKey(file, indent, QStringLiteral("MODEMTIMEOUT"), QString::number(fConnectTimeout));
    WriteKey(file, indent, QStringLiteral("MODEMINTERVAL"), QString::number(fRetryInterval));
}

void tModem::LoadKeys(tBaseScan& scanner)
{
    // Each key must come in this order. The first two arguments of each ReadInteger bound the
    // value: MODEMRETRIES 1 to 9, MODEMTIMEOUT 30 to 65, MODEMINTERVAL 5 to 3600.
    tSerialLine::LoadKeys(scanner);
    scanner.Expect(u"TONE", 34);
    fTone = scanner.ReadBool(scan_code::kBoolExpected);
    scanner.Expect(u"MODEMINITSTRING", 71);
    fInitString = scanner.ReadText(scan_code::kTextExpected);
    scanner.Expect(u"MODEMRETRIES", 72);
    fRetries = scanner.ReadInteger(1, 9, 73);
    scanner.Expect(u"MODEMTIMEOUT", 74);
    fConnectTimeout = scanner.ReadInteger(30, 65, 75);
    scanner.Expect(u"MODEMINTERVAL", 76);
    fRetryInterval = scanner.ReadInteger(5, 3600, 77);
}

QString tModem::GetDriverXml(bool a, bool withDialUp)
{
    QString xml;
    // Without dial-up the line contributes nothing; otherwise each child's XML is appended in
    // child order.
    if (!withDialUp)
        return xml;
    for (tElement* child : fChildren)
        xml += child->GetDriverXml(a, withDialUp);
    return xml;
}

QString tModem::GetDriverIdXml()
{
    QString xml;
    // Each telephone entry describes its terminal with this line's serial setup text and
    // initialisation string.
    ForEachEntry(*this, [&](tTelephon& entry) { xml += entry.TerminalIdentityXml(SerialSetupText(), fInitString); });
    return xml;
}
