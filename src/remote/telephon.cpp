#include "remote/telephon.h"

#include "model/key_writer.h"
#include "model/scanner.h"

namespace {

QString HourKey(int index)
{
    return QStringLiteral("H%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

} // namespace

tTelephon::tTelephon(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    fPicture = picture::kTelephone;
    fHours.fill(kHourNotSet);
}

bool tTelephon::IsTelephone() const
{
    return true;
}

void tTelephon::SaveKeys(QTextStream& file, int indent)
{
    tElement::SaveKeys(file, indent);
    key_writer::WriteKey(file, indent, QStringLiteral("NUMBER"), key_writer::Quoted(fNumber));
    key_writer::WriteKey(file, indent, QStringLiteral("MODALINT"), key_writer::Bool(fIntervalMode));
    for (int i = 0; i < kHourCount; ++i)
        key_writer::WriteLine(file, indent, HourKey(i) + QStringLiteral(" = ") + QString::number(fHours[i]));
}

void tTelephon::LoadKeys(tBaseScan& scanner)
{
    tElement::LoadKeys(scanner);
    scanner.Expect(u"NUMBER", 32);
    fNumber = scanner.ReadText(33);
    scanner.Expect(u"MODALINT", 78);
    fIntervalMode = scanner.ReadBool(scan_code::kBoolExpected);
    for (int i = 0; i < kHourCount; ++i) {
        scanner.Expect(HourKey(i), 79);
        scanner.Expect(u"=", 80);
        fHours[i] = scanner.ReadInteger(kHourNotSet, 1439, 81);
    }
}
