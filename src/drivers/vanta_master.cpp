#include "drivers/vanta_master.h"

tVantaMaster::tVantaMaster(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    fPicture = picture::kVanta;
    fInError = true;
}

bool tVantaMaster::IsVantaElement() const
{
    return true;
}
