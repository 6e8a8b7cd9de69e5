#pragma once

#include "platform/acquisition_context.h"

#include <QStringList>

// Parses the parameters (without the program name) into Switches(). Shows the
// reason and returns false on the first parameter that cannot be taken.
bool ParseCommandLine(const QStringList& parameters);
