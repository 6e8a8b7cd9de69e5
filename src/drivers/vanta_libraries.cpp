#include "drivers/vanta_libraries.h"

#include "drivers/driver_manager.h"
#include "model/driver_libraries.h"

namespace {

class tVantaLibraries : public tDriverLibraries {
public:
    void Start() override { StartDriverManager(); }
    void Stop() override { StopDriverManager(); }
};

} // namespace

bool LoadVantaLibraries()
{
    if (!LoadDriverManager())
        return false;
    InstallDriverLibraries(std::make_unique<tVantaLibraries>());
    return true;
}

void UnloadVantaLibraries()
{
    InstallDriverLibraries(nullptr);
    UnloadDriverManager();
}
