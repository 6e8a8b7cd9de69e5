#include "drivers/vanta_slave.h"

#include "drivers/vanta_master.h"

tVantaSlave::tVantaSlave(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    fPicture = picture::kVanta;
    // Under a master it is faulty until the master's status says otherwise.
    fInError = dynamic_cast<tVantaMaster*>(parent) != nullptr;
}

bool tVantaSlave::IsVantaElement() const
{
    return true;
}
