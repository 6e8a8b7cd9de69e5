#pragma once

#include "engine/terminal.h"

// A terminal model that may carry sub-terminals and act as their concentrator.
class tTalon : public tTerminal {
public:
    tTalon(tElement* parent, int32_t id, QString descr, QString kind)
        : tTerminal(parent, id, std::move(descr), std::move(kind))
    {
    }

    bool CanHaveSlaves() const override { return true; }
};
