#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

enum class LogLevel : uint8_t { None = 0, Error = 1, Summary = 2, Detail = 3 };

// Reports an event to the destinations whose threshold takes its level.
void LogEvent(LogLevel level, int32_t elementNo, const QString& text);
// Reports raw bytes sent to or received from a line.
void LogLineData(LogLevel level, int32_t elementNo, const QByteArray& data);
// Reports a text that bypasses levels and the element filter.
void LogAlways(const QString& text);
