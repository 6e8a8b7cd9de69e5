#include "engine/line.h"

#include "model/key_writer.h"
#include "model/scanner.h"

#include <algorithm>

tLine::tLine(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    fPicture = picture::kLine;
}

int tLine::CheckLineNumber(int32_t n) const
{
    return n >= 0 && n <= 5 ? 0 : 22;
}

int tLine::GetLineNumber() const
{
    return fLineNo;
}

bool tLine::IsConcentrator() const
{
    return fParent && fParent->IsConcentrator();
}

bool tLine::IsLine() const
{
    return true;
}

tElement* tLine::FindTerminal(int address)
{
    for (tElement* child : fChildren) {
        if (child->GetAddress() == address)
            return child;
    }
    return nullptr;
}

int tLine::GetMaxAddress() const
{
    int highest = -1;
    for (tElement* child : fChildren)
        highest = std::max(highest, child->GetAddress());
    return highest;
}

QString tLine::GetDisplayText() const
{
    return u' ' + QString::number(fId) + u' ' + fKind + u' ' + QString::number(fLineNo) + u' ' + fDescr;
}

void tLine::Start() {}

void tLine::Stop()
{
    if (fParent)
        fParent->ChildStopped();
}

void tLine::ChildStopped() {}

void tLine::Enable()
{
    tElement::Enable();
    if (OnLk8800())
        fParent->LineEnabled(this);
}

void tLine::Disable()
{
    tElement::Disable();
    if (OnLk8800())
        fParent->LineDisabled(this);
}

void tLine::SaveKeys(QTextStream& file, int indent)
{
    tElement::SaveKeys(file, indent);
    key_writer::WriteKey(file, indent, QStringLiteral("LINE"), QString::number(fLineNo));
}

void tLine::LoadKeys(tBaseScan& scanner)
{
    tElement::LoadKeys(scanner);
    scanner.Expect(u"LINE", 21);
    fLineNo = scanner.ReadInteger(0, 2147483646, 10);
    if (const int code = CheckLineNumber(fLineNo))
        scanner.ErrorAtPreviousToken(code);
}
