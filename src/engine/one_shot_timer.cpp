/*
 * Runs an element's handler once when its manager timer runs out; each Start takes a token from
 * SetVirtualTimer, and only the timer message carrying the latest token runs the handler.
 */
#include "engine/one_shot_timer.h"

#include "config/messages.h"
#include "engine/timer_manager.h"
#include "model/element.h"
#include "platform/operator_service.h"

#include <exception>

tOneShotTimer::tOneShotTimer(tElement* owner, std::function<void()> handler)
    : fOwner(owner), fHandler(std::move(handler))
{
}

tOneShotTimer::~tOneShotTimer()
{
    Cancel();
}

void tOneShotTimer::Start(int ms)
{
    try {
        fArming = SetVirtualTimer(this, ms);
    } catch (const tMsgError&) {
        fOwner->LogEvent(LogLevel::Error, fOwner->fId, Msg("TimersExhausted"));
        fOwner->SetInError();
        // The timer is not armed: fArming keeps its earlier value and the caller hears the error
        // too.
        throw;
    }
}

void tOneShotTimer::Cancel()
{
    fArming = 0;
    CancelVirtualTimer(this);
}

bool tOneShotTimer::event(QEvent* e)
{
    if (e->type() != tTimerMessage::MessageType())
        return QObject::event(e);
    // A message from an arming since replaced or cancelled is consumed without running the
    // handler.
    if (static_cast<tTimerMessage*>(e)->Arming() != fArming)
        return true;
    // Cleared before the handler runs, so the handler may arm the timer again.
    fArming = 0;
    // Nobody above the event loop could handle a failure: the operator is told,
    // as of any failed event.
    try {
        fHandler();
    } catch (const std::exception& error) {
        Operator().ShowMessage(QString::fromStdString(error.what()));
    }
    return true;
}
