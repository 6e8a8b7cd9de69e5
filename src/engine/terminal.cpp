#include "engine/terminal.h"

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
