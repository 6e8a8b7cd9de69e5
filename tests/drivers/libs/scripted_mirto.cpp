// A configuration library for tests: it records every call with its
// arguments in a text the test reads back through TestCalls(); the driver
// document of the calls that take one is kept apart (TestDocument()).
#include "quorvin/configuration_library.h"

#include <mutex>
#include <string>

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

} // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT const char* TestCalls()
{
    static std::string copy;
    std::lock_guard guard(lock);
    copy = calls;
    return copy.c_str();
}

EXPORT const char* TestDocument()
{
    static std::string copy;
    std::lock_guard guard(lock);
    copy = document;
    return copy.c_str();
}

EXPORT void RvInitialize(const char* programFolder)
{
    record("RvInitialize " + text(programFolder));
}

EXPORT void RvFinalize(const char* programFolder)
{
    record("RvFinalize " + text(programFolder));
}

EXPORT int32_t RvShowConfiguration(const char* mode, const char* number, const char* address, const char* model,
                                   const char* parentNumber, const char* xml)
{
    record("RvShowConfiguration " + text(mode) + " " + text(number) + " " + text(address) + " " + text(model) + " "
           + text(parentNumber));
    keep(xml);
    return 1;
}

EXPORT void RvShowSetup(const char* xml)
{
    record("RvShowSetup");
    keep(xml);
}

EXPORT void RvDeleteTerm(const char* number)
{
    record("RvDeleteTerm " + text(number));
}

EXPORT void RvCreateReaFiles(const char* xml, const char* all)
{
    record("RvCreateReaFiles " + text(all));
    keep(xml);
}

EXPORT void SetRvStatus(const char* number, const char* status)
{
    record("SetRvStatus " + text(number) + " " + text(status));
}
