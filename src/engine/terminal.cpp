#include "engine/terminal.h"

#include "model/key_writer.h"
#include "model/scanner.h"

tTerminal::tTerminal(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    fPicture = picture::kTerminal;
}

bool tTerminal::IsConcentrator() const
{
    return CanHaveSlaves() && !fChildren.IsEmpty();
}

bool tTerminal::IsConcentrated() const
{
    return fParent && fParent->IsConcentrator();
}

bool tTerminal::IsTerminal() const
{
    return true;
}

void tTerminal::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::WriteKey;
    tElement::SaveKeys(file, indent);
    WriteKey(file, indent, QStringLiteral("ADDRESS"), QString::number(fAddress));
    WriteKey(file, indent, QStringLiteral("TYPE"), QString::number(fType));
    WriteKey(file, indent, QStringLiteral("PROGRAMMABLE"), key_writer::Bool(fProgrammable));
    WriteKey(file, indent, QStringLiteral("COMPRESSED"), key_writer::Bool(fCompressed));
    WriteKey(file, indent, QStringLiteral("IDMODE"), QString::number(fIdMode));
    WriteKey(file, indent, QStringLiteral("IDLENGTH"), QString::number(fIdLength));
    WriteKey(file, indent, QStringLiteral("IDVALUE"), key_writer::Quoted(fIdValue));
}

void tTerminal::LoadKeys(tBaseScan& scanner)
{
    tElement::LoadKeys(scanner);
    scanner.Expect(u"ADDRESS", 15);
    fAddress = scanner.ReadInteger(0, 31, 16);
    scanner.Expect(u"TYPE", 60);
    fType = scanner.ReadInteger(0, 5, 61);
    scanner.Expect(u"PROGRAMMABLE", 62);
    fProgrammable = scanner.ReadBool(scan_code::kBoolExpected);
    scanner.Expect(u"COMPRESSED", 63);
    fCompressed = scanner.ReadBool(scan_code::kBoolExpected);
    scanner.Expect(u"IDMODE", 66);
    fIdMode = scanner.ReadInteger(0, 22, 67);
    scanner.Expect(u"IDLENGTH", 68);
    fIdLength = scanner.ReadInteger(0, 32, 69);
    scanner.Expect(u"IDVALUE", 70);
    fIdValue = scanner.ReadText(scan_code::kTextExpected);
}
