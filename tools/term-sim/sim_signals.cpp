/*
 * Turns SIGTERM and SIGINT into a quit of the Qt event loop: each handler writes one byte into a
 * socket pair, and a notifier on the read end calls QCoreApplication::quit.
 */
#include "sim_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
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

tEndingSignals::tEndingSignals() = default;
tEndingSignals::~tEndingSignals() = default;

bool tEndingSignals::Install()
{
    // The pair is made before the handlers are set, so a handler never writes to the -1 the array
    // starts with.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    fNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(fNotifier.get(), &QSocketNotifier::activated, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    return true;
}
