#include "remote/tcp_ip.h"

#include "model/key_writer.h"
#include "model/scanner.h"

#include <QStringList>

namespace {

constexpr int32_t kMaxTime = 2147483647;

bool IsDecimalDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

tTcpIp::tTcpIp(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
}

bool tTcpIp::IsNumericAddress(const QString& address)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4)
        return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (!IsDecimalDigits(part) || part.size() > 3 || (part.size() > 1 && part.front() == u'0'))
            return false;
        const int value = part.toInt();
        if (value > 255 || ((i == 0 || i == 3) && value < 1))
            return false;
    }
    return true;
}

QString tTcpIp::RemoteKey() const
{
    // The separator keeps "10.0.0.1" + "1234" apart from "10.0.0.12" + "234";
    // a port is digits only, so no address can fake it.
    return fAddress + u':' + fPort;
}

bool tTcpIp::IsTcpIp() const
{
    return true;
}

// A remote line is known by where it connects, not by its number: existing
// installations may share a line's number with another element.
void tTcpIp::CheckOwnUnique(tUniqueList&, tUniqueList& addresses)
{
    CheckRemoteKey(addresses, RemoteKey());
}

void tTcpIp::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::WriteKey;
    tElement::SaveKeys(file, indent);
    WriteKey(file, indent, QStringLiteral("ADDRESS"), key_writer::Quoted(fAddress));
    WriteKey(file, indent, QStringLiteral("PORT"), key_writer::Quoted(fPort));
    WriteKey(file, indent, QStringLiteral("PAUSETIME"), QString::number(fPauseTime));
    WriteKey(file, indent, QStringLiteral("DATATIME"), QString::number(fDataTime));
    WriteKey(file, indent, QStringLiteral("EOTTIME"), QString::number(fEotTime));
    WriteKey(file, indent, QStringLiteral("INTERVAL"), QString::number(fInterval));
    WriteKey(file, indent, QStringLiteral("RETRYDELAY"), QString::number(fRetryDelay));
}

void tTcpIp::LoadKeys(tBaseScan& scanner)
{
    tElement::LoadKeys(scanner);
    scanner.Expect(u"ADDRESS", 15);
    fAddress = scanner.ReadText(16);
    scanner.Expect(u"PORT", 12);
    fPort = scanner.ReadText(13);
    if (!IsDecimalDigits(fPort))
        scanner.ErrorAtPreviousToken(13);
    scanner.Expect(u"PAUSETIME", 52);
    fPauseTime = scanner.ReadInteger(10, kMaxTime, 53);
    scanner.Expect(u"DATATIME", 54);
    fDataTime = scanner.ReadInteger(500, kMaxTime, 55);
    scanner.Expect(u"EOTTIME", 56);
    fEotTime = scanner.ReadInteger(500, kMaxTime, 57);
    scanner.Expect(u"INTERVAL", 58);
    fInterval = scanner.ReadInteger(100, kMaxTime, 59);
    scanner.Expect(u"RETRYDELAY", 64);
    fRetryDelay = scanner.ReadInteger(1000, kMaxTime, 65);
}

void tTcpIp::AfterLoad()
{
    fNumericAddress = IsNumericAddress(fAddress);
}
