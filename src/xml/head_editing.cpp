/*
 * Holds the rules behind the head dialog: fresh values for a new head, checks before saving, and
 * copying values into a tXTerm. The dialog itself is installed by the windows into a file-level
 * pointer that this file does not own.
 */
#include "xml/head_editing.h"

#include "config/messages.h"
#include "xml/xml_term.h"
#include "xml/xterm.h"

namespace {

tHeadDialog* installed = nullptr;

} // namespace

QStringList HeadTypeKeys()
{
    return {QStringLiteral("TermPres"),    QStringLiteral("TermAcc"),      QStringLiteral("TermMens"),
            QStringLiteral("TermPresAcc"), QStringLiteral("TermPresMens"), QStringLiteral("TermMaster")};
}

tHeadValues NewHeadValues(const tXmlTerm& device, tElement& tree)
{
    tHeadValues values;
    // The number is one past the highest found in the tree or in the device, whichever is larger.
    // The address is one past the device's highest. When that is not below HeadsOfModel, for
    // instance 8 for a model with 8 heads, it becomes -1, and CheckHeadValues then raises
    // AdrRequired until an address is chosen.
    values.id = std::max(tree.GetMaxId(), device.GetMaxId()) + 1;
    values.address = device.GetMaxAddress() + 1;
    if (values.address >= tXmlTerm::HeadsOfModel(device.fXmlModel))
        values.address = -1;
    return values;
}

tHeadValues HeadValuesOf(const tXTerm& head)
{
    tHeadValues values;
    values.id = head.fId;
    values.description = head.fDescr;
    values.address = head.fAddress;
    values.type = head.fType;
    values.idValue = head.fIdValue;
    values.model = head.fModel;
    return values;
}

void CheckHeadValues(const tHeadValues& values, const tXmlTerm& device, tElement& tree, const tXTerm* editing)
{
    const tElement* sameNumber = tree.FindById(values.id);
    if (sameNumber && sameNumber != editing)
        RaiseMsg(QStringLiteral("IdUsed"));
    if (values.address < 0)
        RaiseMsg(QStringLiteral("AdrRequired"));
    // The head being edited is skipped, so it may keep its own address.
    for (const tElement* head : device.fChildren) {
        if (head != editing && head->GetAddress() == values.address)
            RaiseMsg(QStringLiteral("AddrUsed"));
    }
}

std::unique_ptr<tXTerm> MakeHead(tXmlTerm& device, const tHeadValues& values)
{
    auto head = std::make_unique<tXTerm>(&device, values.id, values.description, QStringLiteral("XTERM"));
    ApplyHeadValues(*head, values);
    head->fProgrammable = true;
    head->fCompressed = false;
    head->fIdMode = 0;
    head->fIdLength = 0;
    return head;
}

void ApplyHeadValues(tXTerm& head, const tHeadValues& values)
{
    head.fId = values.id;
    head.fDescr = values.description;
    head.fAddress = values.address;
    head.fType = values.type;
    head.fIdValue = values.idValue;
    head.fModel = values.model;
}

void SetHeadDialog(tHeadDialog* dialog)
{
    installed = dialog;
}

tHeadDialog* HeadDialog()
{
    return installed;
}
