/*
 * A function-local static gives every caller the same process-wide recursive mutex.
 */
#include "delivery/save_lock.h"

std::recursive_mutex& SaveLock()
{
    static std::recursive_mutex lock;
    return lock;
}
