/*
 * A terminal that adds nothing to tTalon and takes the same constructor arguments.
 */
#pragma once

#include "engine/talon.h"

class tGeneric : public tTalon {
public:
    tGeneric(tElement* parent, int32_t id, QString descr, QString kind)
        : tTalon(parent, id, std::move(descr), std::move(kind))
    {
    }
};
