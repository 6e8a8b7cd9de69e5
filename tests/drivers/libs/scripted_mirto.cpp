// A configuration library for tests: it records every call with its
// arguments in a text the test reads back through TestCalls(); the driver
// document of the calls that take one is kept apart (TestDocument()).
#include "quorvin/configuration_library.h"

#include "call_log.h"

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
