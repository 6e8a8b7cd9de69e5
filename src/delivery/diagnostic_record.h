#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Where a diagnostic record keeps its marks, from the clocking layout.
struct DiagnosticLayout {
    int badgePos = 3;      // 1-based
    int badgeLen = 6;
    int diagPosition = 19; // 1-based position of the two-digit record type
};

// The five flag characters ("T", "B", "M", "D", "L" or blanks) when the
// clocking is a diagnostic record (type 9), nothing otherwise.
std::optional<QString> DiagnosticFlags(const QByteArray& clocking, const DiagnosticLayout& layout);

// True when the clocking is a diagnostic record: it is then shown on the
// status display and must not be delivered as a clocking. Only with the
// "UseDiagnostics" option.
bool ReportDiagnostic(int32_t elementId, const QByteArray& clocking);
