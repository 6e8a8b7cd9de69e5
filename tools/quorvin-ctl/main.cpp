// quorvin-ctl: a client of the monitor's command channel for scripts and
// operators (see the README).
//   quorvin-ctl [--home DIR] [--timeout SECONDS] COMMAND [ARGUMENTS]
// It prints the reply's lines and ends with 0 when the reply says OK (or the
// list came), 1 when it says KO, 2 when the monitor cannot be reached, 3 when
// no reply came in time, 64 on a command line it does not understand.

#include "ctl_client.h"

#include "platform/program_folder.h"
#include "platform/termination_signals.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const char* const kUsage =
    "usage: quorvin-ctl [--home DIR] [--timeout SECONDS] COMMAND\n"
    "commands: termlist | sendmsg ID CODE TEXT | sendfile ID FILE | connect | isready |\n"
    "          setlegal MMDDhhmmhhmm | stop | sendtime | watch\n";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList words = QCoreApplication::arguments().mid(1);
    int timeoutSeconds = 60;
    while (!words.isEmpty() && words.first().startsWith(u"--")) {
        const QString option = words.takeFirst();
        const QString value = words.isEmpty() ? QString() : words.takeFirst();
        bool ok = !value.isEmpty();
        if (option == u"--home" && ok) {
            platform::SetProgramFolderForTest(value);
        } else if (option == u"--timeout" && ok) {
            timeoutSeconds = value.toInt(&ok);
            ok = ok && timeoutSeconds > 0;
        } else {
            ok = false;
        }
        if (!ok) {
            err << "quorvin-ctl: bad option " << option << ' ' << value << '\n' << kUsage;
            return static_cast<int>(tCtlExit::Usage);
        }
    }
    tCtlRequest request;
    QString error;
    if (!ParseCtlCommand(words, request, error)) {
        err << "quorvin-ctl: " << error << '\n' << kUsage;
        return static_cast<int>(tCtlExit::Usage);
    }

    tCtlClient client(request, timeoutSeconds, out, err);
    platform::TerminationSignals interruption;
    QObject::connect(&interruption, &platform::TerminationSignals::terminationRequested, &client, &tCtlClient::Interrupt);
    const QString socketPath = platform::InProgramFolder(QString::fromLatin1(channel_wire::kSocketName));
    // Inside the event loop, so that a refusal at once still ends the run.
    QMetaObject::invokeMethod(&client, [&] { client.Start(socketPath); }, Qt::QueuedConnection);
    return QCoreApplication::exec();
}
