// CPU and memory of the monitor polling many terminal servers at once: 100
// TSERVER lines of 8 terminals each, every terminal answering "z" (nothing to
// send), each line against its own term-sim on the loopback address, with
// the default 200 ms timer tick. Prints the exchanges per second, the
// monitor's CPU per second of polling as a share of one core (limit 5 %) and
// its resident memory. Stops by itself.
//
// Usage: tcp_bench [lines] [seconds] [pause ms]

#include "bench_support.h"
#include "config/options.h"
#include "engine/terminal.h"
#include "engine/timer_manager.h"
#include "model/net.h"
#include "platform/program_folder.h"
#include "remote/tserver.h"
#include "sim_report_reader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kTerminals = 8;
constexpr double kLimitPercent = 5.0;

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

struct Simulator {
    QProcess process;
    QString endpoint;
    QString report;

    explicit Simulator(const QString& reportFile) : report(reportFile)
    {
        QStringList arguments{"--tcp", "0", "--report", report};
        for (int address = 1; address <= kTerminals; ++address)
            arguments << "--terminal" << QStringLiteral("%1:0").arg(address);
        process.start(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"), arguments);
    }
    ~Simulator() { End(); }

    bool Started()
    {
        if (endpoint.isEmpty() && process.waitForReadyRead(10000))
            endpoint = QString::fromLocal8Bit(process.readLine().trimmed());
        return !endpoint.isEmpty();
    }

    void End()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        process.waitForFinished(10000);
    }

    int Polls() const { return tBusReport(report).Read()["polls"].toInt(); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int pauseMs = argc > 3 ? std::atoi(argv[3]) : 1000;
    QTemporaryDir folder;
    platform::SetProgramFolderForTest(folder.path() + u'/');

    std::vector<std::unique_ptr<Simulator>> sims;
    for (int i = 0; i < lines; ++i)
        sims.push_back(std::make_unique<Simulator>(folder.filePath(QStringLiteral("report%1.jsonl").arg(i))));
    for (auto& sim : sims) {
        if (!sim->Started()) {
            std::fprintf(stderr, "tcp_bench: term-sim did not start\n");
            return 1;
        }
    }
    InitOptions();
    ReadOptions();
    Options().LogToFileLevel = 0;
    Options().LogToScreenLevel = 0;
    Options().LogToCircularLevel = 0;
    CreateTimerManager(Options().NumTimers, Options().Resolution, tTickSource::Periodic);

    auto root = std::make_unique<tNet>(nullptr, 0, QStringLiteral("PC"));
    for (int i = 0; i < lines; ++i) {
        const int id = i + 1;
        auto line = std::make_unique<tTServer>(root.get(), id, QStringLiteral("server"), QStringLiteral("TSERVER"));
        line->fAddress = QStringLiteral("127.0.0.1");
        line->fPort = sims[static_cast<size_t>(i)]->endpoint.section(u':', 1);
        line->fPauseTime = pauseMs;
        line->fRetryDelay = 1000;
        line->AfterLoad();
        for (int address = 1; address <= kTerminals; ++address) {
            auto terminal = std::make_unique<tTerminal>(line.get(), 1000 * id + address, QStringLiteral("T"),
                                                        QStringLiteral("GENERIC"));
            terminal->fAddress = address;
            line->AddChild(std::move(terminal));
        }
        root->AddChild(std::move(line));
    }
    SetNetRoot(std::move(root));

    const double cpuStart = CpuSeconds();
    const auto start = SteadyClock::now();
    NetRoot()->PrepareStart();
    NetRoot()->Start();
    RunUntil([] { return false; }, seconds * 1000);
    const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    const long memoryKb = ResidentKb();

    bool stopped = false;
    NetRoot()->SetAcquisitionStoppedHandler([&] { stopped = true; });
    NetRoot()->Stop();
    RunUntil([&] { return stopped; }, 30000);
    // Each simulator writes its count of polls as it ends.
    int polls = 0;
    for (auto& sim : sims) {
        sim->End();
        polls += sim->Polls();
    }

    const double percent = cpu / elapsed * 100.0;
    std::printf("%d lines x %d terminals, pause %d ms: %d polls in %.1f s = %.0f exchanges/s\n", lines, kTerminals,
                pauseMs, polls, elapsed, polls / elapsed);
    std::printf("monitor CPU: %.2f %% of one core (limit %.0f %%), %.1f us per exchange; memory %ld kB resident\n",
                percent, kLimitPercent, cpu / std::max(polls, 1) * 1e6, memoryKb);
    FreeNetRoot();
    FreeTimerManager();
    return percent < kLimitPercent ? 0 : 1;
}
