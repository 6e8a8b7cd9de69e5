#pragma once

#include <functional>

// Runs one event's delivery; an error that escapes its handler is shown to the
// operator in the standard error box instead of ending the program, and the
// event counts as not handled.
bool DeliverReportingErrors(const std::function<bool()>& deliver);
