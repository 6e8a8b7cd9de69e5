/*
 * Each lock is a function-local static, built on first use and re-entrant per thread.
 */
#include "log/log_locks.h"

QRecursiveMutex& LogLock()
{
    static QRecursiveMutex lock;
    return lock;
}

QRecursiveMutex& BufferLock()
{
    static QRecursiveMutex lock;
    return lock;
}
