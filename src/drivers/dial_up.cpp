/*
 * Plugs a dial-up worker into the modem lines, so that each full-work call to a remote runs a
 * tVantaCommTask. The task starts as soon as the work object is built, and its completion calls
 * done. Install and Remove swap the seam.
 */
#include "drivers/dial_up.h"

#include "drivers/rv_remote.h"
#include "drivers/vanta_comm_task.h"
#include "remote/dial_up_worker.h"
#include "remote/modem.h"
#include "remote/telephon.h"

namespace {

// A scheduled call to the entry's remote: download, queued files, time.
class tVantaDialUpWork : public tDialUpWork {
public:
    tVantaDialUpWork(tCommTaskSetup setup, std::function<void()> done)
        : fTask(std::move(setup), [done = std::move(done)](const tCommTaskResult&) { done(); })
    {
        fTask.Start();
    }

    void AbortTask() override
    {
        // Waiting after the abort makes sure the task has ended before the work object and its
        // task are destroyed.
        fTask.Abort();
        fTask.Wait();
    }

private:
    tVantaCommTask fTask;
};

class tVantaDialUp : public tDialUpWorkers {
public:
    std::unique_ptr<tDialUpWork> StartFullWork(tModem& modem, tTelephon& entry, std::function<void()> done) override
    {
        // The remote is the entry's first child.
        const tElement& remote = *entry.fChildren.At(0);
        return std::make_unique<tVantaDialUpWork>(CommCallSetup(modem, remote, tCommMode::FullWork, remote.fId),
                                                  std::move(done));
    }
};

} // namespace

void InstallVantaDialUp()
{
    InstallDialUpWorkers(std::make_unique<tVantaDialUp>());
}

void RemoveVantaDialUp()
{
    InstallDialUpWorkers(nullptr);
}
