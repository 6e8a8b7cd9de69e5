#pragma once

#include "model/element.h"

// A clocking device polled through the framed protocol; the base of every
// terminal model.
class tTerminal : public tElement {
public:
    tTerminal(tElement* parent, int32_t id, QString descr, QString kind);

    bool IsConcentrator() const override;
    bool IsConcentrated() const override;
    bool IsTerminal() const override;
};
