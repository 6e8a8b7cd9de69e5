#pragma once

#include "log/log_locks.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

enum class LogLevel : uint8_t { None = 0, Error = 1, Summary = 2, Detail = 3 };

// Reports an event to the destinations whose threshold takes its level.
void LogEvent(LogLevel level, int32_t elementNo, const QString& text);
// Some destination takes events of this level: a text that none would take
// is not worth building.
bool LogLevelTaken(LogLevel level);
// Reports raw bytes sent to or received from a line.
void LogLineData(LogLevel level, int32_t elementNo, const QByteArray& data);
// Reports a text that bypasses levels and the element filter.
void LogAlways(const QString& text);
// Reports, at error level and once each, the option values that were outside
// their limits and were replaced by their default.
void LogOptionCorrections();

// The application log: the interface library's log entry, which the
// application installs once the library is loaded. Replacing it returns the
// entry replaced; an empty entry (the state before any) takes nothing.
using tApplicationLog = std::function<void(int32_t elementNo, const QString& text)>;
tApplicationLog SetApplicationLog(tApplicationLog entry);

// The screen destination as the log window sets it; it lasts for the run.
// Without a window (headless) it keeps its initial state: on, hexadecimal,
// every element.
enum class tDisplayMode { Hexadecimal, Character };
void SetScreenLogging(bool on);
bool ScreenLogging();
void SetDisplayMode(tDisplayMode mode);
tDisplayMode DisplayMode();
// The element filter: everything passes while "all" is set or the list is
// empty. The list text holds element numbers separated by commas; pieces that
// are no number are ignored.
void SetFilterAll(bool all);
void SetFilterList(const QString& text);
bool FilterPasses(int32_t elementNo);

// The line the screen shows for an event: "%-6d: text", line breaks as blanks.
QString ScreenLine(int32_t elementNo, const QString& text);
// Moves every line waiting for the screen to the operator, in order. Main
// thread only; the buffer asks for it by a queued call whenever it receives
// lines, so nothing else needs to call it.
void DrainLogBuffer();
