// Clockings per second that HTTP/XML terminals hand over through the real
// program's web server into the reference interface library, which files each
// one durably before the terminal is answered. Fifty simulated terminals post
// at once over kept-alive connections (xml-term-sim, a process of its own).
//
// Saves are one at a time and each waits for the disk, so the limit is the
// rate at which the disk takes small synced writes the way a log makes them
// (SyncProbe, durable_filing.h); the target is 85 % of it. A shared disk's
// rate drifts from moment to moment, so the clockings go in short phases of a
// thousand, each with a probe round before it, and both see the same disk.
//
// On a virtual machine a sync also costs far more while the machine is idle
// than while it is busy: the probe alone may run at a tenth of the rate it
// has beside the traffic of fifty terminals. So the probe runs during each
// phase, on a thread of its own, one sync after another like the library's
// commits, and both share the disk at the same moments; the rate of the probe
// alone, between the phases, is printed for reference. The program's resident memory is printed after the
// first phase and at the end: it must not grow with the clockings taken.
//
// Usage: xml_intake_bench [folder on the disk to measure] [clockings]

#include "bench_support.h"
#include "durable_filing.h"
#include "xml_sim_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr int kTerminals = 50;
constexpr int kPerPhase = 1000;
constexpr int kProbePerPhase = 50;

QByteArray Structure()
{
    QByteArray blocks;
    for (int i = 1; i <= kTerminals; ++i)
        blocks += QStringLiteral("  %1 XMLTERM\n    DESCR 'T%1'\n    IPADDRESS '10.8.0.%1'\n    TYPE ''\n"
                                 "    NAME 'T%1'\n    SENT FALSE\n    TESTINTERVAL 0\n    KIND 0\n    XMLMODEL 0\n"
                                 "    XMLSTRING ''\n    ISDN FALSE\n    LEVEL 1\n  END\n")
                      .arg(i)
                      .toLatin1();
    return "0 PC\n  DESCR 'Bench'\n" + blocks + "END\n";
}

bool Write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

long ResidentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

bool Listening(uint16_t port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(100);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int clockings = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int phases = std::max(1, clockings / kPerPhase);
    const int perTerminalPerPhase = kPerPhase / kTerminals;

    QTemporaryDir folder(base + QStringLiteral("/xml_intake_bench-XXXXXX"));
    QTcpServer portProbe;
    portProbe.listen(QHostAddress::LocalHost, 0);
    const uint16_t port = portProbe.serverPort();
    portProbe.close();
    bool ready = folder.isValid();
    for (const char* name : {"Quor000.so", "QuorHTTP.so"})
        ready = ready && QFile::copy(QStringLiteral(QUORVIN_PROGRAM_DIR "/") + name, folder.filePath(name));
    ready = ready && QFile::copy(QStringLiteral(QUORVIN_SOURCE_DIR "/share/Quorvin.Msg"), folder.filePath("Quorvin.Msg"))
        && Write(folder.filePath("Quorvin.Net"), Structure())
        && Write(folder.filePath("Quorvin.Ini"),
                 "[Xml]\r\nServizio=" + QByteArray::number(port) + "\r\nSystemId=BENCH\r\n");
    if (!ready) {
        std::fprintf(stderr, "cannot prepare a program folder under %s\n", qPrintable(base));
        return 1;
    }

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVIN_HOME", folder.path());
    env.insert("QUORVIN_HEADLESS", "1");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(folder.path());
    program.start(QStringLiteral(QUORVIN_PROGRAM_DIR "/quorvin"), {"/A"});
    program.waitForStarted();
    RunUntil([&] { return program.state() != QProcess::Running || Listening(port); }, 20000);
    if (program.state() != QProcess::Running) {
        std::fprintf(stderr, "the program did not start: %s\n", program.readAllStandardError().constData());
        return 1;
    }

    // Runs one phase of each terminal posting count clockings, badges from
    // firstBadge on; false when not every one was answered.
    int badge = 1;
    const auto terminals = [&](const char* sys, int count, const QString& reportFile, QStringList more = {}) {
        QStringList arguments{"--server", QStringLiteral("127.0.0.1:%1").arg(port), "--sys", sys,
                              "--first-badge", QString::number(badge), "--report", reportFile};
        for (int t = 1; t <= kTerminals; ++t)
            arguments << "--terminal" << QStringLiteral("name=T%1,count=%2").arg(t).arg(count);
        auto sim = std::make_unique<QProcess>();
        sim->start(QStringLiteral(QUORVIN_PROGRAM_DIR "/xml-term-sim"), arguments + more);
        sim->waitForStarted();
        return sim;
    };
    const auto end = [](QProcess& sim) {
        ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
        sim.waitForFinished(10000);
    };
    const auto runPhase = [&](int count, const QString& reportFile, tXmlSimReport::Summary& summary) {
        const std::unique_ptr<QProcess> sim = terminals("BENCH", count, reportFile);
        badge += kTerminals * count;
        tXmlSimReport report(reportFile);
        RunUntil([&] { return report.Read().done.size() == kTerminals || sim->state() != QProcess::Running; },
                 3600000);
        summary = report.Read();
        end(*sim);
        return summary.answered.size() == kTerminals * count;
    };
    SyncProbe beside(folder.filePath(QStringLiteral("beside.probe")), SyncProbe::Pattern::Log);
    SyncProbe alone(folder.filePath(QStringLiteral("alone.probe")), SyncProbe::Pattern::Log);

    // Until acquisition runs the terminals are turned away; the warm-up also
    // takes the library's write-ahead log through its first cycle, after
    // which it never grows again.
    tXmlSimReport::Summary summary;
    if (!runPhase(std::clamp(clockings / kTerminals / 20, 2, 100), folder.filePath("warm-up.json"), summary)) {
        std::fprintf(stderr, "warm-up: %d answered\n", static_cast<int>(summary.answered.size()));
        return 1;
    }
    const long rssStart = ResidentKb(program.processId());

    double seconds = 0;
    int taken = 0;
    for (int phase = 0; phase < phases; ++phase) {
        alone.Run(kProbePerPhase);
        std::atomic<bool> phaseRunning{true};
        std::thread probe([&] {
            while (phaseRunning)
                beside.Run(5);
        });
        const bool complete = runPhase(perTerminalPerPhase, folder.filePath(QStringLiteral("phase%1.json").arg(phase)),
                                       summary);
        phaseRunning = false;
        probe.join();
        if (!complete || !summary.refused.isEmpty()) {
            std::fprintf(stderr, "phase %d: %d answered of %d, %d refused\n", phase,
                         static_cast<int>(summary.answered.size()), kTerminals * perTerminalPerPhase,
                         static_cast<int>(summary.refused.size()));
            return 1;
        }
        // From the first post to the last answer, on the simulator's clock.
        seconds += (summary.lastMs - summary.firstPostMs) / 1000.0;
        taken += static_cast<int>(summary.answered.size());
    }
    const long rssEnd = ResidentKb(program.processId());
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    program.waitForFinished(30000);

    const double rate = seconds > 0 ? taken / seconds : 0;
    const double percent = percentOf(rate, beside.Rate());
    std::printf("xml intake: %.0f clockings/s from %d terminals (%d clockings), limit fdatasync of a log at the same"
                " time %.0f/s, %.0f %% of it (target 85 %%; the probe alone between phases %.0f/s); program memory"
                " %ld kB after the warm-up, %ld kB at the end\n",
                rate, kTerminals, taken, beside.Rate(), percent, alone.Rate(), rssStart, rssEnd);
    return percent >= 85 ? 0 : 2;
}
