/*
 * Runs the framed dialogue with one polled terminal as a state machine. NextAction picks the
 * turn's exchange and a Do or Start step sends its frame through Send, which records the state
 * awaited and hands the frame, the timeout and the ending letters to the terminal. FrameReceived
 * takes each reply (an empty reply is judged as a timeout), resets the state to psIdle and
 * dispatches on the state it was waiting in. The reply handlers then take the next step, retry
 * while fTries lasts, or end the turn through PollDone, TerminalFailed or LineFailed. fTries and
 * fBusyAnswers are reset only in NextAction, so every retry of one exchange draws on one budget.
 */
#include "engine/standard_protocol.h"

#include "config/messages.h"
#include "config/options.h"
#include "delivery/data_library.h"
#include "delivery/interface_library.h"
#include "delivery/save_clockings.h"
#include "engine/file_queue.h"
#include "log/fatal_stop.h"
#include "platform/acquisition_context.h"
#include "platform/message_result.h"

namespace {

// A message shown on the display stays there this long before the next
// exchange may overwrite it.
constexpr int kMessageShowMs = 200;
// A frame cut by a "z" among its bytes is completed at most up to this size;
// a line that keeps sending without ever closing the frame gets it judged.
constexpr qsizetype kMaxOpenFrame = 4096;

// Builds a bit set indexed by byte value, one bit per letter; Send hands it to the terminal as the
// letters that end the reply awaited.
tCharSet EndSet(const char* letters)
{
    tCharSet set;
    for (const char* c = letters; *c; ++c)
        set.set(static_cast<uint8_t>(*c));
    return set;
}

// Poll and status replies end on "y" or "z", addressing and data replies on "e" or "z", row and
// message replies on "e", "g" or "z", an acknowledgement only on "s", a repeated poll only on "y",
// the closing exchange only on "z".
const tCharSet kDataEnd = EndSet("yz");
const tCharSet kAddrEnd = EndSet("ez");
const tCharSet kRowEnd = EndSet("egz");
const tCharSet kAckEnd = EndSet("s");
const tCharSet kRepeatEnd = EndSet("y");
const tCharSet kEotEnd = EndSet("z");

// Tests for the letter anywhere in the reply, so "xez" counts as "e"; handlers test "e" first, so
// a reply holding both "e" and "z" is taken as accepted.
bool Has(const QByteArray& reply, char letter)
{
    return reply.contains(letter);
}

// A terminal's plain "nothing to send", as opposed to a frame that happens
// to carry the letter among its bytes.
bool IsNothingToSend(const QByteArray& reply)
{
    // Only the exact one-byte reply qualifies; a longer frame that contains "z" goes on to be
    // checked and parsed.
    return reply == "z";
}

} // namespace

// Used only by the debug trace in SetState; "?" covers a value outside the enum.
const char* ProtoStateName(ProtoState state)
{
    switch (state) {
    case ProtoState::psIdle: return "psIdle";
    case ProtoState::psPause: return "psPause";
    case ProtoState::psPoll: return "psPoll";
    case ProtoState::psAck: return "psAck";
    case ProtoState::psTimeAddr: return "psTimeAddr";
    case ProtoState::psTimeData: return "psTimeData";
    case ProtoState::psTimeEnd: return "psTimeEnd";
    case ProtoState::psDstAddr: return "psDstAddr";
    case ProtoState::psDstData: return "psDstData";
    case ProtoState::psDstEnd: return "psDstEnd";
    case ProtoState::psMsgAddr: return "psMsgAddr";
    case ProtoState::psMsgData: return "psMsgData";
    case ProtoState::psMsgWait: return "psMsgWait";
    case ProtoState::psFileAddr: return "psFileAddr";
    case ProtoState::psFileRow: return "psFileRow";
    case ProtoState::psDbAddr: return "psDbAddr";
    case ProtoState::psDbRow: return "psDbRow";
    case ProtoState::psInfo: return "psInfo";
    case ProtoState::psFailPause: return "psFailPause";
    }
    return "?";
}

// fLogId starts as the terminal's own id; ParseTransactions may point it at a concentrator's
// sub-terminal for one frame.
tStandardProtocol::tStandardProtocol(tElement* terminal) : tProtocol(terminal), fLogId(terminal->fId) {}

// ---------------------------------------------------------------- helpers

void tStandardProtocol::SetState(ProtoState state)
{
    // Setting the same state twice logs nothing, so the handlers may idle an already idle protocol
    // without noise.
    if (state == fState)
        return;
    qCDebug(lcProtocol).noquote() << fTerminal->fId << "[" << ProtoStateName(fState) << "] -> ["
                                  << ProtoStateName(state) << "]";
    fState = state;
}

void tStandardProtocol::Send(ProtoState state, const QByteArray& frame, int timeoutMs, const tCharSet& endSet)
{
    // Clearing the partial frame before each send keeps bytes of an earlier reply from being
    // joined to the reply to this request.
    fPartial.clear();
    SetState(state);
    fTerminal->SendAndWait(frame, timeoutMs, endSet);
}

void tStandardProtocol::LogError(const char* key) const
{
    LogError(key, fTerminal->fId);
}

void tStandardProtocol::LogError(const char* key, int32_t elementNo) const
{
    fTerminal->LogEvent(LogLevel::Error, elementNo, Msg(QString::fromLatin1(key)));
}

void tStandardProtocol::LogAttempt(const char* key) const
{
    // Every poll logs its attempt: the text is built only when somebody takes it.
    if (fTerminal->LogWanted(LogLevel::Detail))
        fTerminal->LogEvent(LogLevel::Detail, fTerminal->fId, Msg(QString::fromLatin1(key)) + AttemptSuffix());
}

// Decrements before testing: with MaxTries 3 the tries go 3 to 2 (retry), 2 to 1 (retry), 1 to 0
// (give up), so three requests are sent in all.
bool tStandardProtocol::Retry()
{
    --fTries;
    return fTries > 0;
}

// Logs every busy answer; answers 1 to 10 return true and the eleventh returns false. Busy answers
// never spend fTries.
bool tStandardProtocol::BusyAgain()
{
    LogError("Wack");
    return ++fBusyAnswers <= kMaxBusyAnswers;
}

bool tStandardProtocol::FromAnotherTerminal(const QByteArray& frame) const
{
    // A frame counts as foreign only if it passes the frame check, its address byte differs from
    // the one just sent and the line has a parent; a line without a parent never sees foreign
    // frames.
    if (frames::CheckFrame(frame) != frames::tFrameFault::None || frame.at(1) == fAddrChar || !fTerminal->fParent)
        return false;
    // The address byte is read as a digit offset: byte '3' asks the parent for terminal 3.
    const tElement* named = fTerminal->fParent->FindTerminal(static_cast<uint8_t>(frame.at(1)) - '0');
    return named && named != fTerminal;
}

// Spends no try: it logs the frame and waits one more data time in the same state, so the real
// reply can still be judged there.
void tStandardProtocol::IgnoreStale(ProtoState state, const QByteArray& frame)
{
    fTerminal->LogEvent(LogLevel::Error, fTerminal->fId, Msg("OtherTerminal"));
    fTerminal->LogLineData(LogLevel::Detail, fTerminal->fId, frame);
    SetState(state);
    fTerminal->WaitReply(fTerminal->GetDataTime());
}

// In psFailPause, a frame arriving in FrameReceived or a Stop ends the pause by reporting
// TerminalFailed.
void tStandardProtocol::FailAfterPause()
{
    fTerminal->SetInError();
    SetState(ProtoState::psFailPause);
    fTerminal->WaitReply(fTerminal->GetPauseTime());
}

int tStandardProtocol::MaxTries() const
{
    if (fTerminal->OnTelephone())
        return 20;
    if (fTerminal->OnTcpIp())
        return 10;
    return 3;
}

int tStandardProtocol::PollCount() const
{
    return fTerminal->OnTelephone() ? Options().RemotePollNumber : Options().LocalPollNumber;
}

// With MaxTries 3, a fresh exchange (fTries 3) shows " (1)"; after one Retry fTries is 2 and the
// suffix reads " (2)".
QString tStandardProtocol::AttemptSuffix() const
{
    return QStringLiteral(" (") + QString::number(MaxTries() - fTries + 1) + u')';
}

bool tStandardProtocol::CheckFrame(const QByteArray& reply) const
{
    const frames::tFrameFault fault = frames::CheckFrame(reply);
    if (fault == frames::tFrameFault::None)
        return true;
    LogError(frames::FaultKey(fault));
    return false;
}

// The frame check comes first; on a bad frame false is returned with discard false, both counts
// zero and payload untouched.
bool tStandardProtocol::ParseTransactions(const QByteArray& reply, QByteArray& payload, bool& discard,
                                          int& recordLength, int& recordCount)
{
    // Reset on every frame so a sub-terminal found in an earlier frame never carries over to this
    // one.
    fLogId = fTerminal->fId;
    discard = false;
    recordLength = 0;
    recordCount = 0;
    if (!CheckFrame(reply))
        return false;
    if (fTerminal->LogWanted(LogLevel::Summary))
        fTerminal->LogEvent(LogLevel::Summary, fLogId, Msg("ControlOk"));
    // Drops the four leading and three trailing frame bytes: a 20-byte frame gives the 13 bytes at
    // indices 4 to 16.
    payload = reply.mid(4, reply.size() - 7);
    if (fTerminal->IsCompressed())
        payload = frames::ExpandCompressed(payload);
    if (fTerminal->IsConcentrator()) {
        const int32_t owner = FindTerminalId(payload);
        // An owner of 0 means no sub-terminal was found; the frame itself is valid, so true is
        // returned with discard set and PollReply acknowledges it and hands it to DiscardClocking.
        if (owner == 0) {
            LogError("NotTerminal", fLogId);
            discard = true;
            return true;
        }
        fLogId = owner;
    }
    // A poll for one record delivers the whole payload as that record, whatever its length.
    if (PollCount() == 1) {
        recordLength = static_cast<int>(payload.size());
        recordCount = 1;
        return true;
    }
    if (fTerminal->LogWanted(LogLevel::Summary))
        fTerminal->LogEvent(LogLevel::Summary, fLogId, QString::fromLatin1(payload));
    recordLength = Options().TimbLen;
    // A record length below 1 cuts nothing: the payload goes whole, as the
    // save routine offers it, rather than be divided by it.
    if (recordLength < 1) {
        recordLength = static_cast<int>(payload.size());
        recordCount = 1;
        return true;
    }
    // Example: a 48-byte payload with TimbLen 16 gives 3 records; a 50-byte payload is not a
    // multiple and is discarded.
    if (payload.size() % recordLength != 0) {
        LogError("NotMultiple", fLogId);
        discard = true;
        return true;
    }
    recordCount = static_cast<int>(payload.size() / recordLength);
    return true;
}

// ---------------------------------------------------------------- entry points

void tStandardProtocol::Reset()
{
    fTerminal->SetAnswerChar('z');
}

void tStandardProtocol::ClearStop()
{
    fStopRequested = false;
}

// The flag is read by each Do and Start step before it sends, so an exchange already in flight
// runs on and the next step ends it.
void tStandardProtocol::Stop()
{
    fStopRequested = true;
    // Only a pending pause is cut short: the timer is stopped and the turn ends now with the
    // outcome the pause was going to give.
    if (fState == ProtoState::psPause || fState == ProtoState::psFailPause) {
        // The pause timer must not end the turn a second time.
        const bool failed = fState == ProtoState::psFailPause;
        SetState(ProtoState::psIdle);
        fTerminal->StopTimer();
        if (failed)
            fTerminal->TerminalFailed();
        else
            fTerminal->PollNoAnswer();
    }
}

// Terminating() ends all work; fTries and fBusyAnswers are reset here, so every exchange of a turn
// starts with a full budget.
void tStandardProtocol::NextAction()
{
    if (Terminating())
        return;
    fTries = MaxTries();
    fBusyAnswers = 0;
    if (fTerminal->OnTelephone())
        FileQueueRescan();
    FetchFileRow();
    // FetchFileRow always runs: any verdict other than NoRow, including Bad and EndOfFile, goes to
    // FileStep, so queued files come before all else.
    if (fRowResult != frames::tRowResult::NoRow) {
        FileStep();
        return;
    }
    // Reached only when no file row exists, so FetchDbRow may overwrite fRowOwner and fRowSub.
    if (FetchDbRow()) {
        DoDb();
        return;
    }
    // Flags are tested in this order; Fail does not clear fSendTime or fSendLegal, so a failed
    // time or table exchange is picked again at a later turn.
    if (fTerminal->fSendMsg)
        DoMsg();
    else if (fTerminal->fSendLegal)
        DoLegal();
    else if (fTerminal->fSendTime)
        DoAddress();
    else if (fTerminal->fSendInfo)
        StartInfo();
    else
        StartPoll();
}

// A code is taken only while idle, in a pause, or in the closing step of a time or table exchange;
// in the closing step the pending flag is cleared as EndReply would. Every other state ignores the
// code.
void tStandardProtocol::CodeReceived(int code)
{
    switch (fState) {
    case ProtoState::psTimeEnd:
        fTerminal->fSendTime = false;
        break;
    case ProtoState::psDstEnd:
        fTerminal->fSendLegal = false;
        break;
    case ProtoState::psIdle:
    case ProtoState::psPause:
        break;
    default:
        return;
    }
    SetState(ProtoState::psIdle);
    fTerminal->StopTimer();
    // -1 asks the line to poll every address; any other code selects one.
    if (code != -1)
        fTerminal->PollAddress(code);
    else
        fTerminal->PollAll();
}

// The state is idled before the failure report, so a late frame finds psIdle in FrameReceived and
// is dropped.
void tStandardProtocol::Abort()
{
    const ProtoState state = fState;
    SetState(ProtoState::psIdle);
    switch (state) {
    case ProtoState::psIdle:
        return;
    case ProtoState::psMsgAddr:
    case ProtoState::psMsgData:
    case ProtoState::psMsgWait:
        MsgFailed();
        return;
    case ProtoState::psFileAddr:
    case ProtoState::psFileRow:
        FileFailed();
        return;
    case ProtoState::psDbAddr:
    case ProtoState::psDbRow:
        DbFailed();
        return;
    // Any other exchange, a poll or a pause included, fails the whole line rather than one item.
    default:
        FailLine();
        return;
    }
}

// Once terminating, a frame is dropped without touching the partial frame or the state.
void tStandardProtocol::FrameReceived(const QByteArray& text)
{
    if (Terminating())
        return;
    const QByteArray raw = fPartial + text;
    fPartial.clear();
    const QByteArray reply = frames::ExtractReply(raw);
    // The line hands over a reply at the first "z" it sees, which may sit
    // among the bytes of a clocking: the rest of the frame is still coming.
    if ((fState == ProtoState::psPoll || fState == ProtoState::psInfo) && !text.isEmpty()
        && frames::IsOpenFrame(reply) && reply.size() < kMaxOpenFrame) {
        // Kept only while polling or asking status, only when bytes arrived and below
        // kMaxOpenFrame; an empty text, such as a timeout, sends what was kept on to be judged.
        fPartial = reply;
        fTerminal->WaitReply(fTerminal->GetDataTime());
        return;
    }
    // The state is captured and idled before dispatch: handlers that send set their own new state,
    // and those that end the turn leave the protocol idle.
    const ProtoState state = fState;
    SetState(ProtoState::psIdle);
    switch (state) {
    case ProtoState::psIdle:
        return;
    // A frame during a pause ends it at once, with the same outcome Stop gives for that pause.
    case ProtoState::psPause:
        fTerminal->PollNoAnswer();
        return;
    case ProtoState::psFailPause:
        fTerminal->TerminalFailed();
        return;
    case ProtoState::psPoll:
        PollReply(reply);
        return;
    case ProtoState::psAck:
        AckReply(reply);
        return;
    case ProtoState::psTimeAddr:
        AddrReply(reply, &tStandardProtocol::SendTime, &tStandardProtocol::DoAddress);
        return;
    case ProtoState::psTimeData:
        DataReply(reply, &tStandardProtocol::SendTime, &tStandardProtocol::DoAddress, ProtoState::psTimeEnd);
        return;
    // Any reply, an empty one included, closes the exchange.
    case ProtoState::psTimeEnd:
        EndReply(fTerminal->fSendTime);
        return;
    case ProtoState::psDstAddr:
        AddrReply(reply, &tStandardProtocol::SendLegal, &tStandardProtocol::DoLegal);
        return;
    case ProtoState::psDstData:
        DataReply(reply, &tStandardProtocol::SendLegal, &tStandardProtocol::DoLegal, ProtoState::psDstEnd);
        return;
    case ProtoState::psDstEnd:
        EndReply(fTerminal->fSendLegal);
        return;
    case ProtoState::psMsgAddr:
        // A failed message addressing retries the addressing; when tries run out MsgFailed ends
        // the turn without marking the terminal in error.
        if (Has(reply, 'e')) {
            SendMsg();
            return;
        }
        LogError(reply.isEmpty() ? "Timeout" : "NotAck");
        if (Retry())
            DoMsg();
        else
            MsgFailed();
        return;
    case ProtoState::psMsgData:
        MsgDataReply(reply);
        return;
    // A frame here starts the next exchange of the same turn through NextAction.
    case ProtoState::psMsgWait:
        NextAction();
        return;
    case ProtoState::psFileAddr:
        // A refused file addressing retries through FileStep, which checks the stop flag and the
        // row verdict again before re-addressing.
        RowAddrReply(reply, &tStandardProtocol::DoRow, &tStandardProtocol::FileStep, &tStandardProtocol::FileFailed);
        return;
    case ProtoState::psFileRow:
        FileRowReply(reply);
        return;
    case ProtoState::psDbAddr:
        RowAddrReply(reply, &tStandardProtocol::DoDbRow, &tStandardProtocol::DoDb, &tStandardProtocol::DbFailed);
        return;
    case ProtoState::psDbRow:
        DbRowReply(reply);
        return;
    case ProtoState::psInfo:
        InfoReply(reply);
        return;
    }
}

// ---------------------------------------------------------------- rows

void tStandardProtocol::FetchFileRow()
{
    QString line;
    int32_t owner = 0;
    int sub = -1;
    // Children of a concentrator with a queued file go first; otherwise the terminal's own queue
    // is read.
    if (fTerminal->IsConcentrator() && fTerminal->FindChildWithFile(owner, sub, line)) {
        fRowOwner = owner;
        fRowSub = sub;
    } else {
        fRowOwner = fTerminal->fId;
        fRowSub = -1;
        line = FileQueueNextRow(fRowOwner);
    }
    // The end-of-file marker yields EndOfFile; any other line gets the parser's verdict and its
    // bytes in fRow.
    if (line == kFileQueueEof)
        fRowResult = frames::tRowResult::EndOfFile;
    else
        fRowResult = frames::ParseFileRow(line.toLatin1(), fRow);
}

bool tStandardProtocol::FetchDbRow()
{
    QByteArray text;
    int32_t owner = 0;
    int sub = -1;
    bool offered = false;
    if (fTerminal->IsConcentrator() && fTerminal->FindChildWithData(owner, sub, text)) {
        fRowOwner = owner;
        fRowSub = sub;
        offered = true;
    } else {
        fRowOwner = fTerminal->fId;
        fRowSub = -1;
        offered = DataAvailable(fRowOwner, text);
    }
    // fRowResult changes only when a row was offered; otherwise it keeps the file verdict.
    if (offered)
        fRowResult = frames::ParseDbRow(text, fRow);
    return offered;
}

void tStandardProtocol::FileStep()
{
    // End of file is tested first, so a finished queue is closed even after a stop; a stop then
    // fails the file before a bad row is judged.
    if (fRowResult == frames::tRowResult::EndOfFile) {
        LogError("TrasmOk");
        FileQueueDone(fRowOwner);
        if (fTerminal->OnTelephone())
            FileQueueRescan();
        fTerminal->PollDone();
    } else if (fStopRequested) {
        FileFailed();
    } else if (fRowResult == frames::tRowResult::Bad) {
        LogError("StringErr");
        FileFailed();
    } else {
        DoFile();
    }
}

// ---------------------------------------------------------------- requests

void tStandardProtocol::StartPoll()
{
    // The address byte is recomputed at every request, so a change of address reaches the next
    // frame sent.
    fAddrChar = frames::AddressChar(fTerminal->GetAddress());
    if (fStopRequested) {
        fTerminal->PollDone();
        return;
    }
    fLogId = fTerminal->fId;
    LogAttempt("StartPoll");
    Send(ProtoState::psPoll, frames::PollFrame(fAddrChar, PollCount()), fTerminal->GetDataTime(), kDataEnd);
}

void tStandardProtocol::DoAddress()
{
    fAddrChar = frames::AddressChar(fTerminal->GetAddress());
    if (fStopRequested) {
        fTerminal->PollDone();
        return;
    }
    LogAttempt("DoAddress");
    Send(ProtoState::psTimeAddr, frames::AddressingFrame(fAddrChar), fTerminal->GetEotTime(), kAddrEnd);
}

void tStandardProtocol::SendTime()
{
    fAddrChar = frames::AddressChar(fTerminal->GetAddress());
    // The clock is read at each send, so a frame resent through SendTime carries the time of that
    // send.
    const platform::tDateTime now = platform::Clock::Now();
    const platform::DateFields date = platform::DecodeDate(now);
    const platform::TimeFields time = platform::DecodeTime(now);
    fTerminal->LogEvent(LogLevel::Summary, fTerminal->fId,
                        MsgFormat("SendTime", {time.hour, time.minute, time.second}));
    Send(ProtoState::psTimeData, frames::DateTimeFrame(fAddrChar, date, time), fTerminal->GetEotTime(), kAddrEnd);
}

void tStandardProtocol::DoLegal()
{
    fAddrChar = frames::AddressChar(fTerminal->GetAddress());
    if (fStopRequested) {
        fTerminal->PollDone();
        return;
    }
    LogAttempt("DoLegal");
    Send(ProtoState::psDstAddr, frames::AddressingFrame(fAddrChar), fTerminal->GetEotTime(), kAddrEnd);
}

void tStandardProtocol::SendLegal()
{
    fAddrChar = frames::AddressChar(fTerminal->GetAddress());
    const platform::DateFields day = platform::DecodeDate(Options().LegalDay);
    const platform::TimeFields change = platform::DecodeTime(Options().LegalTime);
    const platform::TimeFields newTime = platform::DecodeTime(Options().LegalNewTime);
    // day.year % 100 logs the year as two digits.
    fTerminal->LogEvent(LogLevel::Summary, fTerminal->fId,
                        MsgFormat("SendLegal", {day.month, day.day, change.hour, change.minute, day.year % 100,
                                                day.month, day.day, newTime.hour, newTime.minute}));
    Send(ProtoState::psDstData, frames::LegalFrame(fAddrChar, day, change, newTime), fTerminal->GetEotTime(),
         kAddrEnd);
}

void tStandardProtocol::DoMsg()
{
    fAddrChar = frames::AddressChar(fTerminal->GetAddress());
    // A stop here reports the message as not shown and ends the turn.
    if (fStopRequested) {
        MsgFailed();
        return;
    }
    LogAttempt("DoMsg");
    Send(ProtoState::psMsgAddr, frames::AddressingFrame(fAddrChar), fTerminal->GetEotTime(), kAddrEnd);
}

void tStandardProtocol::SendMsg()
{
    fAddrChar = frames::AddressChar(fTerminal->GetAddress());
    // Only a concentrator adds the sub-address of the message target; -1 means no sub-address.
    const int sub = fTerminal->IsConcentrator() ? fTerminal->fMsgAddress : -1;
    fTerminal->LogEvent(LogLevel::Detail, fTerminal->fId, Msg("SendMsg"));
    Send(ProtoState::psMsgData, frames::TextFrame(fAddrChar, sub, fTerminal->fMessage.toLatin1()),
         fTerminal->GetDataTime(), kRowEnd);
}

void tStandardProtocol::DoFile()
{
    fAddrChar = frames::AddressChar(fTerminal->GetAddress());
    if (fStopRequested) {
        FileFailed();
        return;
    }
    LogAttempt("DoFile");
    Send(ProtoState::psFileAddr, frames::AddressingFrame(fAddrChar), fTerminal->GetEotTime(), kAddrEnd);
}

void tStandardProtocol::DoRow()
{
    fAddrChar = frames::AddressChar(fTerminal->GetAddress());
    // fRow and fRowSub come from the last fetch, so the row goes to the sub-terminal that owns it.
    const int sub = fTerminal->IsConcentrator() ? fRowSub : -1;
    fTerminal->LogEvent(LogLevel::Summary, fTerminal->fId, MsgFormat("DoRow", {fRowOwner}));
    Send(ProtoState::psFileRow, frames::TextFrame(fAddrChar, sub, fRow), fTerminal->GetDataTime(), kRowEnd);
}

void tStandardProtocol::DoDb()
{
    fAddrChar = frames::AddressChar(fTerminal->GetAddress());
    // A data-library row the parser rejected fails at once, before the terminal is addressed.
    if (fRowResult == frames::tRowResult::Bad) {
        LogError("StringErr");
        DbFailed();
        return;
    }
    LogAttempt("DoDb");
    Send(ProtoState::psDbAddr, frames::AddressingFrame(fAddrChar), fTerminal->GetEotTime(), kAddrEnd);
}

void tStandardProtocol::DoDbRow()
{
    fAddrChar = frames::AddressChar(fTerminal->GetAddress());
    const int sub = fTerminal->IsConcentrator() ? fRowSub : -1;
    fTerminal->LogEvent(LogLevel::Summary, fTerminal->fId, MsgFormat("DoDbRow", {fRowOwner}));
    Send(ProtoState::psDbRow, frames::TextFrame(fAddrChar, sub, fRow), fTerminal->GetDataTime(), kRowEnd);
}

void tStandardProtocol::StartInfo()
{
    fAddrChar = frames::AddressChar(fTerminal->GetAddress());
    if (fStopRequested) {
        fTerminal->PollDone();
        return;
    }
    LogAttempt("StartInfo");
    Send(ProtoState::psInfo, frames::StatusRequestFrame(fAddrChar), fTerminal->GetDataTime(), kDataEnd);
}

// The acknowledgement is awaited for the EOT time, ending only on "s".
void tStandardProtocol::Acknowledge()
{
    Send(ProtoState::psAck, QByteArrayLiteral("e"), fTerminal->GetEotTime(), kAckEnd);
}

// ---------------------------------------------------------------- endings

void tStandardProtocol::FileFailed()
{
    // Hands the row's owner to the file queue as failed, then marks the terminal in error and ends
    // the turn as failed.
    LogError("FileDiscarded");
    FileQueueFailed(fRowOwner);
    Fail();
}

void tStandardProtocol::DbFailed()
{
    // Discards the owner's data-library row, then ends the turn as failed.
    LogError("DbDiscard");
    DataDiscard(fRowOwner);
    Fail();
}

void tStandardProtocol::MsgFailed()
{
    // The flag is cleared even on failure, so a failed message is reported once and not sent
    // again; the turn ends through PollDone, leaving the terminal's error state as it was.
    fTerminal->fSendMsg = false;
    ReportMessage(false);
    fTerminal->PollDone();
}

void tStandardProtocol::ReportMessage(bool shown)
{
    // One outcome per message: a later cancellation must not report it again.
    const tClientHandle owner = fTerminal->fMessageOwner;
    // An owner of 0 means no client waits for an outcome.
    if (owner == 0)
        return;
    fTerminal->fMessageOwner = 0;
    ReplyMessageResult(owner, fTerminal->fId, shown);
}

// Fails this terminal's turn; FailLine instead reports the whole line as failed.
void tStandardProtocol::Fail()
{
    fTerminal->SetInError();
    fTerminal->TerminalFailed();
}

void tStandardProtocol::FailLine()
{
    fTerminal->SetInError();
    fTerminal->LineFailed();
}

// ---------------------------------------------------------------- replies

void tStandardProtocol::PollReply(const QByteArray& reply)
{
    // A terminal with nothing to send is no longer in error; its turn waits out the pause before
    // ending.
    if (IsNothingToSend(reply)) {
        fTerminal->ClearError();
        SetState(ProtoState::psPause);
        fTerminal->WaitReply(fTerminal->GetPauseTime());
        return;
    }
    // A timeout sends the full poll frame again.
    if (reply.isEmpty()) {
        LogError("Timeout", fLogId);
        if (Retry())
            StartPoll();
        else
            Fail();
        return;
    }
    if (FromAnotherTerminal(reply)) {
        IgnoreStale(ProtoState::psPoll, reply);
        return;
    }
    QByteArray payload;
    bool discard = false;
    int recordLength = 0;
    int recordCount = 0;
    // After a bad frame a lone "z" is sent and a reply ending in "y" is awaited in psPoll; when
    // tries run out the turn ends after the pause.
    if (!ParseTransactions(reply, payload, discard, recordLength, recordCount)) {
        if (Retry())
            Send(ProtoState::psPoll, QByteArrayLiteral("z"), fTerminal->GetDataTime(), kRepeatEnd);
        else
            FailAfterPause();
        return;
    }
    // A valid frame clears the error state even when its payload is discarded.
    fTerminal->ClearError();
    if (discard) {
        DiscardClocking(fLogId, payload, QStringLiteral("; ") + Msg("TNotFnd"));
        LogError("TranDiscarded", fLogId);
        Acknowledge();
        return;
    }
    // fAnswer is passed to the save routine; AfterAck sends it back after the acknowledgement when
    // it is not empty.
    const int32_t result = SaveClockings(fLogId, payload, recordLength, recordCount, fAnswer);
    switch (result) {
    case save_result::kSaved:
    case save_result::kProblem:
    case save_result::kDiscarded:
        Acknowledge();
        return;
    // Idled before the stop so no later frame is judged.
    case save_result::kFatal:
        SetState(ProtoState::psIdle);
        FatalStop(QStringLiteral("ErrAbort"));
        return;
    default:
        // Not acknowledged: the terminal keeps its clockings and sends them again.
        fAnswer.clear();
        fTerminal->PollDone();
        return;
    }
}

// Any "s" in the reply accepts the acknowledgement; another non-empty reply retries it, and when
// tries run out the turn goes on anyway.
void tStandardProtocol::AckReply(const QByteArray& reply)
{
    if (Has(reply, 's')) {
        AfterAck();
        return;
    }
    if (!reply.isEmpty()) {
        LogError("NotEot");
        fTerminal->LogLineData(LogLevel::Detail, fTerminal->fId, reply);
        if (Retry())
            Acknowledge();
        else
            AfterAck();
        return;
    }
    // A timeout spends one try but sends no retry.
    LogError("Timeout");
    --fTries;
    AfterAck();
}

// With an answer to send, it goes through InviaRisposta and NextAction starts another exchange in
// the same turn with fresh tries; without one the turn ends.
void tStandardProtocol::AfterAck()
{
    if (!fAnswer.isEmpty()) {
        fTerminal->LogEvent(LogLevel::Detail, fTerminal->fId, Msg("Answer"));
        fTerminal->LogLineData(LogLevel::Detail, fTerminal->fId, fAnswer);
        const QString answer = QString::fromLatin1(fAnswer);
        fAnswer.clear();
        InviaRisposta(fLogId, answer);
        NextAction();
        return;
    }
    if (fTerminal->LogWanted(LogLevel::Detail))
        fTerminal->LogEvent(LogLevel::Detail, fLogId, Msg("NoAnswer"));
    fTerminal->PollDone();
}

// Serves the time and table addressing: "e" moves to the data step, anything else readdresses or
// fails.
void tStandardProtocol::AddrReply(const QByteArray& reply, void (tStandardProtocol::*next)(),
                                  void (tStandardProtocol::*again)())
{
    if (Has(reply, 'e')) {
        (this->*next)();
        return;
    }
    LogError(reply.isEmpty() ? "Timeout" : "NotAck");
    if (Retry())
        (this->*again)();
    else
        Fail();
}

// The addressing and the data step share fTries, since nothing resets it between them.
void tStandardProtocol::DataReply(const QByteArray& reply, void (tStandardProtocol::*resend)(),
                                  void (tStandardProtocol::*readdress)(), ProtoState endState)
{
    if (Has(reply, 'e')) {
        Send(endState, QByteArrayLiteral("s"), fTerminal->GetEotTime(), kEotEnd);
        return;
    }
    // "z" resends the data frame alone; a timeout or an unexpected reply goes back through the
    // addressing.
    if (Has(reply, 'z')) {
        LogError("NakOk");
        if (Retry())
            (this->*resend)();
        else
            Fail();
        return;
    }
    LogError(reply.isEmpty() ? "Timeout" : "NotAck");
    if (Retry())
        (this->*readdress)();
    else
        Fail();
}

// flag is the terminal's fSendTime or fSendLegal, cleared as the exchange ends.
void tStandardProtocol::EndReply(bool& flag)
{
    flag = false;
    fTerminal->PollDone();
}

void tStandardProtocol::MsgDataReply(const QByteArray& reply)
{
    // Accepted: reported as shown, then a wait of kMessageShowMs holds back the next exchange.
    if (Has(reply, 'e')) {
        fTerminal->fSendMsg = false;
        ReportMessage(true);
        SetState(ProtoState::psMsgWait);
        fTerminal->WaitReply(kMessageShowMs);
        return;
    }
    // Busy re-addresses without spending a try, up to kMaxBusyAnswers times.
    if (Has(reply, 'g')) {
        if (BusyAgain())
            DoMsg();
        else
            MsgFailed();
        return;
    }
    if (reply.isEmpty()) {
        LogError("Timeout");
        if (Retry())
            DoMsg();
        else
            MsgFailed();
        return;
    }
    // "z" resends the text alone; a timeout or an unexpected reply re-addresses first.
    if (Has(reply, 'z')) {
        LogError("NakOk");
        if (Retry())
            SendMsg();
        else
            MsgFailed();
        return;
    }
    LogError("NotAck");
    if (Retry())
        DoMsg();
    else
        MsgFailed();
}

void tStandardProtocol::RowAddrReply(const QByteArray& reply, void (tStandardProtocol::*next)(),
                                     void (tStandardProtocol::*again)(), void (tStandardProtocol::*failed)())
{
    if (Has(reply, 'e')) {
        (this->*next)();
        return;
    }
    if (reply.isEmpty())
        LogError("Timeout");
    else
        LogError(Has(reply, 'z') ? "NakOk" : "NotAck");
    if (Retry())
        (this->*again)();
    else
        (this->*failed)();
}

void tStandardProtocol::FileRowReply(const QByteArray& reply)
{
    // Each accepted row starts a new exchange through NextAction, which fetches the next row, so a
    // file goes row by row with fresh tries for each.
    if (Has(reply, 'e')) {
        NextAction();
        return;
    }
    // Busy sends the same row again after re-addressing, since fRow is left as it is.
    if (Has(reply, 'g')) {
        if (BusyAgain())
            FileStep();
        else
            FileFailed();
        return;
    }
    if (Has(reply, 'z')) {
        LogError("NakOk");
        if (Retry())
            DoRow();
        else
            FileFailed();
        return;
    }
    LogError(reply.isEmpty() ? "Timeout" : "NotAck");
    if (Retry())
        FileStep();
    else
        FileFailed();
}

void tStandardProtocol::DbRowReply(const QByteArray& reply)
{
    // A data-library row is delivered one per turn: once accepted it is marked sent and the turn
    // ends.
    if (Has(reply, 'e')) {
        LogError("TrasmOk");
        DataSended(fRowOwner);
        fTerminal->PollDone();
        return;
    }
    if (Has(reply, 'g')) {
        if (BusyAgain())
            DoDb();
        else
            DbFailed();
        return;
    }
    if (Has(reply, 'z')) {
        LogError("NakOk");
        if (Retry())
            DoDbRow();
        else
            DbFailed();
        return;
    }
    LogError(reply.isEmpty() ? "Timeout" : "NotAck");
    if (Retry())
        DoDb();
    else
        DbFailed();
}

// A foreign frame spends no try; a timeout or a bad frame retries the whole request.
void tStandardProtocol::InfoReply(const QByteArray& reply)
{
    // Nothing to report now: the request is done, the sub-terminals are polled
    // and the status countdown asks again when it comes round.
    if (IsNothingToSend(reply)) {
        fTerminal->ClearError();
        fTerminal->fSendInfo = false;
        fTerminal->PollDone();
        return;
    }
    if (FromAnotherTerminal(reply)) {
        IgnoreStale(ProtoState::psInfo, reply);
        return;
    }
    if (reply.isEmpty())
        LogError("Timeout");
    else if (CheckFrame(reply)) {
        ApplyStatus(reply);
        fTerminal->fSendInfo = false;
        fTerminal->PollDone();
        return;
    }
    if (Retry()) {
        StartInfo();
        return;
    }
    // Giving up clears the request, so the failed status request is not asked again at once.
    fTerminal->fSendInfo = false;
    Fail();
}

// Only terminals found through this element are updated; a byte of 1 puts one in error, 2 clears
// it, any other value changes nothing.
void tStandardProtocol::ApplyStatus(const QByteArray& frame)
{
    // Status bytes sit between the two header bytes and the check
    // characters; sub-address 15 is never reported, so the fifteenth byte
    // belongs to 16.
    const qsizetype first = 3;
    const qsizetype last = frame.size() - 4;
    for (qsizetype i = first; i <= last; ++i) {
        const int k = static_cast<int>(i - first + 1);
        // Example: a 22-byte frame has status bytes at indices 3 to 18, sixteen bytes, for
        // sub-addresses 1 to 14, 16 and 17.
        const int subAddress = k <= 14 ? k : k + 1;
        tElement* terminal = fTerminal->FindTerminal(subAddress);
        if (!terminal)
            continue;
        if (frame[i] == 1)
            terminal->SetInError();
        else if (frame[i] == 2)
            terminal->ClearError();
    }
}
