/*
 * Forwards the engine's status-display calls to the entry points of the loaded library. Strings
 * are converted to the local 8-bit encoding, and the status and success flag to integers. Each
 * call looks the library up afresh and does nothing while none is loaded.
 */
#include "app/status_display.h"

#include "app/status_display_library.h"

namespace status_display {

namespace {
const StatusLibraryEntries* entries()
{
    return LoadedStatusLibrary();
}
} // namespace

bool IsLoaded()
{
    return entries() != nullptr;
}

void AddInfo(int32_t elementNo, const QString& kind, const QString& descr)
{
    // The converted byte arrays are temporaries that live to the end of the full expression, so
    // their pointers stay valid for the library call.
    if (auto* e = entries())
        e->AddInfo(elementNo, kind.toLocal8Bit().constData(), descr.toLocal8Bit().constData());
}

void SetStatus(int32_t elementNo, ElementStatus status)
{
    if (auto* e = entries())
        e->SetStatus(elementNo, static_cast<int32_t>(status));
}

void SetRicev(int32_t elementNo, int32_t count)
{
    if (auto* e = entries())
        e->SetRicev(elementNo, count);
}

void SetSalv(int32_t elementNo, int32_t count)
{
    if (auto* e = entries())
        e->SetSalv(elementNo, count);
}

void SetLastColl(int32_t elementNo, platform::tDateTime when, bool success)
{
    if (auto* e = entries())
        e->SetLastColl(elementNo, when, success ? 1 : 0);
}

void SetDiag(int32_t elementNo, const QString& flags)
{
    if (auto* e = entries())
        e->SetDiag(elementNo, flags.toLocal8Bit().constData());
}

void ShowIt()
{
    if (auto* e = entries())
        e->ShowIt();
}

void ClearIt()
{
    if (auto* e = entries())
        e->ClearIt();
}

void CopyIt()
{
    if (auto* e = entries())
        e->CopyIt();
}

} // namespace status_display
