/*
 * Gives the simulator programs their shared option parsing, error exit and serving loop. Signals
 * reach the Qt event loop through a socket pair: the handler writes the signal number as one byte,
 * and a QSocketNotifier on the other end reads it and either runs the SIGUSR1 handler or quits the
 * loop. ServeUntilEnded needs the QCoreApplication to exist already, since it connects to its
 * instance and runs its exec.
 */
#include "sim_program.h"

#include "sim_report.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may only write to a descriptor; the event loop reads the
// other end and ends, so that the program closes its report before it goes.
int signalPipe[2] = {-1, -1};

void OnSignal(int number)
{
    // The number is sent as a single byte; the reader compares that byte with SIGUSR1.
    const auto byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

bool TakeValue(const QStringList& arguments, qsizetype& at, QString& value, QString& error)
{
    // at is the option's own index, so an option with nothing after it names itself in the error.
    if (at + 1 >= arguments.size()) {
        error = QStringLiteral("%1 needs a value").arg(arguments[at]);
        return false;
    }
    value = arguments[++at];
    return true;
}

QString BadOption(const QString& option, const QString& value)
{
    return QStringLiteral("unknown option or bad value: %1 %2").arg(option, value);
}

int Refuse(const char* program, const QString& reason, int code)
{
    std::fprintf(stderr, "%s: %s\n", program, qPrintable(reason));
    return code;
}

bool ReportWritable(const tSimReport& report, const QString& fileName, QString& error)
{
    if (fileName.isEmpty() || report.IsOpen())
        return true;
    error = QStringLiteral("cannot write %1: %2").arg(fileName, report.Error());
    return false;
}

int ServeUntilEnded(const QString& endpoint, const std::function<void()>& onUserSignal)
{
    // On failure the program ends with code 1 before any handler is installed.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return 1;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    if (onUserSignal)
        std::signal(SIGUSR1, OnSignal);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [&] {
        char number = 0;
        if (::read(signalPipe[0], &number, 1) == 1 && number == SIGUSR1)
            onUserSignal();
        else
            QCoreApplication::quit();
    });
    // The endpoint goes out only after the handlers are in place, so a signal sent by whoever
    // reads it is already caught.
    std::printf("%s\n", qPrintable(endpoint));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
