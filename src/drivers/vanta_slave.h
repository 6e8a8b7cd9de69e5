#pragma once

#include "model/element.h"

// A head of a vendor-family master (or of a dial-up remote terminal).
class tVantaSlave : public tElement {
public:
    tVantaSlave(tElement* parent, int32_t id, QString descr, QString kind);

    // The driver library keeps the numbering of its own terminals; the tree
    // checks neither their numbers nor their addresses.
    void CheckOwnUnique(tUniqueList&, tUniqueList&) override {}

    // The driver's address of the head, 2..32.
    int32_t fTermAddress = 2;
    // Index into the driver model list.
    int32_t fModel = 0;
    // Free text kept for the configuration library.
    QString fTermString;

    bool IsVantaElement() const override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
};
