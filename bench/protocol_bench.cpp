// Exchanges per second of the engine with a bus of terminals played by
// term-sim over a pseudo-terminal, with the shortest timings a line accepts
// and a 1 ms timer tick, and the monitor's CPU time per exchange. Beside each
// figure: the time the same bytes take on the wire of a real line at 9600
// baud (ten bits a byte), the physical limit a real installation meets.
//
// Two kinds of exchange: a clocking ("ss11" 01 "n", the 27-byte data frame,
// "e", "s": 35 bytes) delivered with no library attached, and an idle poll
// (the poll and "z": 7 bytes) followed by the line's 5 ms pause.
//
// Usage: protocol_bench [clockings] [idle seconds]

#include "bench_support.h"
#include "config/options.h"
#include "engine/serial_line.h"
#include "engine/terminal.h"
#include "engine/timer_manager.h"
#include "model/net.h"
#include "platform/program_folder.h"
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

namespace {

using SteadyClock = std::chrono::steady_clock;

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double WireMs(int bytes)
{
    return bytes * 10.0 * 1000.0 / 9600.0;
}

struct Simulator {
    QProcess process;
    QString device;

    Simulator(int clockings, const QString& report)
    {
        process.start(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"),
                      {"--terminal", QStringLiteral("1:%1").arg(clockings), "--report", report});
        if (process.waitForStarted() && process.waitForReadyRead(10000))
            device = QString::fromLocal8Bit(process.readLine().trimmed());
    }
    ~Simulator() { End(); }

    // SIGTERM lets it close its report with the count of polls.
    void End()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        process.waitForFinished(10000);
    }
};

tTerminal* BuildBus()
{
    auto root = std::make_unique<tNet>(nullptr, 0, QStringLiteral("PC"));
    auto line = std::make_unique<tSerialLine>(root.get(), 1, QStringLiteral("bus"), QStringLiteral("COM"));
    line->fSpeed = 9600;
    line->fParity = u'N';
    line->fDataBits = 8;
    line->fPauseTime = 5;
    line->fDataTime = 50;
    line->fEotTime = 20;
    line->fInterval = 100;
    auto terminal = std::make_unique<tTerminal>(line.get(), 11, QStringLiteral("T"), QStringLiteral("GENERIC"));
    terminal->fAddress = 1;
    tTerminal* polled = terminal.get();
    line->AddChild(std::move(terminal));
    root->AddChild(std::move(line));
    SetNetRoot(std::move(root));
    return polled;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int clockings = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 3;
    QTemporaryDir folder;
    platform::SetProgramFolderForTest(folder.path() + u'/');
    const QString report = folder.filePath(QStringLiteral("report.jsonl"));

    Simulator sim(clockings, report);
    if (sim.device.isEmpty()) {
        std::fprintf(stderr, "protocol_bench: term-sim did not start\n");
        return 1;
    }
    QFile ini(folder.filePath(QStringLiteral("Quorvin.Ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Ports]\r\nCom1=" + sim.device.toLocal8Bit() + "\r\n");
    ini.close();
    InitOptions();
    ReadOptions();
    Options().LogToFileLevel = 0;
    Options().LogToScreenLevel = 0;
    Options().LogToCircularLevel = 0;
    Options().SaveAction.clear();
    CreateTimerManager(300, 1, tTickSource::Periodic);
    tTerminal* terminal = BuildBus();

    // Clockings: each exchange ends when the terminal acknowledged.
    const double cpuStart = CpuSeconds();
    const auto start = SteadyClock::now();
    NetRoot()->PrepareStart();
    NetRoot()->Start();
    RunUntil([&] { return terminal->fReceived >= clockings; }, 600000);
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    const int delivered = terminal->fReceived;

    // Idle polls: the terminal has nothing left.
    const double idleCpuStart = CpuSeconds();
    const auto idleStart = SteadyClock::now();
    RunUntil([] { return false; }, idleSeconds * 1000);
    const double idleElapsed = std::chrono::duration<double>(SteadyClock::now() - idleStart).count();
    const double idleCpu = CpuSeconds() - idleCpuStart;
    bool stopped = false;
    NetRoot()->SetAcquisitionStoppedHandler([&] { stopped = true; });
    NetRoot()->Stop();
    RunUntil([&] { return stopped; }, 10000);
    sim.End();
    const int polls = tBusReport(report).Read()["polls"].toInt();
    const int idlePolls = polls - delivered;

    std::printf("clocking exchanges: %d in %.2f s = %.0f/s, CPU %.1f us each\n", delivered, seconds,
                delivered / seconds, cpu / delivered * 1e6);
    std::printf("  wire limit at 9600 baud: 35 bytes = %.1f ms = %.1f/s\n", WireMs(35), 1000.0 / WireMs(35));
    std::printf("idle polls: %d in %.2f s = %.0f/s, CPU %.1f us each (5 ms pause each)\n", idlePolls, idleElapsed,
                idlePolls / idleElapsed, idleCpu / std::max(idlePolls, 1) * 1e6);
    std::printf("  wire limit at 9600 baud: 7 bytes = %.1f ms, with the pause %.0f/s\n", WireMs(7),
                1000.0 / (WireMs(7) + 5));
    FreeNetRoot();
    FreeTimerManager();
    return delivered == clockings ? 0 : 1;
}
