// radio-sim: a radio clock on a pseudo-terminal. It prints the device the
// monitor should open on the first line of its standard output, answers each
// poll with a telegram, and takes commands on its standard input, one a line
// (radio_clock.h), until it is ended by SIGTERM or SIGINT.
//   --format standard|orolo3000   the telegram (standard)
//   --time "yyyy-MM-dd hh:mm:ss"  the clock's time at start (the PC's)
//   --offset SECONDS              added to that time
//   --fault KIND[:COUNT]          the next COUNT polls (1) get the fault;
//                                 several follow one another
//   --report FILE                 every poll and what answered it, one JSON
//                                 line each

#include "bus_transport.h"
#include "radio_clock.h"
#include "sim_program.h"
#include "sim_report.h"
#include "sim_scheduler.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

namespace {

struct tRadioSetup {
    tTelegramFormat format = tTelegramFormat::Standard;
    QDateTime now = QDateTime::currentDateTime();
    QStringList faults;
    QString reportFile;
};

bool ParseRadioSetup(const QStringList& arguments, tRadioSetup& setup, QString& error)
{
    qint64 offset = 0;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        QString value;
        if (!TakeValue(arguments, i, value, error))
            return false;
        bool ok = true;
        if (option == u"--format" && (value == u"standard" || value == u"orolo3000")) {
            setup.format = value == u"standard" ? tTelegramFormat::Standard : tTelegramFormat::Orolo3000;
        } else if (option == u"--time") {
            setup.now = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            ok = setup.now.isValid();
        } else if (option == u"--offset") {
            offset = value.toLongLong(&ok);
        } else if (option == u"--fault") {
            setup.faults << value;
        } else if (option == u"--report") {
            setup.reportFile = value;
        } else {
            ok = false;
        }
        if (!ok) {
            error = BadOption(option, value);
            return false;
        }
    }
    setup.now = setup.now.addSecs(offset);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tRadioSetup setup;
    QString error;
    if (!ParseRadioSetup(app.arguments().mid(1), setup, error))
        return Refuse("radio-sim", error, 2);
    tQtScheduler scheduler;
    const std::unique_ptr<tPtyTransport> line = tPtyTransport::Open(error);
    if (!line)
        return Refuse("radio-sim", QStringLiteral("no pseudo-terminal: %1").arg(error), 1);
    tSimReport report(setup.reportFile, scheduler);
    if (!ReportWritable(report, setup.reportFile, error))
        return Refuse("radio-sim", error, 1);
    tRadioClock clock(*line, scheduler, report, setup.format, setup.now);
    for (const QString& fault : setup.faults) {
        const QString count = fault.section(u':', 1);
        const QString command = QStringLiteral("fault %1 %2").arg(fault.section(u':', 0, 0), count.isEmpty() ? "1" : count);
        if (!RunRadioCommand(command, clock, error))
            return Refuse("radio-sim", QStringLiteral("--fault %1: %2").arg(fault, error), 2);
    }

    // Commands arrive whole lines at a time; a bad one is said and skipped.
    QByteArray typed;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            commands.setEnabled(false);
            return;
        }
        typed.append(buffer, n);
        for (qsizetype end = typed.indexOf('\n'); end >= 0; end = typed.indexOf('\n')) {
            const QString command = QString::fromLocal8Bit(typed.left(end)).trimmed();
            typed.remove(0, end + 1);
            if (!RunRadioCommand(command, clock, error))
                Refuse("radio-sim", error, 0);
        }
        if (typed.size() > 4096)
            typed.clear();
    });
    return ServeUntilEnded(line->Endpoint());
}
