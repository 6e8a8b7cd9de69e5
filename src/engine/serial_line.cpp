#include "engine/serial_line.h"

#include "model/key_writer.h"
#include "model/scanner.h"

namespace {

constexpr int32_t kMaxTime = 2147483647;

bool IsSpeed(int32_t speed)
{
    return speed == 1200 || speed == 2400 || speed == 4800 || speed == 9600;
}

bool IsParity(QChar parity)
{
    return parity == u'O' || parity == u'E' || parity == u'N';
}

} // namespace

int tSerialLine::CheckLineNumber(int32_t n) const
{
    return n >= 0 && n <= 31 ? 0 : 23;
}

void tSerialLine::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::WriteKey;
    tLine::SaveKeys(file, indent);
    WriteKey(file, indent, QStringLiteral("SPEED"), QString::number(fSpeed));
    WriteKey(file, indent, QStringLiteral("PARITY"), QString(fParity));
    WriteKey(file, indent, QStringLiteral("BITS"), QString::number(fDataBits));
    WriteKey(file, indent, QStringLiteral("STOPBITS"), QString::number(fStopBits));
    WriteKey(file, indent, QStringLiteral("PAUSETIME"), QString::number(fPauseTime));
    WriteKey(file, indent, QStringLiteral("DATATIME"), QString::number(fDataTime));
    WriteKey(file, indent, QStringLiteral("EOTTIME"), QString::number(fEotTime));
    WriteKey(file, indent, QStringLiteral("INTERVAL"), QString::number(fInterval));
}

void tSerialLine::LoadKeys(tBaseScan& scanner)
{
    tLine::LoadKeys(scanner);
    scanner.Expect(u"SPEED", 24);
    fSpeed = scanner.ReadInteger(0, kMaxTime, 25);
    if (!IsSpeed(fSpeed))
        scanner.ErrorAtPreviousToken(25);
    scanner.Expect(u"PARITY", 26);
    fParity = scanner.ReadChar(27);
    if (!IsParity(fParity))
        scanner.ErrorAtPreviousToken(27);
    scanner.Expect(u"BITS", 28);
    fDataBits = scanner.ReadInteger(7, 8, 29);
    scanner.Expect(u"STOPBITS", 30);
    fStopBits = scanner.ReadInteger(1, 2, 31);
    scanner.Expect(u"PAUSETIME", 52);
    fPauseTime = scanner.ReadInteger(5, kMaxTime, 53);
    scanner.Expect(u"DATATIME", 54);
    fDataTime = scanner.ReadInteger(50, kMaxTime, 55);
    scanner.Expect(u"EOTTIME", 56);
    fEotTime = scanner.ReadInteger(20, kMaxTime, 57);
    scanner.Expect(u"INTERVAL", 58);
    fInterval = scanner.ReadInteger(100, kMaxTime, 59);
}
