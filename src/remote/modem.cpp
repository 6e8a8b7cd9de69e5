#include "remote/modem.h"

#include "model/key_writer.h"
#include "model/scanner.h"

void tModem::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::WriteKey;
    tSerialLine::SaveKeys(file, indent);
    WriteKey(file, indent, QStringLiteral("TONE"), key_writer::Bool(fTone));
    WriteKey(file, indent, QStringLiteral("MODEMINITSTRING"), key_writer::Quoted(fInitString));
    WriteKey(file, indent, QStringLiteral("MODEMRETRIES"), QString::number(fRetries));
    WriteKey(file, indent, QStringLiteral("MODEMTIMEOUT"), QString::number(fConnectTimeout));
    WriteKey(file, indent, QStringLiteral("MODEMINTERVAL"), QString::number(fRetryInterval));
}

void tModem::LoadKeys(tBaseScan& scanner)
{
    tSerialLine::LoadKeys(scanner);
    scanner.Expect(u"TONE", 34);
    fTone = scanner.ReadBool(scan_code::kBoolExpected);
    scanner.Expect(u"MODEMINITSTRING", 71);
    fInitString = scanner.ReadText(scan_code::kTextExpected);
    scanner.Expect(u"MODEMRETRIES", 72);
    fRetries = scanner.ReadInteger(1, 9, 73);
    scanner.Expect(u"MODEMTIMEOUT", 74);
    fConnectTimeout = scanner.ReadInteger(30, 65, 75);
    scanner.Expect(u"MODEMINTERVAL", 76);
    fRetryInterval = scanner.ReadInteger(5, 3600, 77);
}
