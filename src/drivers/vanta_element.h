#pragma once

#include "model/element.h"

// What the network masters and their heads share: the driver library keeps
// their numbering, the configuration library hears of every change of their
// switches, and the driver manager serves their commands.
class tVantaElement : public tElement {
public:
    using tElement::tElement;

    // Index into the driver model list.
    int32_t fModel = 0;
    // Free text kept for the configuration library.
    QString fTermString;

    // The driver library keeps the numbering of its own terminals; the tree
    // checks neither their numbers nor their addresses.
    void CheckOwnUnique(tUniqueNumbers&, tUniqueList&) override {}
    bool IsVantaElement() const override;
    void Enable() override;
    void Disable() override;
    void ClearError() override;
    void SetInError() override;
    // While the driver manager is loaded and not collecting.
    bool SupportsDriverCommands() override;
};
