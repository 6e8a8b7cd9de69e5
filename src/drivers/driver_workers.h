#pragma once

#include <functional>

// Short-lived threads that call a driver library for the main thread, so that
// a terminal that is slow to answer never holds up the lines. A worker never
// touches an element: what it learns goes back with PostToMainThread, which
// does not wait, since the main thread may itself be waiting for the worker.
void StartDriverWorker(std::function<void()> work);

// Main thread: returns once every worker started so far has ended; what they
// handed back is then queued on the main thread.
void JoinDriverWorkers();
