#pragma once

#include "engine/terminal.h"

// A reading head of a multi-head XML terminal. Its ADDRESS is its head
// number on the device; its IP address is the device's.
class tXTerm : public tTerminal {
public:
    tXTerm(tElement* parent, int32_t id, QString descr, QString kind)
        : tTerminal(parent, id, std::move(descr), std::move(kind))
    {
    }

    // Index into the head model list, 0..5.
    int32_t fModel = 0;

    // The model's name, " ****** " past the end of the list.
    QString ModelName() const;
    bool ModelKnown() const;

    bool IsConcentrated() const override;
    // The head dialog, when the windows installed it.
    bool Edit() override;
    QString GetDisplayText() const override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
};
