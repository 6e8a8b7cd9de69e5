// xml-term-sim: plays HTTP/XML terminals. Each posts its clockings to the
// monitor's web server, one at a time, keeping a clocking until the monitor
// answered it, and, when it has an address, answers the monitor's state
// requests, commands and uploads there; it reports all of it. Prints "ready"
// once the terminals run, and runs until SIGTERM or SIGINT.

#include "sim_program.h"
#include "sim_report.h"
#include "sim_scheduler.h"
#include "terminal_side.h"
#include "xml_sim.h"
#include "xml_sim_setup.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tXmlSimSetup setup;
    QString error;
    if (!ParseXmlSimSetup(app.arguments().mid(1), setup, error))
        return Refuse("xml-term-sim", error, 2);
    tQtScheduler clock;
    tSimReport report(setup.reportFile, clock);
    if (!ReportWritable(report, setup.reportFile, error))
        return Refuse("xml-term-sim", error, 1);
    tLockedReport lockedReport(report);
    tTerminalSide terminals(setup, lockedReport);
    if (!terminals.Listen(error))
        return Refuse("xml-term-sim", error, 1);
    tXmlTermSim sim(setup, lockedReport);
    sim.Start();
    const int result = ServeUntilEnded(QStringLiteral("ready"));
    sim.Stop();
    lockedReport.Write(QStringLiteral("end"));
    return result;
}
