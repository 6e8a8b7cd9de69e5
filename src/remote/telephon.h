#pragma once

#include "model/element.h"

#include <array>

// A telephone number under a modem line, with the terminal reached through it.
class tTelephon : public tElement {
public:
    static constexpr int kHourCount = 36;
    static constexpr int32_t kHourNotSet = -1;

    tTelephon(tElement* parent, int32_t id, QString descr, QString kind);

    // The dial string sent after the dial command.
    QString fNumber;
    // Calls at intervals (true) or at fixed hours (false).
    bool fIntervalMode = false;
    // H01..H36: minutes after midnight 0..1439, or not set. H01..H06 are the
    // interval plan (working days, then Saturday and Sunday: first, last,
    // interval); H07..H21 and H22..H36 the fixed hours of the same two groups.
    std::array<int32_t, kHourCount> fHours;

    bool IsTelephone() const override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
};
