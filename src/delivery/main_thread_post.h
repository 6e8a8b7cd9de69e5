#pragma once

#include <functional>

// Runs fn now when called on the main thread, else queues it there without
// waiting. Savers hold the save lock, which the main thread may be waiting
// for, so they must never wait for the main thread themselves.
void PostToMainThread(std::function<void()> fn);
