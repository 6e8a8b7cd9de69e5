#pragma once

#include "engine/line.h"

// A serial port with terminals on it; LINE is the port number counted from 0.
class tSerialLine : public tLine {
public:
    tSerialLine(tElement* parent, int32_t id, QString descr, QString kind)
        : tLine(parent, id, std::move(descr), std::move(kind))
    {
    }
};
