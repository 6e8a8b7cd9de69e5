#pragma once

#include "bus_transport.h"
#include "sim_report.h"
#include "sim_scheduler.h"

#include <QTemporaryDir>

// The monitor's end of a line in memory to a simulator, on a clock the test
// moves, and the simulator's report.
class MemoryLine {
public:
    MemoryLine()
    {
        line.SetOutput([this](const QByteArray& bytes) { heard += bytes; });
    }

    // What the simulator answers to bytes from the monitor, until ms have passed.
    QByteArray say(const QByteArray& bytes, int ms = 0)
    {
        heard.clear();
        if (!bytes.isEmpty())
            line.FromMonitor(bytes);
        scheduler.Advance(ms);
        return heard;
    }

    QString reportFile() const { return folder.filePath("report.jsonl"); }

    QTemporaryDir folder;
    tManualScheduler scheduler;
    tMemoryTransport line;
    tSimReport report{reportFile(), scheduler};
    QByteArray heard;
};
