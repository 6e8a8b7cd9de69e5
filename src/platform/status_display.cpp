/*
 * Forwards each status-display call to the sink installed by SetSink, which is kept in an atomic
 * pointer; with no sink installed, every call returns without effect. Each forwarding function
 * loads the pointer once into a local, so a sink replaced or cleared meanwhile is not read twice
 * within one call.
 */
#include "platform/status_display.h"

#include <atomic>

namespace status_display {

namespace {

// Null until SetSink installs a sink; nothing here deletes it, so whoever installs the sink must
// keep it alive while it is installed.
std::atomic<tSink*> installed{nullptr};

} // namespace

void SetSink(tSink* sink)
{
    installed = sink;
}

bool IsLoaded()
{
    return installed != nullptr;
}

void AddInfo(int32_t elementNo, const QString& kind, const QString& descr)
{
    if (tSink* sink = installed)
        sink->AddInfo(elementNo, kind, descr);
}

void SetStatus(int32_t elementNo, ElementStatus status)
{
    if (tSink* sink = installed)
        sink->SetStatus(elementNo, status);
}

void SetRicev(int32_t elementNo, int32_t count)
{
    if (tSink* sink = installed)
        sink->SetRicev(elementNo, count);
}

void SetSalv(int32_t elementNo, int32_t count)
{
    if (tSink* sink = installed)
        sink->SetSalv(elementNo, count);
}

void SetLastColl(int32_t elementNo, platform::tDateTime when, bool success)
{
    if (tSink* sink = installed)
        sink->SetLastColl(elementNo, when, success);
}

void SetDiag(int32_t elementNo, const QString& flags)
{
    if (tSink* sink = installed)
        sink->SetDiag(elementNo, flags);
}

void ShowIt()
{
    if (tSink* sink = installed)
        sink->ShowIt();
}

void ClearIt()
{
    if (tSink* sink = installed)
        sink->ClearIt();
}

void CopyIt()
{
    if (tSink* sink = installed)
        sink->CopyIt();
}

} // namespace status_display
