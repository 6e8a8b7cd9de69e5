/*
 * Ties the tree switches of the family's elements to the configuration library: each switch change
 * runs the base class first, then reports the element's new state by its id through SetRvStatus.
 */
#include "drivers/vanta_element.h"

#include "drivers/configuration_library.h"
#include "drivers/driver_manager.h"

bool tVantaElement::IsVantaElement() const
{
    return true;
}

void tVantaElement::Enable()
{
    tElement::Enable();
    SetRvStatus(fId, rv_status::kEnabled);
}

void tVantaElement::Disable()
{
    tElement::Disable();
    SetRvStatus(fId, rv_status::kDisabled);
}

void tVantaElement::ClearError()
{
    tElement::ClearError();
    SetRvStatus(fId, rv_status::kEnabled);
}

void tVantaElement::SetInError()
{
    tElement::SetInError();
    SetRvStatus(fId, rv_status::kInError);
}

bool tVantaElement::SupportsDriverCommands()
{
    return DriverManagerLoaded() && !DriverAcquiring();
}
