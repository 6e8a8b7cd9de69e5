#include "xml/xml_term.h"

#include "model/key_writer.h"
#include "model/scanner.h"

namespace {

constexpr int kMultiHead = 1;

} // namespace

tXmlTerm::tXmlTerm(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    SetXmlKind(0);
}

void tXmlTerm::SetXmlKind(uint8_t kind)
{
    fFileKind = kind;
    fPicture = picture::kXmlTerm + kind;
}

// An XML head group is known by its IP address, like a remote line.
void tXmlTerm::CheckOwnUnique(tUniqueList&, tUniqueList& addresses)
{
    CheckRemoteKey(addresses, fIpAddress);
}

bool tXmlTerm::IsAtRemote(const QString& address, const QString&) const
{
    return fIpAddress.compare(address, Qt::CaseInsensitive) == 0;
}

void tXmlTerm::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::Bool;
    using key_writer::Quoted;
    using key_writer::WriteKey;
    tElement::SaveKeys(file, indent);
    WriteKey(file, indent, QStringLiteral("IPADDRESS"), Quoted(fIpAddress));
    WriteKey(file, indent, QStringLiteral("TYPE"), Quoted(fCfgType));
    WriteKey(file, indent, QStringLiteral("NAME"), Quoted(fName));
    WriteKey(file, indent, QStringLiteral("SENT"), Bool(fSent));
    WriteKey(file, indent, QStringLiteral("TESTINTERVAL"), QString::number(fTestInterval));
    WriteKey(file, indent, QStringLiteral("KIND"), QString::number(fFileKind));
    WriteKey(file, indent, QStringLiteral("XMLMODEL"), QString::number(fXmlModel));
    WriteKey(file, indent, QStringLiteral("XMLSTRING"), Quoted(fXmlString));
    if (fFileKind == kMultiHead)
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
    SetXmlKind(static_cast<uint8_t>(scanner.ReadInteger(0, 2, 92)));
    scanner.Expect(u"XMLMODEL", 93);
    fXmlModel = scanner.ReadInteger(0, 9999, 94);
    scanner.Expect(u"XMLSTRING", 95);
    fXmlString = scanner.ReadText(96);
    if (fFileKind == kMultiHead) {
        scanner.Expect(u"HEADS", 99);
        fHeads = scanner.ReadInteger(0, 15, 100);
    }
    scanner.Expect(u"ISDN", 101);
    fIsdn = scanner.ReadBool(scan_code::kBoolExpected);
    scanner.Expect(u"LEVEL", 103);
    fLevel = scanner.ReadInteger(1, 65535, 104);
}
