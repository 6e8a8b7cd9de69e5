#pragma once

#include "model/element.h"

// A head of a vendor-family master (or of a dial-up remote terminal).
class tVantaSlave : public tElement {
public:
    tVantaSlave(tElement* parent, int32_t id, QString descr, QString kind);

    bool IsVantaElement() const override;
};
