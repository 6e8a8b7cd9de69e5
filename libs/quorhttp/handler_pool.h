#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorhttp {

// The threads that serve connections. A thread is started only when work
// waits and none is idle, up to the most allowed, and is kept once started:
// an installation without HTTP terminals runs none, a busy one reaches a
// steady number instead of starting one per connection.
class HandlerPool {
public:
    explicit HandlerPool(std::size_t most);
    // Runs what is queued, then joins every thread.
    ~HandlerPool();
    HandlerPool(const HandlerPool&) = delete;
    HandlerPool& operator=(const HandlerPool&) = delete;

    void Enqueue(std::function<void()> work);

private:
    void run();

    const std::size_t fMost;
    std::mutex fMutex;
    std::condition_variable fWake;
    std::deque<std::function<void()>> fQueue;
    std::vector<std::thread> fThreads;
    std::size_t fIdle = 0;
    bool fStopping = false;
};

} // namespace quorhttp
