// term-sim: plays one serial bus of clocking terminals from the terminal side.
// It opens a pseudo-terminal, or listens as a terminal server on the loopback
// address, prints what the monitor should open (the device, or
// "127.0.0.1:port") on the first line of its standard output, and answers
// until it is ended by SIGTERM or SIGINT, closing its report with the counts
// known only at the end. SIGUSR1 makes the bus stop answering, or answer again.

#include "bus_transport.h"
#include "sim_bus.h"
#include "sim_program.h"
#include "sim_report.h"
#include "sim_scheduler.h"
#include "sim_setup.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tSimSetup setup;
    QString error;
    if (!ParseSetup(app.arguments().mid(1), setup, error))
        return Refuse("term-sim", error, 2);
    tQtScheduler scheduler;
    std::unique_ptr<tBusTransport> transport;
    if (setup.tcp)
        transport = tTcpTransport::Open(setup.port, setup.refuseMs, scheduler, error);
    else
        transport = tPtyTransport::Open(error);
    if (!transport)
        return Refuse("term-sim", QStringLiteral("no %1: %2").arg(setup.tcp ? "port" : "pseudo-terminal", error), 1);
    tSimReport report(setup.reportFile, scheduler);
    if (!ReportWritable(report, setup.reportFile, error))
        return Refuse("term-sim", error, 1);
    tSimBus bus(*transport, scheduler, report, std::move(setup.bus));
    const int result = ServeUntilEnded(transport->Endpoint(), [&bus] { bus.ToggleMute(); });
    bus.End();
    return result;
}
