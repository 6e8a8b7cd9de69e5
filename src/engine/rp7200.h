/*
 * A talon type that behaves exactly as tTalon; the constructor only forwards its arguments.
 */
#pragma once

#include "engine/talon.h"

class tRp7200 : public tTalon {
public:
    tRp7200(tElement* parent, int32_t id, QString descr, QString kind)
        : tTalon(parent, id, std::move(descr), std::move(kind))
    {
    }
};
