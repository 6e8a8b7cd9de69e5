#include "engine/line.h"

tLine::tLine(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    fPicture = picture::kLine;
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
