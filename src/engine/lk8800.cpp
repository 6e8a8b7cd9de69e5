#include "engine/lk8800.h"

#include "model/key_writer.h"
#include "model/scanner.h"

tLk8800::tLk8800(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    fPicture = picture::kLk8800;
}

bool tLk8800::IsConcentrator() const
{
    return true;
}

bool tLk8800::IsLk8800() const
{
    return true;
}

int tLk8800::GetCardNumber() const
{
    return fPortNo;
}

void tLk8800::SaveKeys(QTextStream& file, int indent)
{
    tElement::SaveKeys(file, indent);
    key_writer::WriteKey(file, indent, QStringLiteral("PORT"), QString::number(fPortNo));
}

void tLk8800::LoadKeys(tBaseScan& scanner)
{
    tElement::LoadKeys(scanner);
    scanner.Expect(u"PORT", 12);
    fPortNo = scanner.ReadInteger(0, 3, 13);
}
