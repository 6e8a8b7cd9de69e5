#pragma once

#include "model/element.h"

#include <memory>

class tLine;
class tLkTask;

// A terminal network driven through an interface card in the PC. The card
// polls up to six plain lines of terminals itself; the network's command
// queue talks to the card only.
class tLk8800 : public tElement {
public:
    tLk8800(tElement* parent, int32_t id, QString descr, QString kind);
    ~tLk8800() override;

    // Selects the card's I/O ports (0..3).
    int32_t fPortNo = 0;
    std::unique_ptr<tLkTask> fTask;

    bool IsConcentrator() const override;
    bool IsLk8800() const override;
    int GetCardNumber() const override;
    int GetLineLimit() const override;
    tElement* FindLine(int lineNo) override;
    int GetMaxLineNumber() const override;
    QString GetDisplayText() const override;
    std::unique_ptr<tElement> NewChild() override;
    bool Edit() override;

    void Start() override;
    void Stop() override;
    void PrepareStart() override;
    void ChildStopped() override;
    void Enable() override;
    void ParentEnabled() override;
    void NotifyEnabled(tElement* element) override;
    void NotifyDisabled(tElement* element) override;
    void ElementEnabled(tElement* element) override;
    void ElementDisabled(tElement* element) override;
    void LineEnabled(tElement* line) override;
    void LineDisabled(tElement* line) override;
    void RequestSendTime() override;
    void RequestSendLegal() override;
    void QueueMessage(tClientHandle owner, const QString& text) override;
    void SecondTick() override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;

private:
    // The line of the network a terminal sits on; nullptr for anything else.
    tElement* LineOf(const tElement* element) const;
};

// The windows of a network card and its lines. The window side installs them;
// without them nothing opens and nothing changes.
class tCardWindows {
public:
    virtual ~tCardWindows() = default;
    // The device dialog of the card; true when the network was changed.
    virtual bool EditDevice(tLk8800& network) = 0;
    // The line dialog: a new line for the network, none when cancelled.
    virtual std::unique_ptr<tLine> InsertLine(tElement& network) = 0;
    virtual bool EditLine(tElement& network, tLine& line) = 0;
};

// Installs the windows and returns the ones they replace.
std::unique_ptr<tCardWindows> InstallCardWindows(std::unique_ptr<tCardWindows> windows);
tCardWindows* CardWindows();
