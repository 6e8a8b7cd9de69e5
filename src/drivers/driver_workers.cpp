/*
 * Runs each driver job on its own std::thread and remembers it with a shared flag that the thread
 * sets when its job returns. Starting a job first joins and drops the threads already finished, so
 * the list only grows with jobs still running; JoinDriverWorkers waits for the rest.
 */
#include "drivers/driver_workers.h"

#include <atomic>
#include <list>
#include <memory>
#include <thread>

namespace {

struct tWorker {
    std::thread thread;
    // Shared with the thread's lambda, so the flag outlives whichever side lets go first.
    std::shared_ptr<std::atomic<bool>> ended;
};

std::list<tWorker>& Workers()
{
    static std::list<tWorker> workers;
    return workers;
}

} // namespace

void StartDriverWorker(std::function<void()> work)
{
    std::list<tWorker>& workers = Workers();
    // Only threads whose flag is set are joined, so this never waits long: at most for a thread
    // between setting the flag and returning.
    workers.remove_if([](tWorker& worker) {
        if (!*worker.ended)
            return false;
        worker.thread.join();
        return true;
    });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    workers.push_back({std::thread([work = std::move(work), ended] {
                           work();
                           *ended = true;
                       }),
                       ended});
}

void JoinDriverWorkers()
{
    for (tWorker& worker : Workers())
        worker.thread.join();
    Workers().clear();
}
