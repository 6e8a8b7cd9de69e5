/*
 * A terminal type that behaves exactly as tTerminal; the constructor only forwards its arguments.
 */
#pragma once

#include "engine/terminal.h"

class tRm5100 : public tTerminal {
public:
    tRm5100(tElement* parent, int32_t id, QString descr, QString kind)
        : tTerminal(parent, id, std::move(descr), std::move(kind))
    {
    }
};
