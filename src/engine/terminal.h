#pragma once

#include "model/element.h"

// A clocking device polled through the framed protocol; the base of every
// terminal model.
class tTerminal : public tElement {
public:
    tTerminal(tElement* parent, int32_t id, QString descr, QString kind);

    // Address on the line, 0..31.
    int32_t fAddress = 0;
    // The next five are kept for the operator and the terminal list only.
    int32_t fType = 0;
    bool fProgrammable = false;
    // Clockings arrive as digit pairs.
    bool fCompressed = false;
    int32_t fIdMode = 0;
    int32_t fIdLength = 0;
    QString fIdValue;

    bool IsConcentrator() const override;
    bool IsConcentrated() const override;
    bool IsTerminal() const override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
};
