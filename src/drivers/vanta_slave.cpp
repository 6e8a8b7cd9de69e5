#include "drivers/vanta_slave.h"

#include "drivers/vanta_master.h"
#include "model/key_writer.h"
#include "model/scanner.h"

tVantaSlave::tVantaSlave(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    fPicture = picture::kVanta;
    // Under a master it is faulty until the master's status says otherwise.
    fInError = dynamic_cast<tVantaMaster*>(parent) != nullptr;
}

bool tVantaSlave::IsVantaElement() const
{
    return true;
}

void tVantaSlave::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::WriteKey;
    tElement::SaveKeys(file, indent);
    WriteKey(file, indent, QStringLiteral("TERMADDRESS"), QString::number(fTermAddress));
    WriteKey(file, indent, QStringLiteral("TERMMODEL"), QString::number(fModel));
    WriteKey(file, indent, QStringLiteral("TERMSTRING"), key_writer::Quoted(fTermString));
}

void tVantaSlave::LoadKeys(tBaseScan& scanner)
{
    tElement::LoadKeys(scanner);
    scanner.Expect(u"TERMADDRESS", 120);
    fTermAddress = scanner.ReadInteger(2, 32, 121);
    fModel = ReadVantaModel(scanner);
    scanner.Expect(u"TERMSTRING", 119);
    fTermString = scanner.ReadText(scan_code::kTextExpected);
}
