#pragma once

#include "quorvin/vanta_types.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// What the Vanta family's libraries read from the installation they are
// loaded into, and where their lines go.
namespace vanta {

// QUORVIN_HOME as the monitor reads it, else the folder the library was
// loaded from; ends with "/".
QString ProgramFolder();

// A key of the options file "Quorvin.Ini" in folder; sections and keys are
// compared without case.
std::optional<QString> OptionValue(const QString& folder, const QString& section, const QString& key);
// A time option in milliseconds, def when missing or outside min..max.
int OptionMilliseconds(const QString& folder, const QString& section, const QString& key, int def, int min, int max);

// A text of the message catalogue "Quorvin.Msg" in folder; "** key **" when
// it has none, as the monitor shows a missing text.
QString CatalogueText(const QString& folder, const QString& section, const QString& key);
std::optional<QString> CatalogueEntry(const QString& folder, const QString& section, const QString& key);
// A text of section "Messages" with its "%s" and "%d" filled in order.
QString Msg(const QString& folder, const QString& key, const QStringList& args = {});

// The library's log: every line to the callback set last, one at a time.
void SetLogSink(bool traceFrames, RvLogFn log);
bool TracingFrames();
enum class LogLevel : uint8_t { Frame = 1, Step = 2, Event = 3 };
void Log(LogLevel level, const QString& text);

// Writes the file whole under its name: a temporary file with a hidden name
// in the same folder is synced and renamed, so a reader never sees part of
// it (a file queue picks files by name).
bool WriteFileWhole(const QString& path, QByteArrayView bytes, QString& error);

// A copy of text for an answer handed across the C boundary, freed with
// free(); null when out of memory.
char* AnswerCopy(const QByteArray& text);

} // namespace vanta
