#pragma once

#include <QRecursiveMutex>

// One event at a time through all destinations. Taken before the buffer lock
// and before the catalogue lock, never after them.
QRecursiveMutex& LogLock();
// Guards the lines waiting for the screen.
QRecursiveMutex& BufferLock();
