#pragma once

#include "model/element.h"

// A numbered line. As the kind "LINE" it is one line of a terminal network
// card, which owns no port; serial lines build on it.
class tLine : public tElement {
public:
    tLine(tElement* parent, int32_t id, QString descr, QString kind);

    int32_t fLineNo = 0;

    // The error code when n is no line number of this kind; 0 when it is one.
    virtual int CheckLineNumber(int32_t n) const;

    int GetLineNumber() const override;
    // A line is part of a concentrator exactly when its parent is one.
    bool IsConcentrator() const override;
    bool IsLine() const override;
    tElement* FindTerminal(int address) override;
    int GetMaxAddress() const override;
    QString GetDisplayText() const override;

    // A plain line polls nothing: it has nothing to start, and stops at once.
    void Start() override;
    void Stop() override;
    void ChildStopped() override;
    // The terminal network card hears of its lines being switched.
    void Enable() override;
    void Disable() override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
};
