#include "app/status_display_library.h"

#include "app/operator_service.h"
#include "log/messages.h"
#include "platform/library.h"

#include <memory>

namespace {

// The code the loader has always reported for an entry point that is absent.
constexpr int missingEntryCode = 127;

struct LoadedLibrary {
    std::unique_ptr<platform::tLibrary> library;
    StatusLibraryEntries entries;
};

std::unique_ptr<LoadedLibrary>& loaded()
{
    static std::unique_ptr<LoadedLibrary> instance;
    return instance;
}

} // namespace

StatusLibraryLoad LoadStatusLibrary()
{
    FreeStatusLibrary();
    platform::tLibrary::Result result = platform::tLibrary::Load(QStringLiteral("QuorStat.dll"));
    if (result.status == platform::LibraryLoad::Missing)
        return StatusLibraryLoad::Missing;
    if (result.status == platform::LibraryLoad::Unusable) {
        Operator().ShowMessage(MsgFormat("ErrQuorstat", {result.errorCode}));
        return StatusLibraryLoad::Failed;
    }

    auto lib = std::make_unique<LoadedLibrary>();
    StatusLibraryEntries& e = lib->entries;
    using platform::Entry;
    const QString missing = platform::BindEntries(*result.library, {
        Entry("CreateShow", e.CreateShow), Entry("ClearIt", e.ClearIt), Entry("AddInfo", e.AddInfo),
        Entry("SetStatus", e.SetStatus), Entry("SetRicev", e.SetRicev), Entry("SetSalv", e.SetSalv),
        Entry("SetLastColl", e.SetLastColl), Entry("SetDiag", e.SetDiag), Entry("ShowIt", e.ShowIt),
        Entry("CopyIt", e.CopyIt), Entry("FreeIt", e.FreeIt)});
    if (!missing.isEmpty()) {
        Operator().ShowMessage(MsgFormat("ErrQuorstat", {missingEntryCode}));
        return StatusLibraryLoad::Failed;
    }
    lib->library = std::move(result.library);
    loaded() = std::move(lib);
    loaded()->entries.CreateShow();
    loaded()->entries.ClearIt();
    return StatusLibraryLoad::Loaded;
}

void FreeStatusLibrary()
{
    if (!loaded())
        return;
    loaded()->entries.FreeIt();
    loaded().reset();
}

const StatusLibraryEntries* LoadedStatusLibrary()
{
    return loaded() ? &loaded()->entries : nullptr;
}
