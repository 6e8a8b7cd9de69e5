/*
 * Implements a head element that sits under a master or a remote terminal: it writes and reads its
 * address, model and terminal string after the base keys, describes itself for the element list
 * and the driver XML, and hands stopping to its parent. Under a master a head begins in error,
 * with the time it went so, both when built and again after loading. The free helpers scan a
 * parent's direct children and skip any child that is not a head.
 */
#include "drivers/vanta_slave.h"

#include "drivers/driver_common.h"
#include "drivers/driver_windows.h"
#include "drivers/vanta_master.h"
#include "model/key_writer.h"
#include "model/scanner.h"

#include <algorithm>

namespace {

bool UnderMaster(const tElement* parent)
{
    // Only the direct parent's dynamic type counts; a head under any other parent starts without
    // error.
    return dynamic_cast<const tVantaMaster*>(parent) != nullptr;
}

} // namespace

tVantaSlave::tVantaSlave(tElement* parent, int32_t id, QString descr, QString kind)
    : tVantaElement(parent, id, std::move(descr), std::move(kind))
{
    fPicture = picture::kVanta;
    // Under a master it is faulty until the master's status says otherwise.
    fInError = UnderMaster(parent);
    // fErrorSince stays 0 whenever the head is not in error.
    fErrorSince = fInError ? platform::Clock::Now() : 0;
}

void tVantaSlave::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::WriteKey;
    tVantaElement::SaveKeys(file, indent);
    WriteKey(file, indent, QStringLiteral("TERMADDRESS"), QString::number(fTermAddress));
    WriteKey(file, indent, QStringLiteral("TERMMODEL"), QString::number(fModel));
    WriteKey(file, indent, QStringLiteral("TERMSTRING"), key_writer::Quoted(fTermString));
}

void tVantaSlave::LoadKeys(tBaseScan& scanner)
{
    // Keys are read in the same order SaveKeys writes them, base keys first; the address must lie
    // in 2..32.
    tVantaElement::LoadKeys(scanner);
    scanner.Expect(u"TERMADDRESS", 120);
    fTermAddress = scanner.ReadInteger(2, 32, 121);
    fModel = ReadVantaModel(scanner);
    scanner.Expect(u"TERMSTRING", 119);
    fTermString = scanner.ReadText(scan_code::kTextExpected);
}

void tVantaSlave::AfterLoad()
{
    // The constructor's rule, applied again once the element has been loaded.
    fInError = UnderMaster(fParent);
    fErrorSince = fInError ? platform::Clock::Now() : 0;
}

QString tVantaSlave::GetDisplayText() const
{
    // For example id 5, address 12 and description Hall give " 5 <model name>   12 - Hall".
    return u' ' + QString::number(fId) + u' ' + VantaModelName(fModel) + QStringLiteral("   ")
        + QString::number(fTermAddress) + QStringLiteral(" - ") + fDescr;
}

bool tVantaSlave::Edit()
{
    return EditSlave(*this);
}

void tVantaSlave::Stop()
{
    // The head runs nothing itself; stopping only tells the parent, when there is one.
    if (fParent)
        fParent->ChildStopped();
}

void tVantaSlave::EnableTerminals()
{
    Enable();
}

void tVantaSlave::DisableTerminals()
{
    Disable();
}

QString tVantaSlave::GetDriverXml(bool, bool)
{
    // Both flags are ignored; the description is escaped with XmlText, the numbers go in as they
    // are, and each line ends with CR LF.
    return QStringLiteral("    <head quorvin_id=\"%1\" rv_id=\"%2\">\r\n").arg(fId).arg(fTermAddress)
        + QStringLiteral("      <type>%1</type>\r\n").arg(fModel)
        + QStringLiteral("      <descrizione>%1</descrizione>\r\n").arg(XmlText(fDescr))
        + QStringLiteral("    </head>\r\n");
}

QString tVantaSlave::GetDriverIdXml()
{
    return QStringLiteral("    <head quorvin_id=\"%1\" rv_id=\"%2\" />\r\n").arg(fId).arg(fTermAddress);
}

tVantaSlave* FindHead(const tElement& parent, int address)
{
    // Returns the first head in child order with that address, or nullptr when none has it.
    for (tElement* child : parent.fChildren) {
        auto* head = dynamic_cast<tVantaSlave*>(child);
        if (head && head->fTermAddress == address)
            return head;
    }
    return nullptr;
}

int HighestHeadAddress(const tElement& parent)
{
    int highest = -1;
    // Children that are not heads are skipped, so a parent with only other children also gives -1.
    for (const tElement* child : parent.fChildren) {
        if (const auto* head = dynamic_cast<const tVantaSlave*>(child))
            highest = std::max(highest, head->fTermAddress);
    }
    return highest;
}

std::vector<int32_t> OwnAndHeadNumbers(const tElement& parent)
{
    // The parent's own number comes first even when it has no heads.
    std::vector<int32_t> numbers{parent.fId};
    for (const tElement* child : parent.fChildren) {
        if (dynamic_cast<const tVantaSlave*>(child))
            numbers.push_back(child->fId);
    }
    return numbers;
}
