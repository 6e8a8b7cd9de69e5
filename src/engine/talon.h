#pragma once

#include "engine/terminal.h"

// A terminal model that may carry sub-terminals and act as their
// concentrator: their clockings, messages and rows travel through it, and it
// asks now and then which of them work.
class tTalon : public tTerminal {
public:
    tTalon(tElement* parent, int32_t id, QString descr, QString kind)
        : tTerminal(parent, id, std::move(descr), std::move(kind))
    {
    }

    bool CanHaveSlaves() const override { return true; }
    // Itself for its own address, else the first sub-terminal with it.
    tElement* FindTerminal(int address) override;
    // The highest sub-terminal address; 0 without sub-terminals.
    int GetMaxAddress() const override;
    // Sub-terminals come from the terminal dialog, unless this terminal is
    // itself one.
    std::unique_ptr<tElement> NewChild() override;
    // Counts down to the next status request.
    void SecondTick() override;
};
