#include "engine/task.h"

#include "config/messages.h"
#include "engine/timer_manager.h"
#include "model/element.h"
#include "platform/operator_service.h"

#include <exception>

TTask::TTask(tElement* element) : fElement(element) {}

TTask::~TTask()
{
    CancelTimer();
}

void TTask::StartTimer(int ms)
{
    try {
        fArming = SetVirtualTimer(this, ms);
    } catch (const tMsgError&) {
        // A line without a timer would never be polled again: say which one
        // and what to change before the failure goes on up.
        fElement->LogEvent(LogLevel::Error, fElement->fId, Msg("TimersExhausted"));
        fElement->SetInError();
        throw;
    }
}

void TTask::CancelTimer()
{
    fArming = 0;
    CancelVirtualTimer(this);
}

tElement* TTask::CurrentTerminal() const
{
    if (fCurrent < 0 || fCurrent >= fElement->fChildren.Count())
        return nullptr;
    return fElement->fChildren.At(fCurrent);
}

tElement* TTask::NextTerminal()
{
    const int count = fElement->fChildren.Count();
    int i = fCurrent;
    for (int tried = 0; tried < count; ++tried) {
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

bool TTask::event(QEvent* e)
{
    if (e->type() != tTimerMessage::MessageType())
        return QObject::event(e);
    // A message posted before the timer was re-armed or cancelled belongs to
    // an exchange that is over.
    if (static_cast<tTimerMessage*>(e)->Arming() != fArming)
        return true;
    fArming = 0;
    // Nobody above the event loop could handle a failure: the operator is told,
    // as of any failed event.
    try {
        TimerExpired();
    } catch (const std::exception& error) {
        Operator().ShowMessage(QString::fromStdString(error.what()));
    }
    return true;
}
