#pragma once

#include "delivery/library_files.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Results of the library's save and reload entries.
namespace save_result {
inline constexpr int32_t kSaved = 0;
inline constexpr int32_t kProblem = 1;     // not filed; the terminal is acknowledged all the same
inline constexpr int32_t kDiscarded = 2;   // refused by the library; acknowledged all the same
inline constexpr int32_t kFatal = 99;      // the program must stop
} // namespace save_result

// Start-up: loads the library named by "DllName", checks that every entry the
// options name exists and calls the start entry. On false the operator has
// been told why and the program must not start.
bool LoadInterfaceLibrary();
// Exit: the stop entry (when the start entry succeeded), then unload.
void FreeInterfaceLibrary();
bool InterfaceLibraryLoaded();

// The application-log destination of the event log. Silent when the library
// has no log entry: the log must not open message boxes of its own. Never
// called under the save lock, which would keep the savers of every other
// thread waiting while the log writes.
int32_t CallLog(int32_t elementNo, const QString& text);

// The three calls that hand clockings to the library take the save lock
// around the call themselves; their caller must not hold it, so that no event
// they report reaches the library's log entry under it. NUL, CR and LF inside
// a record reach the library as blanks, reported as a detail event.

// One record through the save entry. The library may change elementNo. The
// answer is the library's text on result 0 and empty otherwise. With no save
// entry configured nothing is saved and the result is 0; a configured entry
// that is missing counts as fatal.
int32_t SaveClocking(int32_t& elementNo, const QByteArray& record, QByteArray& answer);
// One recovered record through the reload entry (the save entry when none is
// configured).
int32_t ReloadClocking(int32_t& elementNo, const QByteArray& record, QByteArray& answer, uint8_t flag);
// A payload that could not be delivered as clockings.
void DiscardClocking(int32_t& elementNo, const QByteArray& payload, const QString& reason);
// The library rereads its settings: at window creation, at each start of
// acquisition and before a recovery.
void CallSetup();
// The operator's "configure library" command (after the rights check), then
// the recovery button is brought up to date.
void CallConfig();
