#include "app/status_display_library.h"

namespace {
const StatusLibraryEntries* loaded = nullptr;
}

const StatusLibraryEntries* LoadedStatusLibrary()
{
    return loaded;
}
