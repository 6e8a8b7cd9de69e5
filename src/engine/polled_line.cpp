/*
 * Hands a polled line's element operations to its serial task and carries its half-duplex
 * exchanges. Each request starts the exchange task's reply timer and sets fAwaitingReply; received
 * bytes go to the reply assembler only while that flag is set and are otherwise dropped as stale.
 * The time of the last received piece feeds the once-a-second stall check. fStopOwed pairs each
 * start or stop the parent asked for with one ChildStopped report.
 */
#include "engine/polled_line.h"

#include "config/messages.h"
#include "config/options.h"
#include "model/structure_dialogs.h"
#include "platform/acquisition_context.h"

#include <algorithm>

tPolledLine::tPolledLine(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind)), fTask(std::make_unique<tSerialTask>(this))
{
}

tPolledLine::~tPolledLine() = default;

tElement* tPolledLine::FindTerminal(int address)
{
    return ChildWithAddress(address);
}

int tPolledLine::GetMaxAddress() const
{
    return HighestChildAddress();
}

std::unique_ptr<tElement> tPolledLine::NewChild()
{
    return InsertTerminalDialog(*this);
}

bool tPolledLine::Edit()
{
    return EditDeviceDialog(*this);
}

void tPolledLine::Start()
{
    if (EnabledInTree()) {
        fStopOwed = true;
        // A fresh start counts as an exchange, so the stall limit runs from now and not from
        // before the stop.
        fLastExchange = platform::Clock::Now();
        fTask->Start();
    }
}

void tPolledLine::Stop()
{
    if (EnabledInTree()) {
        fStopOwed = true;
        fTask->Stop();
    } else if (fParent) {
        fParent->ChildStopped();
    }
}

// The parent hears of the line's stop once for each start or stop it asked
// for, whatever the operator switched meanwhile: a line switched off while
// the tree stops still owes its stop, and a line that ends its unattended
// pass by itself reports it.
void tPolledLine::ChildStopped()
{
    // std::exchange reads and clears the flag together, so a second report before a new start or
    // stop never reaches the parent.
    if (std::exchange(fStopOwed, false) && fParent)
        fParent->ChildStopped();
}

void tPolledLine::Enable()
{
    tElement::Enable();
    // Only an idle task is restarted; a task still running or stopping is left to go on.
    if (fTask->fState == TaskState::tsIdle && EnabledInTree() && IsAcquiring()) {
        // Clears fStopOwed and the task's stop request before Start sets the flag again.
        PrepareStart();
        Start();
    }
}

void tPolledLine::Disable()
{
    tElement::Disable();
    fTask->Stop();
}

void tPolledLine::PrepareStart()
{
    tElement::PrepareStart();
    fStopOwed = false;
    fTask->ClearStop();
}

void tPolledLine::PollDone()
{
    fTask->PollDone();
}

void tPolledLine::PollNoAnswer()
{
    fTask->PollNoAnswer();
}

void tPolledLine::PollAddress(int address)
{
    fTask->PollAddress(address);
}

void tPolledLine::PollAll()
{
    fTask->PollAll();
}

void tPolledLine::TerminalFailed()
{
    fTask->TerminalFailed();
}

void tPolledLine::LineFailed()
{
    fTask->LineFailed();
}

void tPolledLine::ConnectionError(const QString& text)
{
    fAwaitingReply = false;
    fTask->ConnectionError(text);
}

tSerialTask& tPolledLine::ExchangeTask()
{
    return *fTask;
}

bool tPolledLine::CanExchange() const
{
    return true;
}

int tPolledLine::SendAndWait(const QByteArray& text, int timeoutMs, const tCharSet& endChars)
{
    if (!CanExchange())
        return 0;
    // The assembler is set for this reply's end characters, and bytes already waiting are dropped
    // so they cannot be read as its reply.
    fReplies.Expect(endChars);
    DropStale(TakeWaiting());
    return Dispatch(text, timeoutMs);
}

int tPolledLine::Dispatch(const QByteArray& text, int timeoutMs)
{
    return Transmit(text, timeoutMs);
}

int tPolledLine::Transmit(const QByteArray& text, int timeoutMs)
{
    // Timer and flag are set before the write, so bytes answering the request are taken as its
    // reply and not dropped as stale.
    ExchangeTask().StartTimer(timeoutMs);
    fAwaitingReply = true;
    return WriteRequest(text);
}

QByteArray tPolledLine::ReadReply()
{
    // From now on, bytes that arrive for this request are stale.
    fAwaitingReply = false;
    return ReplyOnTimeout();
}

void tPolledLine::WaitReply(int timeoutMs)
{
    if (!CanExchange())
        return;
    // Unlike SendAndWait, nothing is sent and bytes waiting on the transport are not dropped.
    fReplies.Clear();
    ExchangeTask().StartTimer(timeoutMs);
    fAwaitingReply = true;
}

void tPolledLine::StopTimer()
{
    fAwaitingReply = false;
    ExchangeTask().CancelTimer();
}

int tPolledLine::GetPauseTime()
{
    return ExchangeTask().IsForcedPass() ? kForcedPauseMs : fPauseTime;
}

int tPolledLine::GetDataTime()
{
    return fDataTime;
}

int tPolledLine::GetEotTime()
{
    return fEotTime;
}

int tPolledLine::GetInterval()
{
    return fInterval;
}

bool tPolledLine::Started() const
{
    return fTask->fState != TaskState::tsIdle;
}

bool tPolledLine::MayStall() const
{
    return true;
}

int tPolledLine::StallLimitSeconds() const
{
    constexpr int kMinimumSeconds = 60;
    constexpr int kIntervals = 10;
    if (Options().StallTime > 0)
        return Options().StallTime;
    // Example: fInterval 10000 gives max(60, 100) = 100 seconds; fInterval 3000 gives 30, so 60.
    return std::max(kMinimumSeconds, kIntervals * fInterval / 1000);
}

void tPolledLine::CheckStalled(platform::tDateTime now)
{
    constexpr double kSecondsPerDay = 86400.0;
    // The factor shows tDateTime spans are in days; the span is truncated to whole seconds.
    const auto seconds = [](platform::tDateTime span) { return static_cast<int>(span * kSecondsPerDay); };
    // A line without an enabled terminal has nobody to exchange with.
    const bool started = Started() && MayStall() && CountEnabledChildren() > 0;
    const bool stalled = started && seconds(now - fLastExchange) > StallLimitSeconds();
    // Only a change is logged, so each stall and each recovery is reported once.
    if (stalled == fStalled)
        return;
    fStalled = stalled;
    if (stalled) {
        fStalledFrom = fLastExchange;
        LogEvent(LogLevel::Error, fId, MsgFormat("LineStalled", {seconds(now - fLastExchange)}));
    } else if (started) {
        LogEvent(LogLevel::Error, fId, MsgFormat("LineRecovered", {seconds(fLastExchange - fStalledFrom)}));
    }
}

void tPolledLine::CodeReceived(const tReplyAssembler::Piece&) {}

void tPolledLine::TransportOpened()
{
    fReplies.Clear();
    fAwaitingReply = false;
    DropStale(TakeWaiting());
    ExchangeTask().LineOpened();
}

void tPolledLine::BytesArrived(const QByteArray& bytes)
{
    // While terminating, bytes are not even counted as stale.
    if (bytes.isEmpty() || Terminating())
        return;
    if (!fAwaitingReply) {
        DropStale(bytes);
        return;
    }
    const tReplyAssembler::Piece piece = fReplies.Feed(bytes);
    // Any piece counts for the stall check, whatever the protocol makes of it.
    if (piece.kind != tReplyAssembler::Piece::Kind::None)
        fLastExchange = platform::Clock::Now();
    switch (piece.kind) {
    case tReplyAssembler::Piece::Kind::None:
        return;
    case tReplyAssembler::Piece::Kind::Frame:
        // The exchange goes on only if the protocol asks for more.
        fAwaitingReply = false;
        break;
    case tReplyAssembler::Piece::Kind::Code:
        // A code the protocol does not act on leaves the request waiting.
        CodeReceived(piece);
        break;
    }
    // Frames and codes both reach the exchange task; after a code the flag stays set, so the rest
    // of the reply is still taken.
    tReplyAssembler::Deliver(piece, ExchangeTask());
}

void tPolledLine::DropStale(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    fStaleBytes += bytes.size();
    LogEvent(LogLevel::Detail, fId, MsgFormat("StaleInput", {static_cast<int>(bytes.size())}));
    LogLineData(LogLevel::Detail, fId, bytes);
}
