/*
 * Loads the status-display library, binds all of its entry points and keeps the result in a single
 * function-local static. On success the LoadedLibrary also becomes the status_display sink, so the
 * engine's calls reach the entries through tSink; LoadedStatusLibrary hands out the raw table.
 * Loading first frees any library already loaded. Freeing clears the sink before it calls FreeIt
 * and drops the library.
 */
#include "app/status_display_library.h"

#include "config/messages.h"
#include "platform/library.h"
#include "platform/operator_service.h"
#include "platform/status_display.h"

#include <memory>

namespace {

// The code the loader has always reported for an entry point that is absent.
constexpr int missingEntryCode = 127;

// The engine's status-display calls, carried to the library's entries.
struct LoadedLibrary final : status_display::tSink {
    // Owns the loaded module that the entry pointers in entries address.
    std::unique_ptr<platform::tLibrary> library;
    StatusLibraryEntries entries;

    void AddInfo(int32_t elementNo, const QString& kind, const QString& descr) override
    {
        entries.AddInfo(elementNo, kind.toLocal8Bit().constData(), descr.toLocal8Bit().constData());
    }
    void SetStatus(int32_t elementNo, status_display::ElementStatus status) override
    {
        entries.SetStatus(elementNo, static_cast<int32_t>(status));
    }
    void SetRicev(int32_t elementNo, int32_t count) override { entries.SetRicev(elementNo, count); }
    void SetSalv(int32_t elementNo, int32_t count) override { entries.SetSalv(elementNo, count); }
    void SetLastColl(int32_t elementNo, platform::tDateTime when, bool success) override
    {
        entries.SetLastColl(elementNo, when, success ? 1 : 0);
    }
    void SetDiag(int32_t elementNo, const QString& flags) override
    {
        entries.SetDiag(elementNo, flags.toLocal8Bit().constData());
    }
    void ShowIt() override { entries.ShowIt(); }
    void ClearIt() override { entries.ClearIt(); }
    void CopyIt() override { entries.CopyIt(); }
};

// A function-local static, created on first use and shared by the load, free and lookup functions.
std::unique_ptr<LoadedLibrary>& loaded()
{
    static std::unique_ptr<LoadedLibrary> instance;
    return instance;
}

} // namespace

StatusLibraryLoad LoadStatusLibrary()
{
    // A reload starts from nothing, so an earlier library is freed first.
    FreeStatusLibrary();
    platform::tLibrary::Result result = platform::tLibrary::Load(QStringLiteral("QuorStat.dll"));
    if (result.status == platform::LibraryLoad::Missing)
        return StatusLibraryLoad::Missing;
    if (result.status == platform::LibraryLoad::Unusable) {
        // An unusable library is reported with the loader's error code, then its text on a new
        // line.
        Operator().ShowMessage(MsgFormat("ErrQuorstat", {result.errorCode}) + QStringLiteral("\r\n")
                               + result.errorText);
        return StatusLibraryLoad::Failed;
    }

    auto lib = std::make_unique<LoadedLibrary>();
    StatusLibraryEntries& e = lib->entries;
    using platform::Entry;
    // A non-empty result names the entry points that were not found.
    const QString missing = platform::BindEntries(*result.library, {
        Entry("CreateShow", e.CreateShow), Entry("ClearIt", e.ClearIt), Entry("AddInfo", e.AddInfo),
        Entry("SetStatus", e.SetStatus), Entry("SetRicev", e.SetRicev), Entry("SetSalv", e.SetSalv),
        Entry("SetLastColl", e.SetLastColl), Entry("SetDiag", e.SetDiag), Entry("ShowIt", e.ShowIt),
        Entry("CopyIt", e.CopyIt), Entry("FreeIt", e.FreeIt)});
    if (!missing.isEmpty()) {
        // The same fixed code is reported whichever entry is missing; lib and result are both
        // dropped on return.
        Operator().ShowMessage(MsgFormat("ErrQuorstat", {missingEntryCode}));
        return StatusLibraryLoad::Failed;
    }
    // Ownership is published only after every entry is bound, so a partly bound table is never
    // visible.
    lib->library = std::move(result.library);
    loaded() = std::move(lib);
    // The sink is set before CreateShow and ClearIt run, and engine calls use it from then on.
    status_display::SetSink(loaded().get());
    loaded()->entries.CreateShow();
    loaded()->entries.ClearIt();
    return StatusLibraryLoad::Loaded;
}

void FreeStatusLibrary()
{
    if (!loaded())
        return;
    // The sink is cleared first, so no engine call reaches the entries while FreeIt runs or after
    // the library is dropped.
    status_display::SetSink(nullptr);
    loaded()->entries.FreeIt();
    loaded().reset();
}

const StatusLibraryEntries* LoadedStatusLibrary()
{
    return loaded() ? &loaded()->entries : nullptr;
}
