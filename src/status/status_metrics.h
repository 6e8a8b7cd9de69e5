#pragma once

#include "status/status_snapshot.h"

#include <QByteArray>

// The snapshot's figures in the Prometheus text exposition format, as
// /metrics serves them. The day's counters start again at midnight, which a
// scraper takes as a counter reset.
QByteArray StatusMetrics(const tStatusSnapshot& snapshot);
