#pragma once

#include "model/element.h"

// A network terminal of the vendor family, served by the driver manager.
// It counts as faulty until its first good status answer.
class tVantaMaster : public tElement {
public:
    tVantaMaster(tElement* parent, int32_t id, QString descr, QString kind);

    QString fIp;
    // 0..9999
    int32_t fPort = 0;

    bool IsVantaElement() const override;
};
