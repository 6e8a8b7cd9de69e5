#include "xml/xterm.h"

#include "model/key_writer.h"
#include "model/scanner.h"

void tXTerm::SaveKeys(QTextStream& file, int indent)
{
    tTerminal::SaveKeys(file, indent);
    key_writer::WriteKey(file, indent, QStringLiteral("MODEL"), QString::number(fModel));
}

void tXTerm::LoadKeys(tBaseScan& scanner)
{
    tTerminal::LoadKeys(scanner);
    scanner.Expect(u"MODEL", 97);
    fModel = scanner.ReadInteger(0, 5, 98);
}
