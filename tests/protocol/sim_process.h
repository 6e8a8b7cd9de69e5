#pragma once

#include "sim_report_reader.h"
#include "support/end_process.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <functional>

// The terminal simulator as its own process, on a pseudo-terminal whose path
// it announces. Ended by SIGTERM so that it closes its report.
class SimProcess {
public:
    SimProcess(const QString& program, const QStringList& arguments, const QString& reportFile)
        : fReport(reportFile)
    {
        fProcess.start(program, arguments + QStringList{QStringLiteral("--report"), reportFile});
        if (fProcess.waitForStarted() && fProcess.waitForReadyRead(10000))
            fDevice = QString::fromLocal8Bit(fProcess.readLine().trimmed());
    }
    ~SimProcess() { End(); }

    void End() { EndProcess(fProcess); }

    // SIGUSR1 makes term-sim's bus stop answering, or answer again.
    void Signal(int number) { ::kill(static_cast<pid_t>(fProcess.processId()), number); }

    QString Device() const { return fDevice; }
    QString Errors() { return QString::fromLocal8Bit(fProcess.readAllStandardError()); }

    // What the simulator reported so far, summed up (tBusReport).
    QJsonObject Report() const { return fReport.Read(); }

private:
    QProcess fProcess;
    mutable tBusReport fReport;
    QString fDevice;
};

// Runs the event loop until done() holds or the deadline passes; the
// deadline only keeps a broken run from hanging the suite.
inline bool RunUntil(const std::function<bool()>& done, int deadlineMs = 120000)
{
    QDeadlineTimer deadline(deadlineMs);
    // Sleeps until something happens; the wake-up keeps the deadline honest.
    QTimer wakeUp;
    wakeUp.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
