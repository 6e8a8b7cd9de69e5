#include "log/event_log.h"

// The destinations (circular file, application log, screen) are attached by
// the event log; until then events have nowhere to go.
void LogEvent(LogLevel, int32_t, const QString&) {}
void LogLineData(LogLevel, int32_t, const QByteArray&) {}
void LogAlways(const QString&) {}
