#pragma once

#include <functional>

// How the HTTP library's threads and the XML workers reach the elements: fn
// runs on the main thread while the caller waits (a direct call on the main
// thread itself). Once the main thread has stopped serving these calls, at
// program end, a call that has not started yet is given up and false comes
// back, so that no thread waits for a main thread that has left its loop.
bool CallOnMainThread(const std::function<void()>& fn);

// Main thread: every waiting caller and every later one gets false, until
// ServeMainThreadCalls.
void StopMainThreadCalls();
void ServeMainThreadCalls();
