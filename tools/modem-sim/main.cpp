// modem-sim: a Hayes modem on a pseudo-terminal, with the numbers it can dial
// and what answers each of them: a bus of simulated terminals (a site), a TCP
// endpoint, or a failure. It prints the device the monitor should open on the
// first line of its standard output and answers until it is ended by SIGTERM
// or SIGINT.

#include "bus_transport.h"
#include "call_peer.h"
#include "hayes_modem.h"
#include "modem_setup.h"
#include "sim_program.h"
#include "sim_report.h"
#include "sim_scheduler.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tModemSetup setup;
    QString error;
    if (!ParseModemSetup(app.arguments().mid(1), setup, error))
        return Refuse("modem-sim", error, 2);
    tQtScheduler scheduler;
    tDialPlan plan;
    if (!BuildDialPlan(setup, scheduler, plan, error))
        return Refuse("modem-sim", error, 2);
    const std::unique_ptr<tPtyTransport> line = tPtyTransport::Open(error);
    if (!line)
        return Refuse("modem-sim", QStringLiteral("no pseudo-terminal: %1").arg(error), 1);
    tSimReport report(setup.reportFile, scheduler);
    if (!ReportWritable(report, setup.reportFile, error))
        return Refuse("modem-sim", error, 1);
    tHayesModem modem(*line, scheduler, report, plan, setup.dialMs);
    const int result = ServeUntilEnded(line->Endpoint());
    for (auto& [number, entry] : plan) {
        if (entry.peer)
            entry.peer->End();
    }
    return result;
}
