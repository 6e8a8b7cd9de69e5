#pragma once

#include "status/status_snapshot.h"

#include <QByteArray>

// The snapshot as the JSON document /status.json serves (README, "Status
// page"): moments as ISO 8601 local time, null when there is none.
QByteArray StatusJson(const tStatusSnapshot& snapshot);
