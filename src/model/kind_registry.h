#pragma once

#include "model/element.h"

#include <QString>

// The kinds an installation's elements may be of, by structure-file keyword.
// The model knows no concrete kind but its root: the application installs the
// table of every kind before a structure is read.
class tKindRegistry {
public:
    virtual ~tKindRegistry() = default;
    // nullptr when no kind has the keyword.
    virtual tElementFactory FactoryFor(const QString& keyword) const = 0;
};

// nullptr removes the registry; every keyword is then unknown.
void SetKindRegistry(const tKindRegistry* registry);
const tKindRegistry* KindRegistry();

// The keyword of the root's kind, the PC itself.
inline constexpr char16_t kRootKeyword[] = u"PC";
