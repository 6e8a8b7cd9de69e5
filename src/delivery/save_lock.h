#pragma once

#include <mutex>

// The lock every saver of clockings holds around its calls of the interface
// library's save and discard entries, so that the serial lines, the web
// server and the driver libraries enter the library one at a time. It is
// recursive: a saver may call helpers that take it again. Whoever holds it
// must never wait for the main thread, which may itself be waiting for it.
std::recursive_mutex& SaveLock();

using tSaveLockGuard = std::lock_guard<std::recursive_mutex>;
