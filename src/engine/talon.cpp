/*
 * Lets a terminal carry sub-terminals: it finds them by address, reports their highest address,
 * creates new ones through the insert dialog and, while it holds any, raises a status-request flag
 * every interval+1 calls of SecondTick.
 */
#include "engine/talon.h"

#include "config/options.h"
#include "model/structure_dialogs.h"

#include <algorithm>

tElement* tTalon::FindTerminal(int address)
{
    if (address == fAddress)
        return this;
    for (tElement* child : fChildren) {
        if (child->GetAddress() == address)
            return child;
    }
    return nullptr;
}

int tTalon::GetMaxAddress() const
{
    int highest = 0;
    for (tElement* child : fChildren)
        highest = std::max(highest, child->GetAddress());
    return highest;
}

std::unique_ptr<tElement> tTalon::NewChild()
{
    return InsertTerminalDialog(*this);
}

void tTalon::SecondTick()
{
    const int interval = Options().StatusInterval;
    // An interval of 0 turns status requests off, and a terminal without sub-terminals never asks.
    if (interval == 0 || !IsConcentrator())
        return;
    if (fInfoCountdown > 0) {
        --fInfoCountdown;
        return;
    }
    fInfoCountdown = interval;
    fSendInfo = true;
}
