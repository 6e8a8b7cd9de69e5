#pragma once

#include "model/element.h"

// A terminal network driven through an interface card in the PC; its
// children are the card's lines.
class tLk8800 : public tElement {
public:
    tLk8800(tElement* parent, int32_t id, QString descr, QString kind);

    // Selects the card's I/O ports (0..3).
    int32_t fPortNo = 0;

    bool IsConcentrator() const override;
    bool IsLk8800() const override;
    int GetCardNumber() const override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
};
