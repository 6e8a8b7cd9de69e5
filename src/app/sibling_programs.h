#pragma once

#include <QString>

// The programs that are delivered beside the monitor; only their command
// lines are the monitor's business.
bool MarloAvailable();
void LaunchMarlo();    // "ErrMarlo" when it cannot be started
void SendPrograms();   // "NotSendPgm" when it cannot be started
