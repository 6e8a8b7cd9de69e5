/*
 * Runs a function on the main thread for a worker and blocks until it ends. It posts the function
 * to the application object and waits on call state guarded by one mutex and condition variable. A
 * stop flag lets waiting callers leave.
 */
#include "xml/main_thread_call.h"

#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

enum class CallState { Queued, Running, Done, GivenUp };

struct Call {
    std::function<void()> fn;
    CallState state = CallState::Queued;
};

std::mutex lock;
std::condition_variable changed;
bool stopped = false;

} // namespace

bool CallOnMainThread(const std::function<void()>& fn)
{
    if (platform::OnMainThread()) {
        fn();
        return true;
    }
    // The call is shared so the posted lambda can still read its state after a caller that gave up
    // has returned.
    auto call = std::make_shared<Call>();
    call->fn = fn;
    {
        std::lock_guard guard(lock);
        if (stopped)
            return false;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [call] {
            {
                std::lock_guard guard(lock);
                if (call->state == CallState::GivenUp)
                    return;
                call->state = CallState::Running;
            }
            call->fn();
            std::lock_guard guard(lock);
            call->state = CallState::Done;
            changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock guard(lock);
    // Once fn is Running, the caller waits for it to finish even after a stop. Only a call still
    // Queued is given up, and GivenUp makes the posted lambda skip fn.
    changed.wait(guard, [&] { return call->state == CallState::Done || (stopped && call->state == CallState::Queued); });
    if (call->state == CallState::Done)
        return true;
    call->state = CallState::GivenUp;
    return false;
}

void StopMainThreadCalls()
{
    std::lock_guard guard(lock);
    stopped = true;
    changed.notify_all();
}

void ServeMainThreadCalls()
{
    std::lock_guard guard(lock);
    stopped = false;
}
