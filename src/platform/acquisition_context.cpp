/*
 * Keeps the process-wide switches, the installed acquisition context and the termination flag.
 * Each free function forwards to the context and does nothing without one.
 */
#include "platform/acquisition_context.h"

#include <atomic>

namespace {

tAcquisitionContext* context = nullptr;
// Atomic, so one thread can set it while another reads it.
std::atomic<bool> terminating{false};

} // namespace

CommandLineSwitches& Switches()
{
    static CommandLineSwitches switches;
    return switches;
}

void SetAcquisitionContext(tAcquisitionContext* installed)
{
    context = installed;
}

bool IsAcquiring()
{
    return context && context->IsAcquiring();
}

void EndProgram()
{
    if (context)
        context->EndProgram();
}

bool Terminating()
{
    return terminating;
}

void SetTerminating(bool on)
{
    terminating = on;
}
