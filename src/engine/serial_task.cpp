/*
 * Drives a line's polling as a state machine over TaskState. Start opens the line, LineOpened
 * begins a cycle, and terminals are started one at a time through NextTerminal until none is left;
 * the task then waits the line's interval and goes on. Replies and timer events reach the current
 * terminal only while polling. Outcomes come back through PollDone, PollNoAnswer, TerminalFailed
 * or EndOnError, and most of them end in Advance. Stop requests, failures and single-pass runs
 * lead to closing the line, and LineClosed and ConnectionError decide between reopening after the
 * retry delay and reporting the task as stopped.
 */
#include "engine/serial_task.h"

#include "config/messages.h"
#include "engine/engine_log.h"
#include "model/element.h"
#include "model/net.h"
#include "platform/acquisition_context.h"
#include "platform/clock.h"
#include "platform/status_display.h"

namespace {

// A telephone line hangs up after this many polls in a row go unanswered.
constexpr int kIdleCallLimit = 5;

// A nonzero SinglePassLimit switch marks an unattended run that makes one pass over the terminals
// and then closes the line.
bool SinglePass()
{
    return Switches().SinglePassLimit != 0;
}

} // namespace

const char* TaskStateName(TaskState state)
{
    switch (state) {
    case TaskState::tsIdle:
        return "tsIdle";
    case TaskState::tsOpening:
        return "tsOpening";
    case TaskState::tsClosing:
        return "tsClosing";
    case TaskState::tsPolling:
        return "tsPolling";
    case TaskState::tsWaitCycle:
        return "tsWaitCycle";
    case TaskState::tsWaitReopen:
        return "tsWaitReopen";
    }
    return "?";
}

void tSerialTask::SetState(TaskState state)
{
    // Only real changes are logged; setting the same state again is silent.
    if (state != fState)
        qCDebug(lcTask).noquote() << fElement->fId << TaskStateName(fState) << "->" << TaskStateName(state);
    fState = state;
}

void tSerialTask::Start()
{
    if (fElement->fChildren.IsEmpty()) {
        // An unattended pass over a line without terminals is over at once.
        if (SinglePass())
            fElement->ChildStopped();
        return;
    }
    fElement->ClearError();
    SetState(TaskState::tsOpening);
    fElement->OpenLine();
}

void tSerialTask::LineOpened()
{
    // An open report arriving in any other state, such as tsClosing after a Stop, is ignored.
    if (fState != TaskState::tsOpening)
        return;
    fElement->ClearError();
    SetState(TaskState::tsPolling);
    StartCycle();
    fIdleCount = 0;
}

void tSerialTask::StartCycle()
{
    if (fStopRequested) {
        fElement->ChildStopped();
        return;
    }
    // With no terminals, nothing is started and no timer is set.
    if (fElement->fChildren.IsEmpty())
        return;
    fCurrent = -1;
    if (tElement* t = NextTerminal()) {
        // Only the terminal that opens a cycle has its protocol reset before it starts.
        t->ResetProtocol();
        t->Start();
    } else {
        SetState(TaskState::tsWaitCycle);
        StartTimer(fElement->GetInterval());
    }
}

void tSerialTask::Advance()
{
    // A forced pass counts down one step per terminal: PollAll with 3 terminals sets 3, and the
    // flag clears on the step that takes the count from 1 to 0.
    if (fForcedLeft > 0) {
        if (fForcedLeft == 1)
            fForcedPass = false;
        --fForcedLeft;
    }
    if (fStopRequested) {
        SetState(TaskState::tsClosing);
        fElement->CloseLine();
        return;
    }
    if (tElement* t = NextTerminal()) {
        t->Start();
    } else if (SinglePass()) {
        SetState(TaskState::tsClosing);
        fElement->CloseLine();
    } else {
        SetState(TaskState::tsWaitCycle);
        StartTimer(fElement->GetInterval());
    }
}

void tSerialTask::PollDone()
{
    // Accepted only while polling or waiting, so a completion that arrives during opening, closing
    // or a reopen wait is dropped.
    if (fState != TaskState::tsPolling && fState != TaskState::tsWaitCycle)
        return;
    fIdleCount = 0;
    Advance();
}

void tSerialTask::PollNoAnswer()
{
    // A telephone line hangs up on the fifth unanswered poll in a row; any answered poll resets
    // the count in PollDone.
    fIdleCount += 1;
    if (fElement->IsTelephone() && fIdleCount >= kIdleCallLimit)
        HangUp(Msg("CommEnded"), true);
    else
        CheckSinglePassLimit();
}

void tSerialTask::CheckSinglePassLimit()
{
    const int limit = Switches().SinglePassLimit;
    // The run fails once unanswered polls exceed the limit: with a limit of 3, the fourth in a row
    // fails it. Advance still runs and then sees the stop request.
    if (limit != 0 && limit < fIdleCount)
        MarkRunFailed();
    Advance();
}

void tSerialTask::EndOnError()
{
    if (SinglePass())
        MarkRunFailed();
    Advance();
}

void tSerialTask::MarkRunFailed()
{
    // The failure is recorded on the net root when there is one; the stop request makes the next
    // Advance close the line.
    if (tNet* root = NetRoot())
        root->fFailed = true;
    fStopRequested = true;
}

void tSerialTask::HangUp(const QString& text, bool success)
{
    fElement->LogEvent(LogLevel::Detail, fElement->fId, text);
    // The last collection is recorded with the current time and the given outcome.
    status_display::SetLastColl(fElement->fId, platform::Clock::Now(), success);
    SetState(TaskState::tsClosing);
    fElement->Disconnect();
}

void tSerialTask::TerminalFailed()
{
    // When every terminal is in error, the whole line is treated as failed; otherwise only this
    // terminal's turn ends.
    if (fElement->AllTerminalsInError())
        LineFailed();
    else
        EndOnError();
}

void tSerialTask::LineFailed()
{
    // Telephone lines hang up, lines that are neither telephone nor TCP/IP move on, and TCP/IP
    // lines close on a single pass or else go through ConnectionError and are reopened after the
    // retry delay.
    if (fElement->IsTelephone()) {
        HangUp(Msg("TooManyErrors"), false);
    } else if (!fElement->IsTcpIp()) {
        EndOnError();
    } else if (SinglePass()) {
        SetState(TaskState::tsClosing);
        fElement->CloseLine();
    } else {
        ConnectionError(Msg("TooManyErrors"));
    }
}

void tSerialTask::PollAddress(int address)
{
    // A terminal found by address is started directly; if none is found, the line goes into the
    // interval wait.
    if (tElement* t = ChooseByAddress(address)) {
        t->Start();
    } else {
        SetState(TaskState::tsWaitCycle);
        StartTimer(fElement->GetInterval());
    }
}

void tSerialTask::PollAll()
{
    // One forced step per terminal, counted down in Advance.
    fForcedLeft = fElement->fChildren.Count();
    fForcedPass = true;
    Advance();
}

void tSerialTask::FrameArrived(const QByteArray& text)
{
    // Only a reply ends the reply timeout: a stray frame while waiting out the
    // interval must not cancel the wait, or the line would never look again.
    if (fState != TaskState::tsPolling)
        return;
    CancelTimer();
    if (tElement* t = CurrentTerminal())
        t->ReceiveFrame(text);
}

void tSerialTask::CodeArrived(int code)
{
    if (fState != TaskState::tsPolling)
        return;
    // A code does not cancel the timer; the terminal decides what the code means.
    if (tElement* t = CurrentTerminal())
        t->ReceiveCode(code);
}

void tSerialTask::TimerExpired()
{
    CancelTimer();
    switch (fState) {
    case TaskState::tsPolling:
        // On a reply timeout, the terminal gets whatever the line still holds, possibly nothing,
        // as a frame.
        if (tElement* t = CurrentTerminal())
            t->ReceiveFrame(fElement->ReadReply());
        break;
    case TaskState::tsWaitCycle:
        SetState(TaskState::tsPolling);
        // The interval is over: the task returns to polling and moves on through PollDone and
        // Advance.
        PollDone();
        break;
    case TaskState::tsWaitReopen:
        SetState(TaskState::tsOpening);
        // After the retry delay, the line is opened again.
        fElement->OpenLine();
        break;
    case TaskState::tsIdle:
    case TaskState::tsOpening:
    case TaskState::tsClosing:
        break;
    }
}

void tSerialTask::Stop()
{
    switch (fState) {
    case TaskState::tsIdle:
        fElement->ChildStopped();
        break;
    case TaskState::tsOpening:
        SetState(TaskState::tsClosing);
        fElement->CloseLine();
        break;
    case TaskState::tsPolling:
    case TaskState::tsWaitCycle:
        if (tElement* t = CurrentTerminal()) {
            // The exchange under way finishes; Advance then closes the line.
            fStopRequested = true;
            t->Stop();
        } else {
            SetState(TaskState::tsClosing);
            fElement->CloseLine();
        }
        break;
    case TaskState::tsWaitReopen:
        // A pending reopen is cancelled and the task reports that it stopped at once.
        CancelTimer();
        SetState(TaskState::tsIdle);
        fElement->ChildStopped();
        break;
    case TaskState::tsClosing:
        break;
    }
}

void tSerialTask::LineClosed()
{
    switch (fState) {
    case TaskState::tsClosing:
        SetState(TaskState::tsIdle);
        fElement->ChildStopped();
        break;
    case TaskState::tsPolling:
        // A line that closes while polling is reopened after the retry delay.
        SetState(TaskState::tsWaitReopen);
        StartTimer(fElement->GetRetryDelay());
        break;
    case TaskState::tsWaitReopen:
        StartTimer(fElement->GetRetryDelay());
        break;
    case TaskState::tsIdle:
    case TaskState::tsOpening:
    case TaskState::tsWaitCycle:
        SetState(TaskState::tsIdle);
        break;
    }
}

void tSerialTask::ConnectionError(const QString& text)
{
    CancelTimer();
    fElement->SetInError();
    fElement->LogEvent(LogLevel::Error, fElement->fId,
                       text + QStringLiteral(" Status= ") + QString::number(static_cast<int>(fState)));
    switch (fState) {
    case TaskState::tsOpening:
        if (SinglePass()) {
            // An unattended run that could not reach a line has failed.
            MarkRunFailed();
            SetState(TaskState::tsClosing);
            fElement->CloseLine();
        } else {
            SetState(TaskState::tsWaitReopen);
            StartTimer(fElement->GetRetryDelay());
        }
        break;
    case TaskState::tsClosing:
        SetState(TaskState::tsIdle);
        fElement->ChildStopped();
        break;
    case TaskState::tsPolling:
        SetState(TaskState::tsWaitReopen);
        // tsWaitReopen is set before closing, so LineClosed starts the retry timer.
        fElement->CloseLine();
        break;
    case TaskState::tsWaitReopen:
        StartTimer(fElement->GetRetryDelay());
        break;
    case TaskState::tsIdle:
    case TaskState::tsWaitCycle:
        break;
    }
}

void tSerialTask::AbortExchange()
{
    // Only an exchange under way can be aborted; the current terminal handles it as a reply
    // timeout.
    if (fState != TaskState::tsPolling)
        return;
    if (tElement* t = CurrentTerminal())
        t->ReplyTimeout();
}

bool tSerialTask::IsPolling() const
{
    return fState == TaskState::tsPolling;
}

bool tSerialTask::IsForcedPass() const
{
    return fForcedPass;
}
