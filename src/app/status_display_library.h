#pragma once

#include <cstdint>

// Entry points of the status-display library, all or nothing.
struct StatusLibraryEntries {
    void (*CreateShow)() = nullptr;
    void (*ClearIt)() = nullptr;
    void (*AddInfo)(int32_t, const char*, const char*) = nullptr;
    void (*SetStatus)(int32_t, int32_t) = nullptr;
    void (*SetRicev)(int32_t, int32_t) = nullptr;
    void (*SetSalv)(int32_t, int32_t) = nullptr;
    void (*SetLastColl)(int32_t, double, uint8_t) = nullptr;
    void (*SetDiag)(int32_t, const char*) = nullptr;
    void (*ShowIt)() = nullptr;
    void (*CopyIt)() = nullptr;
    void (*FreeIt)() = nullptr;
};

enum class StatusLibraryLoad { Loaded, Missing, Failed };

// Loads "QuorStat.dll" from the program folder and calls CreateShow and
// ClearIt. Missing: the program goes on without it, silently. Failed: the
// operator was shown "ErrQuorstat" and start-up must end.
StatusLibraryLoad LoadStatusLibrary();
// FreeIt, then unload. Safe when nothing is loaded.
void FreeStatusLibrary();

// The entries of the loaded library, or nullptr while none is loaded.
const StatusLibraryEntries* LoadedStatusLibrary();
