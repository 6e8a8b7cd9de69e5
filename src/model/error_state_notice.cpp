/*
 * Keeps one process-wide error-state observer behind a mutex. Installing and notifying take the
 * same lock, so the two never overlap, and with no observer installed a notice is dropped.
 */
#include "model/error_state_notice.h"

#include <mutex>

namespace {

std::mutex observerLock;
tErrorStateObserver installedObserver;

} // namespace

void SetErrorStateObserver(tErrorStateObserver observer)
{
    const std::lock_guard lock(observerLock);
    installedObserver = std::move(observer);
}

void NotifyErrorState(const tElement& element, bool inError)
{
    const std::lock_guard lock(observerLock);
    if (installedObserver)
        installedObserver(element, inError);
}
