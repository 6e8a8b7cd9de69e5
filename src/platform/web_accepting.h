#pragma once

// Whether the web server takes the clockings that XML terminals post: set by
// the network root while acquisition runs. The main thread writes it; the
// server's threads and the XML client read it.
void SetWebAccepting(bool on);
bool WebAccepting();
