#pragma once

#include <functional>

class tElement;

// Who hears that an element went into error or out of it: programs watching
// the terminals through the command channel. The observer runs on the thread
// that changed the state, which may be a worker's; it must copy what it needs
// and hand it to the main thread without waiting there.
using tErrorStateObserver = std::function<void(const tElement& element, bool inError)>;

// An empty observer removes the one installed; removal waits for a call in
// progress to end.
void SetErrorStateObserver(tErrorStateObserver observer);

void NotifyErrorState(const tElement& element, bool inError);
