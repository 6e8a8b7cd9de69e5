#include "drivers/vanta_master.h"

#include "config/options.h"
#include "model/key_writer.h"
#include "model/scanner.h"

tVantaMaster::tVantaMaster(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    fPicture = picture::kVanta;
    fInError = true;
}

bool tVantaMaster::IsVantaElement() const
{
    return true;
}

bool tVantaMaster::IsAtRemote(const QString& address, const QString& port) const
{
    return fIp.compare(address, Qt::CaseInsensitive) == 0
        && QString::number(fPort).compare(port, Qt::CaseInsensitive) == 0;
}

int32_t ReadVantaModel(tBaseScan& scanner)
{
    scanner.Expect(u"TERMMODEL", 115);
    return scanner.ReadInteger(0, RvModels().size() - 1, 116);
}

void tVantaMaster::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::Quoted;
    using key_writer::WriteKey;
    tElement::SaveKeys(file, indent);
    WriteKey(file, indent, QStringLiteral("IPADDRESS"), Quoted(fIp));
    WriteKey(file, indent, QStringLiteral("PORT"), QString::number(fPort));
    WriteKey(file, indent, QStringLiteral("TVRV"), key_writer::Bool(fUseTvrv));
    WriteKey(file, indent, QStringLiteral("USERNAME"), Quoted(fUserName));
    WriteKey(file, indent, QStringLiteral("PASSWORD"), Quoted(fPassword));
    WriteKey(file, indent, QStringLiteral("TERMMODEL"), QString::number(fModel));
    WriteKey(file, indent, QStringLiteral("TERMSTRING"), Quoted(fTermString));
    WriteKey(file, indent, QStringLiteral("TESTINTERVAL"), QString::number(fTestInterval));
}

void tVantaMaster::LoadKeys(tBaseScan& scanner)
{
    tElement::LoadKeys(scanner);
    scanner.Expect(u"IPADDRESS", 110);
    fIp = scanner.ReadText(scan_code::kTextExpected);
    scanner.Expect(u"PORT", 111);
    fPort = scanner.ReadInteger(0, 9999, 112);
    scanner.Expect(u"TVRV", 122);
    fUseTvrv = scanner.ReadBool(123);
    scanner.Expect(u"USERNAME", 113);
    fUserName = scanner.ReadText(scan_code::kTextExpected);
    scanner.Expect(u"PASSWORD", 114);
    fPassword = scanner.ReadText(scan_code::kTextExpected);
    fModel = ReadVantaModel(scanner);
    scanner.Expect(u"TERMSTRING", 119);
    fTermString = scanner.ReadText(scan_code::kTextExpected);
    scanner.Expect(u"TESTINTERVAL", 124);
    fTestInterval = scanner.ReadInteger(0, 2, 125);
}
