#pragma once

#include "platform/clock.h"

#include <functional>

namespace platform {

// Sets the computer's local date and time. Without the privilege the clock
// stays as it was and nobody is told: callers store their settings all the
// same. While the program's clock service is frozen (tests, simulations) the
// service is moved instead, so that nothing run that way touches the machine.
void SetLocalClock(tDateTime value);

using LocalClockSetter = std::function<void(tDateTime)>;
// Replaces what SetLocalClock does and returns the setter it replaces; an
// empty setter brings the real one back.
LocalClockSetter ReplaceLocalClockSetter(LocalClockSetter setter);

} // namespace platform
