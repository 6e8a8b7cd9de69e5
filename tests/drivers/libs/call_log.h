// The call record of the family's test libraries: each entry the program
// calls adds its line and a ";", which the test reads back through
// TestCalls(); the last document an entry was given is kept apart for
// TestDocument(). Included by one source file per library.
#pragma once

#include <mutex>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex lock;
std::string calls;
std::string document;

void record(const std::string& line)
{
    std::lock_guard guard(lock);
    calls += line + ";";
}

std::string text(const char* value)
{
    return value ? value : "(null)";
}

void keep(const char* xml)
{
    std::lock_guard guard(lock);
    document = text(xml);
}

// Valid until the next read. Not thread_local: the library is unloaded and
// loaded again between tests, and the leak checker trips over the thread
// storage of a library that is gone.
const char* copyOf(const std::string& value)
{
    static std::string copy;
    std::lock_guard guard(lock);
    copy = value;
    return copy.c_str();
}

} // namespace

EXPORT const char* TestCalls()
{
    return copyOf(calls);
}

EXPORT const char* TestDocument()
{
    return copyOf(document);
}
