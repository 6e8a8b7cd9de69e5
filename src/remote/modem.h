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
};
