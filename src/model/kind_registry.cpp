/*
 * Stores a raw, unowned registry pointer that KindRegistry hands back unchanged.
 */
#include "model/kind_registry.h"

namespace {

const tKindRegistry* installed = nullptr;

} // namespace

void SetKindRegistry(const tKindRegistry* registry)
{
    installed = registry;
}

const tKindRegistry* KindRegistry()
{
    return installed;
}
