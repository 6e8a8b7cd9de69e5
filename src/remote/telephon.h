#pragma once

#include "model/element.h"

// A telephone number under a modem line, with the terminal reached through it.
class tTelephon : public tElement {
public:
    tTelephon(tElement* parent, int32_t id, QString descr, QString kind);

    bool IsTelephone() const override;
};
