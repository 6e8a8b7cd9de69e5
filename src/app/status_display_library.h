#pragma once

#include <cstdint>

// Entry points of the status-display library, all or nothing.
struct StatusLibraryEntries {
    void (*CreateShow)();
    void (*ClearIt)();
    void (*AddInfo)(int32_t, const char*, const char*);
    void (*SetStatus)(int32_t, int32_t);
    void (*SetRicev)(int32_t, int32_t);
    void (*SetSalv)(int32_t, int32_t);
    void (*SetLastColl)(int32_t, double, uint8_t);
    void (*SetDiag)(int32_t, const char*);
    void (*ShowIt)();
    void (*CopyIt)();
    void (*FreeIt)();
};

// The entries of the loaded library, or nullptr while none is loaded.
const StatusLibraryEntries* LoadedStatusLibrary();
