#include "xml/xml_term.h"

tXmlTerm::tXmlTerm(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    SetXmlKind(0);
}

void tXmlTerm::SetXmlKind(uint8_t kind)
{
    fFileKind = kind;
    fPicture = picture::kXmlTerm + kind;
}

void tXmlTerm::CheckOwnUnique(tUniqueList& numbers, tUniqueList& addresses)
{
    CheckOwnNumber(numbers);
    CheckRemoteKey(addresses, fIpAddress);
}
