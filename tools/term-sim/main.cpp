// term-sim: plays one serial bus of clocking terminals from the terminal side.
// It opens a pseudo-terminal, or listens as a terminal server on the loopback
// address, prints what the monitor should open (the device, or
// "127.0.0.1:port") on the first line of its standard output, and answers
// until it is ended by SIGTERM or SIGINT, writing its report one last time.

#include "bus_transport.h"
#include "sim_bus.h"
#include "sim_setup.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tSimSetup setup;
    QString error;
    if (!ParseSetup(app.arguments().mid(1), setup, error)) {
        std::fprintf(stderr, "term-sim: %s\n", qPrintable(error));
        return 2;
    }
    std::unique_ptr<tBusTransport> transport;
    if (setup.tcp)
        transport = tTcpTransport::Open(setup.port, setup.refuseMs, error);
    else
        transport = tPtyTransport::Open(error);
    if (!transport) {
        std::fprintf(stderr, "term-sim: no %s: %s\n", setup.tcp ? "port" : "pseudo-terminal", qPrintable(error));
        return 1;
    }
    tSimBus bus(*transport, std::move(setup.terminals), setup.faults, setup.reportFile, setup.live);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    QSocketNotifier ending(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&ending, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    std::printf("%s\n", qPrintable(transport->Endpoint()));
    std::fflush(stdout);
    const int result = app.exec();
    bus.WriteReport();
    return result;
}
