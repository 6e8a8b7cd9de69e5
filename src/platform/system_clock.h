#pragma once

#include "platform/clock.h"

#include <QString>

#include <functional>

namespace platform {

// Sets the computer's local date and time. Without the privilege (root or
// the capability to set the time) the clock stays as it was and false comes
// back, with the system's reason in refusal when asked for: the dialogs store
// their settings all the same, the radio clock must not report a clock set
// that was not. While the program's clock service is frozen (tests,
// simulations) the service is moved instead, so that nothing run that way
// touches the machine.
bool SetLocalClock(tDateTime value, QString* refusal = nullptr);

// What stands in for the setting: true when the clock was set, else false
// with the reason in refusal.
using LocalClockSetter = std::function<bool(tDateTime value, QString& refusal)>;
// Replaces what SetLocalClock does and returns the setter it replaces; an
// empty setter brings the real one back.
LocalClockSetter ReplaceLocalClockSetter(LocalClockSetter setter);

} // namespace platform
