#include "handler_pool.h"

namespace quorhttp {

HandlerPool::HandlerPool(std::size_t most)
    : fMost(most > 0 ? most : 1)
{
}

HandlerPool::~HandlerPool()
{
    {
        std::lock_guard guard(fMutex);
        fStopping = true;
    }
    fWake.notify_all();
    for (std::thread& thread : fThreads)
        thread.join();
}

void HandlerPool::Enqueue(std::function<void()> work)
{
    {
        std::lock_guard guard(fMutex);
        fQueue.push_back(std::move(work));
        // An idle thread that was woken but has not yet taken its work still
        // counts as idle, so each waiting piece of work is matched to one.
        if (fQueue.size() > fIdle && fThreads.size() < fMost)
            fThreads.emplace_back([this] { run(); });
    }
    fWake.notify_one();
}

void HandlerPool::run()
{
    std::unique_lock lock(fMutex);
    for (;;) {
        ++fIdle;
        fWake.wait(lock, [this] { return fStopping || !fQueue.empty(); });
        --fIdle;
        if (fQueue.empty())
            return;
        std::function<void()> work = std::move(fQueue.front());
        fQueue.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

} // namespace quorhttp
