#pragma once

#include "platform/clock.h"

#include <QString>

#include <cstdint>

// The optional status-display library. Every call does nothing while the
// library is not loaded, so the engine may call them unconditionally.
namespace status_display {

enum class ElementStatus : int32_t { Normal = 0, Disabled = 1, InError = 2 };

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
