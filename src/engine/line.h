#pragma once

#include "model/element.h"

// A numbered line. As the kind "LINE" it is one line of a terminal network
// card, which owns no port; serial lines build on it.
class tLine : public tElement {
public:
    tLine(tElement* parent, int32_t id, QString descr, QString kind);

    int32_t fLineNo = 0;

    int GetLineNumber() const override;
    // A line is part of a concentrator exactly when its parent is one.
    bool IsConcentrator() const override;
    bool IsLine() const override;
    tElement* FindTerminal(int address) override;
    int GetMaxAddress() const override;
    QString GetDisplayText() const override;
    // Terminals come from the terminal dialog; the line itself is changed in
    // the line dialog of its network card.
    std::unique_ptr<tElement> NewChild() override;
    bool Edit() override;

    // A plain line polls nothing: it has nothing to start, and stops at once.
    void Start() override;
    void Stop() override;
    void ChildStopped() override;
    // The terminal network card hears of its lines being switched.
    void Enable() override;
    void Disable() override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;

    // The LINE key, shared with the serial line: written, and read with the
    // error code check gives for a number the kind does not take.
    static void SaveLineKey(QTextStream& file, int indent, int32_t lineNo);
    static int32_t LoadLineKey(tBaseScan& scanner, int (*check)(int32_t));
    static int CheckCardLine(int32_t n);
};
