#pragma once

#include <functional>

namespace platform {

// Runs fn on the main thread and returns when it has run: a direct call when
// the caller is already there, a blocking queued call otherwise. Whatever the
// main thread waits for must never itself call this.
void RunOnMainThread(const std::function<void()>& fn);

bool OnMainThread();

} // namespace platform
