#pragma once

#include "engine/line.h"

// A serial port with terminals on it; LINE is the port number counted from 0.
class tSerialLine : public tLine {
public:
    tSerialLine(tElement* parent, int32_t id, QString descr, QString kind)
        : tLine(parent, id, std::move(descr), std::move(kind))
    {
    }

    // Bits per second: 1200, 2400, 4800 or 9600.
    int32_t fSpeed = 2400;
    // 'O', 'E' or 'N'.
    QChar fParity = u'O';
    int32_t fDataBits = 7;
    int32_t fStopBits = 1;
    // Milliseconds: the pause after a terminal with nothing to send, the reply
    // timeouts for data and for short answers, the wait with no terminal enabled.
    int32_t fPauseTime = 500;
    int32_t fDataTime = 4000;
    int32_t fEotTime = 400;
    int32_t fInterval = 10000;

    int CheckLineNumber(int32_t n) const override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
};
