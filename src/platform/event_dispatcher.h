#pragma once

namespace platform {

// The headless service waits on many sockets and timers and on nothing of a
// desktop: Qt's own event dispatcher spends about an eighth less CPU per
// terminal exchange than the glib one (bench/tcp_bench). Called before the
// application object exists; QT_NO_GLIB set in the environment, even empty,
// keeps the operator's choice.
void PreferPlainEventDispatcher();

} // namespace platform
