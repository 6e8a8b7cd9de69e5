/*
 * Keeps one process-wide atomic flag, false until SetWebAccepting turns it on.
 */
#include "platform/web_accepting.h"

#include <atomic>

namespace {

std::atomic<bool> accepting{false};

} // namespace

void SetWebAccepting(bool on)
{
    accepting = on;
}

bool WebAccepting()
{
    return accepting;
}
