#pragma once

#ifndef QUORVIN_NO_PROTOTYPES
#define QUORVIN_NO_PROTOTYPES
#endif
#include "quorvin/vanta_types.h"

#include "log/event_log.h"
#include "platform/library.h"

#include <QLoggingCategory>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// What the two driver libraries of the terminal family share on the
// monitor's side: their log lines, the clockings they hand over, the files
// queued for their terminals and the documents that describe the terminals.

Q_DECLARE_LOGGING_CATEGORY(lcDrivers)

// Loads a library of the family from the program folder and binds every one
// of entries. A file that is missing, or that the system cannot load (told
// in the event log), leaves library empty and gives true; an entry missing
// tells the operator "FuncNotExists" with the entry and fileName, leaves
// library empty and gives false.
bool LoadFamilyLibrary(const QString& fileName, std::initializer_list<platform::EntryBinding> entries,
                       std::unique_ptr<platform::tLibrary>& library);

// A queued file and the terminal it is for.
struct tQueuedFile {
    int32_t number = 0;
    QString path;
};

// The next file of the folder FILES for the first of numbers that has one:
// files named "<number>.<anything>", sorted by name, the first holding
// "ltcom.rea", else the first holding "ltcom.cfc", else the first. Files in
// skip are passed over. Nothing when no number has a file.
std::optional<tQueuedFile> FindFileToSend(const std::vector<int32_t>& numbers, const std::set<QString>& skip = {});

// The name a queued file has on the terminal: its name without the terminal
// number and, when more than one "." is left, without its last extension
// (7.ltcom.rea -> ltcom.rea, 7.prog.bin.001 -> prog.bin).
QString TargetNameOf(const QString& path);

// The clock service's local time as the libraries take it.
RvDateTime LocalRvDateTime();

// A value inserted into a terminals document. The libraries read the
// documents as XML, so a "<" or "&" in a description must not end them.
QString XmlText(const QString& text);

// The log callback of both libraries, on their threads: every line goes to
// the developer's debug output, and their events (level 3) to the event log.
void LibraryLog(uint8_t level, const char* text);

// A clocking a library hands over on its own thread. The element is found by
// its number (the tree does not change while acquisition runs) and the record
// goes through the common save routine. 1 tells the library that the
// clocking was taken and may be deleted in the terminal, 0 that the terminal
// must keep it.
uint8_t DeliverDriverClocking(int32_t number, const char* buffer, int32_t count, const char* arrivedKey,
                              const char* unknownKey);

// A log line of a worker thread about an element: whether the element logs
// is read on the main thread when the work is handed to the worker.
struct tWorkerLog {
    int32_t number = 0;
    bool enabled = true;
    void operator()(LogLevel level, const QString& text) const;
};
