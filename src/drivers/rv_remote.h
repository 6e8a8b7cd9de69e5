#pragma once

#include "engine/terminal.h"

// A dial-up terminal of the vendor family, served by the communication library.
class tRvRemote : public tTerminal {
public:
    tRvRemote(tElement* parent, int32_t id, QString descr, QString kind)
        : tTerminal(parent, id, std::move(descr), std::move(kind))
    {
    }
};
