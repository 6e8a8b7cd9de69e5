// modem-sim: a Hayes modem on a pseudo-terminal, with the numbers it can dial
// and what answers each of them: a bus of simulated terminals (a site), a TCP
// endpoint, or a failure. It prints the device the monitor should open on the
// first line of its standard output and answers until it is ended by SIGTERM
// or SIGINT.

#include "bus_transport.h"
#include "call_peer.h"
#include "hayes_modem.h"
#include "modem_setup.h"
#include "sim_report.h"
#include "sim_scheduler.h"
#include "sim_signals.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tModemSetup setup;
    QString error;
    if (!ParseModemSetup(app.arguments().mid(1), setup, error)) {
        std::fprintf(stderr, "modem-sim: %s\n", qPrintable(error));
        return 2;
    }
    tQtScheduler scheduler;
    tDialPlan plan;
    if (!BuildDialPlan(setup, scheduler, plan, error)) {
        std::fprintf(stderr, "modem-sim: %s\n", qPrintable(error));
        return 2;
    }
    const std::unique_ptr<tPtyTransport> line = tPtyTransport::Open(error);
    if (!line) {
        std::fprintf(stderr, "modem-sim: no pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    tSimReport report(setup.reportFile, scheduler);
    if (!setup.reportFile.isEmpty() && !report.IsOpen()) {
        std::fprintf(stderr, "modem-sim: cannot write %s: %s\n", qPrintable(setup.reportFile),
                     qPrintable(report.Error()));
        return 1;
    }
    tHayesModem modem(*line, scheduler, report, plan, setup.dialMs);
    tEndingSignals ending;
    if (!ending.Install())
        return 1;

    std::printf("%s\n", qPrintable(line->Endpoint()));
    std::fflush(stdout);
    const int result = app.exec();
    for (auto& [number, entry] : plan) {
        if (entry.peer)
            entry.peer->End();
    }
    return result;
}
