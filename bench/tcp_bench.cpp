// CPU and memory of the monitor polling many terminal servers at once: 100
// TSERVER lines of 10 terminals each, every terminal answering "z" (nothing
// to send), each line against its own term-sim on the loopback address, with
// the default 200 ms timer tick and the service's event dispatcher. Then a
// plain poller (poll(2) over nonblocking sockets, nothing else) does the same
// exchanges with the same pause against fresh simulators. Prints the exchanges per second, the CPU
// per exchange of each beside the other, the monitor's share of one core
// (limit 5 %) and its resident memory. Stops by itself.
//
// Usage: tcp_bench [lines] [seconds] [pause ms]

#include "bench_support.h"
#include "config/options.h"
#include "engine/protocol_frames.h"
#include "engine/terminal.h"
#include "engine/timer_manager.h"
#include "model/net.h"
#include "platform/event_dispatcher.h"
#include "platform/program_folder.h"
#include "remote/tserver.h"
#include "sim_report_reader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kTerminals = 10;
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

using Sims = std::vector<std::unique_ptr<Simulator>>;

bool StartSims(Sims& sims, const QTemporaryDir& folder, int lines, const QString& name)
{
    for (int i = 0; i < lines; ++i)
        sims.push_back(std::make_unique<Simulator>(folder.filePath(QStringLiteral("%1%2.jsonl").arg(name).arg(i))));
    for (auto& sim : sims) {
        if (!sim->Started()) {
            std::fprintf(stderr, "tcp_bench: term-sim did not start\n");
            return false;
        }
    }
    return true;
}

// Each simulator writes its count of polls as it ends.
int EndSims(Sims& sims)
{
    int polls = 0;
    for (auto& sim : sims) {
        sim->End();
        polls += sim->Polls();
    }
    return polls;
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

// One line of the plain poller: its socket, the terminal it asks next, and
// either the reply it waits for or when it asks.
struct PlainLine {
    int socket = -1;
    int address = 1;
    bool waiting = false;
    int64_t dueMs = 0;
};

int ConnectTo(const QString& endpoint)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        return -1;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(endpoint.section(u':', 1).toInt()));
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(socket);
        return -1;
    }
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    return socket;
}

// The least the same exchanges cost: each line asks its terminals in turn
// with the poll frame, takes the "z" and waits the pause before the next.
// Returns the exchanges done; cpu gets the CPU seconds spent.
int PlainPoller(const Sims& sims, int seconds, int pauseMs, double& cpu)
{
    std::vector<PlainLine> lines(sims.size());
    for (size_t i = 0; i < sims.size(); ++i) {
        lines[i].socket = ConnectTo(sims[i]->endpoint);
        if (lines[i].socket < 0)
            return 0;
    }
    std::vector<QByteArray> requests(kTerminals + 1);
    for (int address = 1; address <= kTerminals; ++address)
        requests[address] = frames::PollFrame(frames::AddressChar(address), Options().LocalPollNumber);

    std::vector<pollfd> watched(lines.size());
    int exchanges = 0;
    const double cpuStart = CpuSeconds();
    const int64_t end = NowMs() + int64_t{seconds} * 1000;
    for (int64_t now = NowMs(); now < end; now = NowMs()) {
        int64_t wakeUp = end;
        for (size_t i = 0; i < lines.size(); ++i) {
            PlainLine& line = lines[i];
            if (!line.waiting && line.dueMs <= now) {
                const QByteArray& request = requests[static_cast<size_t>(line.address)];
                line.waiting = ::write(line.socket, request.constData(), static_cast<size_t>(request.size())) ==
                               request.size();
            }
            if (!line.waiting)
                wakeUp = std::min(wakeUp, line.dueMs);
            watched[i] = {line.socket, static_cast<short>(line.waiting ? POLLIN : 0), 0};
        }
        ::poll(watched.data(), watched.size(), static_cast<int>(std::max<int64_t>(wakeUp - now, 0)));
        for (size_t i = 0; i < lines.size(); ++i) {
            if ((watched[i].revents & POLLIN) == 0)
                continue;
            char reply[256];
            const ssize_t got = ::read(lines[i].socket, reply, sizeof reply);
            if (got > 0 && std::find(reply, reply + got, 'z') != reply + got) {
                PlainLine& line = lines[i];
                ++exchanges;
                line.waiting = false;
                line.dueMs = NowMs() + pauseMs;
                line.address = line.address % kTerminals + 1;
            }
        }
    }
    cpu = CpuSeconds() - cpuStart;
    for (PlainLine& line : lines)
        ::close(line.socket);
    return exchanges;
}

} // namespace

int main(int argc, char** argv)
{
    // As the headless service runs.
    platform::PreferPlainEventDispatcher();
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int pauseMs = argc > 3 ? std::atoi(argv[3]) : 1000;
    QTemporaryDir folder;
    platform::SetProgramFolderForTest(folder.path() + u'/');

    Sims sims;
    if (!StartSims(sims, folder, lines, QStringLiteral("monitor")))
        return 1;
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
    // Nothing but the monitor wakes the loop: no periodic wake-up of the bench's.
    QEventLoop polling;
    QTimer::singleShot(seconds * 1000, &polling, &QEventLoop::quit);
    polling.exec();
    const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    const long memoryKb = ResidentKb();

    bool stopped = false;
    NetRoot()->SetAcquisitionStoppedHandler([&] { stopped = true; });
    NetRoot()->Stop();
    RunUntil([&] { return stopped; }, 30000);
    const int polls = EndSims(sims);
    FreeNetRoot();
    FreeTimerManager();

    Sims plainSims;
    if (!StartSims(plainSims, folder, lines, QStringLiteral("plain")))
        return 1;
    double plainCpu = 0;
    const int plainExchanges = PlainPoller(plainSims, seconds, pauseMs, plainCpu);
    const int plainPolls = EndSims(plainSims);

    const double percent = cpu / elapsed * 100.0;
    std::printf("%d lines x %d terminals, pause %d ms: %d polls in %.1f s = %.0f exchanges/s\n", lines, kTerminals,
                pauseMs, polls, elapsed, polls / elapsed);
    std::printf("plain poller: %d exchanges (the simulators saw %d polls) in %d s = %.0f exchanges/s\n",
                plainExchanges, plainPolls, seconds, plainExchanges / double(std::max(seconds, 1)));
    std::printf("monitor CPU: %.2f %% of one core (limit %.0f %%), the plain poller's %.2f %%; memory %ld kB resident\n",
                percent, kLimitPercent, plainCpu / std::max(seconds, 1) * 100.0, memoryKb);
    PrintBesideLimit("monitor: CPU per exchange", cpu / std::max(polls, 1) * 1e6,
                     "limit: plain poller, same exchanges", plainCpu / std::max(plainExchanges, 1) * 1e6, "us");
    return percent < kLimitPercent ? 0 : 1;
}
