#pragma once

#include "engine/serial_line.h"

// A serial line with a dial-up modem; its children are telephone entries.
class tModem : public tSerialLine {
public:
    tModem(tElement* parent, int32_t id, QString descr, QString kind)
        : tSerialLine(parent, id, std::move(descr), std::move(kind))
    {
        fPicture = picture::kModem;
    }

    // Tone ("ATDT") or pulse ("ATDP") dialling.
    bool fTone = true;
    // Sent before every call, without a line end.
    QString fInitString = QStringLiteral("ATE0");
    // Attempts per scheduled call, 1..9.
    int32_t fRetries = 3;
    // Seconds to wait for the answer to the dial command, 30..65.
    int32_t fConnectTimeout = 60;
    // Seconds before the next attempt on the same entry, 5..3600.
    int32_t fRetryInterval = 120;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
};
