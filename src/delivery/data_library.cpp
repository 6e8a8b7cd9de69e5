/*
 * Loads the optional Quordat library, binds its five entries, and forwards row queries and
 * acknowledgements to them. The single loaded record owns the library handle and the bound
 * pointers. LoadDataLibrary replaces that record, and FreeDataLibrary calls the done entry before
 * dropping it. Each forwarding call first checks that its entry was bound.
 */
#include "delivery/data_library.h"

#include "platform/library.h"
#define QUORVIN_NO_PROTOTYPES
#include "quorvin/data_library.h"

#include <cstring>
#include <memory>

namespace {

// Two code digits, two sub-code digits and 255 characters of data.
constexpr std::size_t kMaxRowLength = 259;

struct DataEntries {
    QuorvinInitQuordatFn InitQuordat = nullptr;
    QuorvinDoneQuordatFn DoneQuordat = nullptr;
    QuorvinDataAvailableFn DataAvailable = nullptr;
    QuorvinDataSendedFn DataSended = nullptr;
    QuorvinDataDiscardFn DataDiscard = nullptr;
};

struct LoadedData {
    std::unique_ptr<platform::tLibrary> library;
    DataEntries entries;
    bool ready = false;
};

std::unique_ptr<LoadedData> loaded;

// Every entry is optional, so each is bound on its own.
template <typename Fn>
void bindOptional(const platform::tLibrary& library, const char* name, Fn*& slot)
{
    platform::BindEntries(library, {platform::Entry(name, slot)});
}

} // namespace

void LoadDataLibrary()
{
    // Freeing first means a repeated load calls the old library's done entry before the new one is
    // initialised.
    FreeDataLibrary();
    platform::tLibrary::Result result = platform::tLibrary::Load(QStringLiteral("Quordat.dll"));
    if (result.status != platform::LibraryLoad::Loaded)
        return;
    auto data = std::make_unique<LoadedData>();
    data->library = std::move(result.library);
    DataEntries& e = data->entries;
    bindOptional(*data->library, "InitQuordat", e.InitQuordat);
    bindOptional(*data->library, "DoneQuordat", e.DoneQuordat);
    bindOptional(*data->library, "DataAvailable", e.DataAvailable);
    bindOptional(*data->library, "DataSended", e.DataSended);
    bindOptional(*data->library, "DataDiscard", e.DataDiscard);
    // Without an init entry, or when it answers 0, the library stays loaded but is not ready.
    data->ready = e.InitQuordat != nullptr && e.InitQuordat() != 0;
    loaded = std::move(data);
}

void FreeDataLibrary()
{
    if (!loaded)
        return;
    if (loaded->entries.DoneQuordat)
        loaded->entries.DoneQuordat();
    loaded.reset();
}

bool DataLibraryReady()
{
    return loaded && loaded->ready;
}

bool DataAvailable(int32_t elementNo, QByteArray& row)
{
    row.clear();
    if (!DataLibraryReady() || !loaded->entries.DataAvailable)
        return false;
    // Zeroed so the row ends at the first zero byte even when the library writes less than the
    // buffer.
    char buffer[QUORVIN_DATA_ROW_SIZE] = {};
    if (loaded->entries.DataAvailable(elementNo, buffer) == 0)
        return false;
    // The row ends at the first zero byte or after 259 characters, whichever comes first.
    row = QByteArray(buffer, static_cast<qsizetype>(strnlen(buffer, kMaxRowLength)));
    return true;
}

void DataSended(int32_t elementNo)
{
    // Unlike DataAvailable, these need only a loaded library with the entry, not a ready one.
    if (loaded && loaded->entries.DataSended)
        loaded->entries.DataSended(elementNo);
}

void DataDiscard(int32_t elementNo)
{
    if (loaded && loaded->entries.DataDiscard)
        loaded->entries.DataDiscard(elementNo);
}
