#pragma once

#include <QProcess>

#include <csignal>

// Ends a simulator the way its operator would, with SIGTERM, so that it
// closes its report, and waits for it to go.
inline void EndProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    process.waitForFinished(10000);
}
