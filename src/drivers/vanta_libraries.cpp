/*
 * Loads the driver manager and the communication library and installs the hooks that start and
 * stop them with acquisition; unloading takes everything down in reverse order.
 */
#include "drivers/vanta_libraries.h"

#include "drivers/comm_driver.h"
#include "drivers/dial_up.h"
#include "drivers/driver_manager.h"
#include "drivers/vanta_comm_task.h"
#include "model/driver_libraries.h"

namespace {

class tVantaLibraries : public tDriverLibraries {
public:
    // Start brings up the driver manager and then configures the communication library; Stop
    // touches only the driver manager.
    void Start() override
    {
        StartDriverManager();
        ConfigureCommDriver();
    }
    void Stop() override { StopDriverManager(); }
};

} // namespace

bool LoadVantaLibraries()
{
    // The || stops at the first failure, so the communication library is not loaded when the
    // driver manager fails.
    if (!LoadDriverManager() || !LoadCommDriver())
        return false;
    InstallDriverLibraries(std::make_unique<tVantaLibraries>());
    InstallVantaDialUp();
    return true;
}

void UnloadVantaLibraries()
{
    RemoveVantaDialUp();
    InstallDriverLibraries(nullptr);
    // Running calls are stopped before the communication library they use is unloaded.
    AbortCommTasks();
    UnloadCommDriver();
    UnloadDriverManager();
}
