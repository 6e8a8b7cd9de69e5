/*
 * Holds the single installed driver-libraries object in a function-local static; installing swaps
 * it in and returns the previous one.
 */
#include "model/driver_libraries.h"

namespace {

std::unique_ptr<tDriverLibraries>& Installed()
{
    static std::unique_ptr<tDriverLibraries> libraries;
    return libraries;
}

} // namespace

std::unique_ptr<tDriverLibraries> InstallDriverLibraries(std::unique_ptr<tDriverLibraries> libraries)
{
    std::swap(Installed(), libraries);
    return libraries;
}

tDriverLibraries* DriverLibraries()
{
    return Installed().get();
}
