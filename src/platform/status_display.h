#pragma once

#include "platform/clock.h"

#include <QString>

#include <cstdint>

// The optional status-display library. Every call does nothing while the
// library is not loaded, so the engine may call them unconditionally.
namespace status_display {

enum class ElementStatus : int32_t { Normal = 0, Disabled = 1, InError = 2 };

// Where the calls go; the application installs the loaded library here.
class tSink {
public:
    virtual ~tSink() = default;
    virtual void AddInfo(int32_t elementNo, const QString& kind, const QString& descr) = 0;
    virtual void SetStatus(int32_t elementNo, ElementStatus status) = 0;
    virtual void SetRicev(int32_t elementNo, int32_t count) = 0;
    virtual void SetSalv(int32_t elementNo, int32_t count) = 0;
    virtual void SetLastColl(int32_t elementNo, platform::tDateTime when, bool success) = 0;
    virtual void SetDiag(int32_t elementNo, const QString& flags) = 0;
    virtual void ShowIt() = 0;
    virtual void ClearIt() = 0;
    virtual void CopyIt() = 0;
};

// nullptr: no library, every call does nothing.
void SetSink(tSink* sink);
bool IsLoaded();

void AddInfo(int32_t elementNo, const QString& kind, const QString& descr);
void SetStatus(int32_t elementNo, ElementStatus status);
void SetRicev(int32_t elementNo, int32_t count);
void SetSalv(int32_t elementNo, int32_t count);
void SetLastColl(int32_t elementNo, platform::tDateTime when, bool success);
void SetDiag(int32_t elementNo, const QString& flags);
void ShowIt();
void ClearIt();
void CopyIt();

} // namespace status_display
