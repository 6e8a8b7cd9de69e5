#include "remote/telephon.h"

tTelephon::tTelephon(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    fPicture = picture::kTelephone;
}

bool tTelephon::IsTelephone() const
{
    return true;
}
