/*
 * Gives an HTTP/XML terminal device its behaviour in the element tree. Its kind (single,
 * multi-head or converter) decides its picture, its name on screen, how a new child is made and
 * which element the once-a-second scheduler checks. A new multi-head device gets its heads
 * numbered past the ids already taken, and a load warns once per device when a head's model is
 * unknown. The device is matched by its IP address, case aside, for uniqueness and remote lookup.
 * SaveKeys and LoadKeys handle the same keys in the same fixed order, and HEADS is present only
 * for a multi-head device.
 */
#include "xml/xml_term.h"

#include "config/messages.h"
#include "config/options.h"
#include "model/key_writer.h"
#include "model/scanner.h"
#include "model/structure_dialogs.h"
#include "platform/operator_service.h"
#include "platform/web_accepting.h"
#include "xml/head_editing.h"
#include "xml/xml_client.h"
#include "xml/xterm.h"

#include <algorithm>

tXmlTerm::tXmlTerm(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    SetXmlKind(xml_kind::kSingle);
}

void tXmlTerm::SetXmlKind(uint8_t kind)
{
    fFileKind = kind;
    // The picture is the XML terminal picture plus the kind, so kind 2 gives that picture plus 2;
    // LoadKeys accepts KIND only in 0..2.
    fPicture = picture::kXmlTerm + kind;
}

QString tXmlTerm::KindName() const
{
    // Every kind other than multi or converter, including an unknown one, is named as single.
    switch (fFileKind) {
    case xml_kind::kMulti:
        return QStringLiteral("HTTP-MULTI");
    case xml_kind::kConv:
        return QStringLiteral("HTTP-CONV");
    default:
        return QStringLiteral("HTTP-SINGLE");
    }
}

int tXmlTerm::HeadsOfModel(int xmlModel)
{
    // Models past 2 give no heads, so CreateHeads makes none and the head dialog offers no
    // address.
    switch (xmlModel) {
    case 0:
        return 4;
    case 1:
        return 8;
    case 2:
        return 2;
    default:
        return 0;
    }
}

void tXmlTerm::CreateHeads(tElement& tree)
{
    // Each head takes the next number above the device's id that neither the tree nor this device
    // holds. This device is searched too because a new device may not be in the tree yet. Example:
    // for device 51 with 53 already taken and model 0, the four heads get 52, 54, 55 and 56.
    int32_t number = fId;
    // The loop counter becomes the head's address on the device and the number in its description,
    // running from 0 to heads - 1.
    for (int address = 0; address < HeadsOfModel(fXmlModel); ++address) {
        do
            ++number;
        while (tree.FindById(number) || FindById(number));
        auto head = std::make_unique<tXTerm>(this, number, MsgFormat("XmlHeadDescr", {address}),
                                             QStringLiteral("XTERM"));
        head->fAddress = address;
        head->fModel = 1;
        head->fType = 1;
        AddChild(std::move(head));
    }
}

void tXmlTerm::AfterLoad()
{
    for (tElement* child : fChildren) {
        if (const auto* head = dynamic_cast<const tXTerm*>(child); head && !head->ModelKnown()) {
            Operator().ShowMessage(Msg("XmlHeadModelWarn"));
            // The loop returns after the first unknown head, so there is one message per device
            // however many heads are unknown.
            return;
        }
    }
}

void tXmlTerm::Start() {}

// Stop has nothing of its own to end, so it tells the parent at once that this child has stopped.
void tXmlTerm::Stop()
{
    if (fParent)
        fParent->ChildStopped();
}

// The turns start with the first child. A converter's children are checked
// on their own turns, so they are asked too; a multi-head device checks its
// heads in its own exchange.
void tXmlTerm::RequestStatusCheck()
{
    // The turn is put on the last child, so the next ScheduleTick step, (fTurn + 1) % count,
    // serves child 0 first.
    fTurn = fChildren.Count() - 1;
    fStatusCheck = true;
    // Only a converter's children are flagged as well; the heads of a multi-head device are not,
    // because the device's own exchange covers them.
    if (fFileKind != xml_kind::kConv)
        return;
    fLastCheck = 0;
    for (tElement* child : fChildren) {
        child->fStatusCheck = true;
        child->fLastCheck = 0;
    }
}

void tXmlTerm::ScheduleTick(platform::tDateTime now)
{
    // Nothing is scheduled while the branch is disabled, while the web server does not accept, or
    // while one of the device's exchanges runs.
    if (!EnabledInTree() || !WebAccepting() || fBusy)
        return;
    if (fFileKind != xml_kind::kConv) {
        CheckSchedule(*this, now);
        return;
    }
    const int count = fChildren.Count();
    if (count == 0)
        return;
    // The clamp covers children removed since the last tick: with 3 children and fTurn 5, fTurn
    // becomes 2 and then steps to 0.
    fTurn = std::clamp(fTurn, 0, count - 1);
    // While the child served last is still busy the turn does not move. Once it is free, the turn
    // moves on, and a next child that is busy is skipped for this second.
    if (fChildren.At(fTurn)->fBusy)
        return;
    fTurn = (fTurn + 1) % count;
    tElement* child = fChildren.At(fTurn);
    if (!child->fBusy)
        CheckSchedule(*child, now);
}

tElement* tXmlTerm::FindByName(const QString& name)
{
    return fName == name ? this : nullptr;
}

tElement* tXmlTerm::FindTerminal(int address)
{
    return ChildWithAddress(address);
}

int tXmlTerm::GetMaxAddress() const
{
    return HighestChildAddress();
}

void tXmlTerm::EnableTerminals()
{
    tElement::EnableTerminals();
    Enable();
}

void tXmlTerm::DisableTerminals()
{
    tElement::DisableTerminals();
    Disable();
}

void tXmlTerm::ListTerminals(QStringList& list)
{
    // The list line has eleven fields: id, kind, description, two zeros, the single flag, three
    // zeros, the configuration type and the error flag. The children's lines follow through the
    // base class.
    list << QString::asprintf("%d|%s|%s|%d|%d|%d|%d|%d|%d|%s|%d|", fId, qUtf8Printable(fKind),
                              qUtf8Printable(fDescr), 0, 0, fFileKind == xml_kind::kSingle ? 1 : 0, 0, 0, 0,
                              qUtf8Printable(fCfgType), fInError ? 1 : 0);
    tElement::ListTerminals(list);
}

QString tXmlTerm::GetDisplayText() const
{
    QString model;
    // A converter has no model name, which leaves an empty field between the address and the
    // description.
    if (fFileKind == xml_kind::kSingle)
        model = SingleModelName(fXmlModel);
    else if (fFileKind == xml_kind::kMulti)
        model = MultiModelName(fXmlModel);
    return QStringList{QString::number(fId), KindName(), fName, fIpAddress, model, fDescr}.join(u' ');
}

std::unique_ptr<tElement> tXmlTerm::NewChild()
{
    // A single device never takes children, and a multi-head device takes none until the windows
    // have installed the head dialog.
    if (fFileKind == xml_kind::kConv)
        return InsertTerminalDialog(*this);
    if (fFileKind == xml_kind::kMulti && HeadDialog())
        return HeadDialog()->NewHead(*this);
    return nullptr;
}

bool tXmlTerm::Edit()
{
    return EditDeviceDialog(*this);
}

// An XML device is known by its IP address, like a remote line.
void tXmlTerm::CheckOwnUnique(tUniqueNumbers&, tUniqueList& addresses)
{
    // Only the IP address is checked for this device; the numbers list is not used here.
    CheckRemoteKey(addresses, fIpAddress);
}

bool tXmlTerm::IsAtRemote(const QString& address, const QString&) const
{
    // The port argument is ignored, so every port of the address matches.
    return fIpAddress.compare(address, Qt::CaseInsensitive) == 0;
}

void tXmlTerm::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::Bool;
    using key_writer::Quoted;
    using key_writer::WriteKey;
    // These keys follow the base element's keys, and LoadKeys must read them in exactly this
    // order.
    tElement::SaveKeys(file, indent);
    WriteKey(file, indent, QStringLiteral("IPADDRESS"), Quoted(fIpAddress));
    WriteKey(file, indent, QStringLiteral("TYPE"), Quoted(fCfgType));
    WriteKey(file, indent, QStringLiteral("NAME"), Quoted(fName));
    WriteKey(file, indent, QStringLiteral("SENT"), Bool(fSent));
    WriteKey(file, indent, QStringLiteral("TESTINTERVAL"), QString::number(fTestInterval));
    WriteKey(file, indent, QStringLiteral("KIND"), QString::number(fFileKind));
    WriteKey(file, indent, QStringLiteral("XMLMODEL"), QString::number(fXmlModel));
    WriteKey(file, indent, QStringLiteral("XMLSTRING"), Quoted(fXmlString));
    // HEADS is written for a multi-head device only, and LoadKeys reads it only when the KIND just
    // read says multi.
    if (fFileKind == xml_kind::kMulti)
        WriteKey(file, indent, QStringLiteral("HEADS"), QString::number(fHeads));
    WriteKey(file, indent, QStringLiteral("ISDN"), Bool(fIsdn));
    WriteKey(file, indent, QStringLiteral("LEVEL"), QString::number(fLevel));
}

void tXmlTerm::LoadKeys(tBaseScan& scanner)
{
    tElement::LoadKeys(scanner);
    scanner.Expect(u"IPADDRESS", 83);
    fIpAddress = scanner.ReadText(scan_code::kTextExpected);
    scanner.Expect(u"TYPE", 84);
    fCfgType = scanner.ReadText(scan_code::kTextExpected);
    scanner.Expect(u"NAME", 85);
    fName = scanner.ReadText(scan_code::kTextExpected);
    scanner.Expect(u"SENT", 88);
    fSent = scanner.ReadBool(scan_code::kBoolExpected);
    scanner.Expect(u"TESTINTERVAL", 89);
    fTestInterval = scanner.ReadInteger(0, 2, 90);
    scanner.Expect(u"KIND", 91);
    // SetXmlKind is used instead of a plain assignment so that the picture follows the loaded
    // kind.
    SetXmlKind(static_cast<uint8_t>(scanner.ReadInteger(0, 2, 92)));
    scanner.Expect(u"XMLMODEL", 93);
    fXmlModel = scanner.ReadInteger(0, 9999, 94);
    scanner.Expect(u"XMLSTRING", 95);
    fXmlString = scanner.ReadText(96);
    if (fFileKind == xml_kind::kMulti) {
        scanner.Expect(u"HEADS", 99);
        fHeads = scanner.ReadInteger(0, 15, 100);
    }
    scanner.Expect(u"ISDN", 101);
    fIsdn = scanner.ReadBool(scan_code::kBoolExpected);
    scanner.Expect(u"LEVEL", 103);
    fLevel = scanner.ReadInteger(1, 65535, 104);
}
