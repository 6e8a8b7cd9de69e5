#pragma once

#include <QString>

#include <cstdint>

// The family's configuration library "mirto.dll": the terminals' own
// settings, its windows and their settings files. It is loaded only with the
// driver manager; every call does nothing while it is not loaded.

// Loads the library with every entry and tells it the program folder; an
// entry missing is shown to the operator and leaves it unloaded.
void LoadConfigLibrary();
void UnloadConfigLibrary();
bool ConfigLibraryLoaded();

// Status texts of SetRvStatus.
namespace rv_status {
inline constexpr const char* kEnabled = "0";
inline constexpr const char* kInError = "1";
inline constexpr const char* kDisabled = "2";
} // namespace rv_status

void SetRvStatus(int32_t number, const char* status);
// The configuration window of one terminal; true when the operator confirmed.
// mode "1" for a terminal just created, "0" for one that exists; model is the
// model index plus 1.
bool RvShowConfiguration(const QString& mode, int32_t number, int32_t address, int32_t model, int32_t parentNumber,
                         const QString& xml);
void RvShowSetup(const QString& xml);
void RvDeleteTerm(int32_t number);
// Writes the document to "impianto.xml" first, then has the settings files
// that are due written.
void RvCreateReaFiles(const QString& xml);
