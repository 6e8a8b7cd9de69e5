#pragma once

#include "forwarder.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace quor000 {

// Runs a forwarder on a thread of its own, so that no filing ever waits for
// the server. Stopped and joined when destroyed, which the library does when
// it stops or is unloaded.
class ForwardingThread {
public:
    ForwardingThread(std::unique_ptr<ClockingSpool> spool, std::unique_ptr<ClockingServer> server,
                     std::function<void(const ForwarderReport&)> report, Forwarder::Pace pace = {});
    ~ForwardingThread();
    ForwardingThread(const ForwardingThread&) = delete;
    ForwardingThread& operator=(const ForwardingThread&) = delete;

    // A clocking was filed: it is sent as soon as the link allows.
    void Wake();
    int64_t SentUpTo() const { return fForwarder.SentUpTo(); }

private:
    void run();

    std::unique_ptr<ClockingSpool> fSpool;
    std::unique_ptr<ClockingServer> fServer;
    Forwarder fForwarder;
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fWoken = false;
    bool fStopping = false;
    std::thread fThread;
};

} // namespace quor000
