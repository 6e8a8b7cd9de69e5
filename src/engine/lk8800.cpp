#include "engine/lk8800.h"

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
