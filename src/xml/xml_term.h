#pragma once

#include "model/element.h"

// One HTTP/XML terminal device. Its KIND is kept in fFileKind: 0 a single
// terminal, 1 a multi-head device (children are heads), 2 a converter
// (children are terminals). Its address is fIpAddress.
class tXmlTerm : public tElement {
public:
    tXmlTerm(tElement* parent, int32_t id, QString descr, QString kind);

    int XmlKind() const { return fFileKind; }
    // The picture follows the kind.
    void SetXmlKind(uint8_t kind);

    void CheckOwnUnique(tUniqueList& numbers, tUniqueList& addresses) override;
};
