// term-sim: plays one serial bus of clocking terminals from the terminal side.
// It opens a pseudo-terminal, or listens as a terminal server on the loopback
// address, prints what the monitor should open (the device, or
// "127.0.0.1:port") on the first line of its standard output, and answers
// until it is ended by SIGTERM or SIGINT, closing its report with the counts
// known only at the end.

#include "bus_transport.h"
#include "sim_bus.h"
#include "sim_report.h"
#include "sim_scheduler.h"
#include "sim_setup.h"
#include "sim_signals.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tSimSetup setup;
    QString error;
    if (!ParseSetup(app.arguments().mid(1), setup, error)) {
        std::fprintf(stderr, "term-sim: %s\n", qPrintable(error));
        return 2;
    }
    tQtScheduler scheduler;
    std::unique_ptr<tBusTransport> transport;
    if (setup.tcp)
        transport = tTcpTransport::Open(setup.port, setup.refuseMs, scheduler, error);
    else
        transport = tPtyTransport::Open(error);
    if (!transport) {
        std::fprintf(stderr, "term-sim: no %s: %s\n", setup.tcp ? "port" : "pseudo-terminal", qPrintable(error));
        return 1;
    }
    tSimReport report(setup.reportFile, scheduler);
    if (!setup.reportFile.isEmpty() && !report.IsOpen()) {
        std::fprintf(stderr, "term-sim: cannot write %s: %s\n", qPrintable(setup.reportFile), qPrintable(report.Error()));
        return 1;
    }
    tSimBus bus(*transport, scheduler, report, std::move(setup.bus));
    tEndingSignals ending;
    if (!ending.Install())
        return 1;

    std::printf("%s\n", qPrintable(transport->Endpoint()));
    std::fflush(stdout);
    const int result = app.exec();
    bus.End();
    return result;
}
