/*
 * Owns the spool and the server, builds a forwarder on them, and calls its Step in a loop on a
 * thread of its own. Between steps the thread sleeps on fChanged until the returned time, or until
 * Wake or the destructor sets its flag under fLock. fThread is declared last, so it starts only
 * after the forwarder it uses exists.
 */
#include "forwarding_thread.h"

namespace quor000 {

ForwardingThread::ForwardingThread(std::unique_ptr<ClockingSpool> spool, std::unique_ptr<ClockingServer> server,
                                   std::function<void(const ForwarderReport&)> report, Forwarder::Pace pace)
    : fSpool(std::move(spool)), fServer(std::move(server)), fForwarder(*fSpool, *fServer, std::move(report), pace),
      fThread([this] { run(); })
{
}

ForwardingThread::~ForwardingThread()
{
    {
        std::lock_guard lock(fLock);
        fStopping = true;
    }
    fChanged.notify_one();
    fThread.join();
}

void ForwardingThread::Wake()
{
    {
        std::lock_guard lock(fLock);
        fWoken = true;
    }
    fChanged.notify_one();
}

void ForwardingThread::run()
{
    std::unique_lock lock(fLock);
    while (!fStopping) {
        // Cleared before Step runs unlocked, so a Wake arriving during Step leaves the flag set
        // and the wait returns at once.
        fWoken = false;
        lock.unlock();
        const Forwarder::Clock::time_point next = fForwarder.Step(Forwarder::Clock::now());
        lock.lock();
        const auto woken = [this] { return fWoken || fStopping; };
        if (next == Forwarder::Clock::time_point::max())
            fChanged.wait(lock, woken);
        else
            fChanged.wait_until(lock, next, woken);
    }
    lock.unlock();
    fServer->Disconnect();
}

} // namespace quor000
