#pragma once

#include "drivers/vanta_element.h"

#include <vector>

// A head of a vendor-family master (or of a dial-up remote terminal). The
// driver library serves it through its parent; under a master it follows the
// master's status answers.
class tVantaSlave : public tVantaElement {
public:
    tVantaSlave(tElement* parent, int32_t id, QString descr, QString kind);

    // The driver's address of the head, 2..32.
    int32_t fTermAddress = 2;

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
    QString GetDriverXml(bool a, bool withDialUp) override;
    QString GetDriverIdXml() override;
};

// The heads of a master or a remote terminal by their driver address.
tVantaSlave* FindHead(const tElement& parent, int address);
// The highest address in use, -1 without heads.
int HighestHeadAddress(const tElement& parent);
// The element's own number followed by its heads', in order: the terminals
// whose queued files a master or a remote sends.
std::vector<int32_t> OwnAndHeadNumbers(const tElement& parent);

