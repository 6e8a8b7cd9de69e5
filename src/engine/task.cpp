/*
 * Base behaviour for a line task: a one-shot timer bound to the element, the cursor fCurrent into
 * the element's children, and empty defaults for the event hooks a concrete task overrides.
 */
#include "engine/task.h"

#include "model/element.h"

// The lambda calls TimerExpired virtually, so a subclass's override runs when the timer message
// arrives.
TTask::TTask(tElement* element) : fElement(element), fTimer(element, [this] { TimerExpired(); }) {}

void TTask::StartTimer(int ms)
{
    fTimer.Start(ms);
}

void TTask::CancelTimer()
{
    fTimer.Cancel();
}

tElement* TTask::CurrentTerminal() const
{
    // fCurrent is -1 before any child is chosen; that and any index beyond the list give nullptr.
    if (fCurrent < 0 || fCurrent >= fElement->fChildren.Count())
        return nullptr;
    return fElement->fChildren.At(fCurrent);
}

tElement* TTask::NextTerminal()
{
    const int count = fElement->fChildren.Count();
    int i = fCurrent;
    for (int tried = 0; tried < count; ++tried) {
        // Example: count 3 and fCurrent 1 try 2, 0, then 1; from -1 the first try is 0. With no
        // children the loop never runs and nullptr comes back.
        i = i + 1 < count ? i + 1 : 0;
        tElement* child = fElement->fChildren.At(i);
        if (child->EnabledInTree()) {
            fCurrent = i;
            return child;
        }
    }
    return nullptr;
}

void TTask::ClearStop()
{
    fStopRequested = false;
}

tElement* TTask::ChooseByAddress(int address)
{
    for (int i = 0; i < fElement->fChildren.Count(); ++i) {
        tElement* child = fElement->fChildren.At(i);
        if (child->GetAddress() == address) {
            // Unlike NextTerminal, this picks a child whether it is enabled or not.
            fCurrent = i;
            return child;
        }
    }
    return nullptr;
}

void TTask::StartCycle() {}
void TTask::Start() {}
void TTask::Stop() {}
void TTask::LineOpened() {}
void TTask::LineClosed() {}
void TTask::FrameArrived(const QByteArray&) {}
void TTask::CodeArrived(int) {}
void TTask::TimerExpired() {}
void TTask::PollDone() {}
void TTask::PollNoAnswer() {}
void TTask::TerminalFailed() {}
void TTask::LineFailed() {}
void TTask::ConnectionError(const QString&) {}
void TTask::AbortExchange() {}

bool TTask::IsPolling() const
{
    return false;
}
