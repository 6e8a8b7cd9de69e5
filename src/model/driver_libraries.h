#pragma once

#include <memory>

// What the root starts and stops with acquisition besides its lines: the
// driver libraries of the terminal family, which sit above the model and
// install themselves once they are loaded.
class tDriverLibraries {
public:
    virtual ~tDriverLibraries() = default;
    // After the counters are reset, before the status checks are asked.
    virtual void Start() = 0;
    // Before the lines stop.
    virtual void Stop() = 0;
};

// Installs the libraries and returns the ones replaced; nullptr: none.
std::unique_ptr<tDriverLibraries> InstallDriverLibraries(std::unique_ptr<tDriverLibraries> libraries);
// nullptr while none are installed.
tDriverLibraries* DriverLibraries();
