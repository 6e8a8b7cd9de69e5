// vanta-sim: plays the Vanta family's network masters (with their heads) and
// dial-up remotes for the family's libraries. It prints one line per endpoint
// ("NAME tcp 127.0.0.1:PORT", "NAME pty /dev/pts/N"), then "ready", and runs
// until SIGTERM or SIGINT.

#include "vanta_sim.h"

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
    if (!ParseSimSetup(app.arguments().mid(1), setup, error)) {
        std::fprintf(stderr, "vanta-sim: %s\n", qPrintable(error));
        return 2;
    }
    tVantaSim sim(std::move(setup));
    if (!sim.Start(error)) {
        std::fprintf(stderr, "vanta-sim: %s\n", qPrintable(error));
        return 1;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    QSocketNotifier ending(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&ending, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    for (const QString& endpoint : sim.Endpoints())
        std::printf("%s\n", qPrintable(endpoint));
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
