#pragma once

#include "model/element.h"

#include <vector>

// A head of a vendor-family master (or of a dial-up remote terminal). The
// driver library serves it through its parent; under a master it follows the
// master's status answers.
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
    void AfterLoad() override;
    QString GetDisplayText() const override;
    bool Edit() override;
    void RequestStatusCheck() override {}
    void ScheduleTick(platform::tDateTime) override {}
    void Start() override {}
    void Stop() override;
    void EnableTerminals() override;
    void DisableTerminals() override;
    void Enable() override;
    void Disable() override;
    void ClearError() override;
    void SetInError() override;
    QString GetDriverXml(bool a, bool withDialUp) override;
    QString GetDriverIdXml() override;
    bool SupportsDriverCommands() override;
};

// The heads of a master or a remote terminal by their driver address.
tVantaSlave* FindHead(const tElement& parent, int address);
// The highest address in use, -1 without heads.
int HighestHeadAddress(const tElement& parent);
// The element's own number followed by its heads', in order: the terminals
// whose queued files a master or a remote sends.
std::vector<int32_t> OwnAndHeadNumbers(const tElement& parent);

