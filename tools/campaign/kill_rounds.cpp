// kill-rounds: the program killed with SIGKILL at random moments while its
// terminals clock fast, on each transport in turn, then drained and stopped
// cleanly; prints per transport what the terminals handed over against what
// was filed and written to the backup file. Exit status 0 when nothing was
// lost, misfiled, filed twice or missing from the backup file.
//   kill-rounds [--rounds N] [--transport NAME]... [--life-ms MS] [--seed N] [--keep]

#include "campaign_site.h"
#include "sim_program.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <random>

namespace {

struct tOptions {
    int rounds = 100;
    std::vector<const campaign::tTransport*> transports;
    // Mean time a run lives before its kill.
    int lifeMs = 1500;
    unsigned seed = std::random_device{}();
    bool keep = false;
};

// Where in a run's life the kill falls.
enum class tMoment { StartingUp, Running, ShuttingDown };

bool ParseOptions(const QStringList& arguments, tOptions& options, QString& error)
{
    const auto take = [&options](const QString& option, const QString& value) {
        bool isNumber = false;
        const int number = value.toInt(&isNumber);
        if (option == u"--transport") {
            const campaign::tTransport* transport = campaign::FindTransport(value);
            if (transport)
                options.transports.push_back(transport);
            return transport != nullptr;
        }
        if (option == u"--seed") {
            options.seed = value.toUInt(&isNumber);
            return isNumber;
        }
        if (option == u"--rounds" && isNumber && number >= 0)
            options.rounds = number;
        else if (option == u"--life-ms" && isNumber && number > 0)
            options.lifeMs = number;
        else
            return false;
        return true;
    };
    if (!campaign::ReadOptions(arguments, options.keep, take, error))
        return false;
    if (options.transports.empty()) {
        for (const campaign::tTransport& transport : campaign::Transports())
            options.transports.push_back(&transport);
    }
    return true;
}

// Runs the monitor until it acknowledged its first clocking; the time that
// took, or -1 when it never did.
int MeasureStartUp(campaign::tSite& site)
{
    QElapsedTimer clock;
    clock.start();
    const int before = site.HandedOver();
    while (site.HandedOver() == before && clock.elapsed() < 60000) {
        if (site.Monitor().waitForFinished(20))
            return -1;
    }
    return site.HandedOver() == before ? -1 : static_cast<int>(clock.elapsed());
}

campaign::tTally RunTransport(const campaign::tTransport& transport, const tOptions& options, std::mt19937& random)
{
    const QString bin = QCoreApplication::applicationDirPath();
    campaign::tSite site(bin, options.keep);
    campaign::tTally tally;
    // Live clockings for about as long as the rounds last, five terminals in
    // turn, at a rate a line keeps up with between kills.
    constexpr int kLiveMs = 20;
    const int liveCount = options.rounds * options.lifeMs / kLiveMs;
    QString error;
    if (!site.Prepare({&transport}, {20, kLiveMs, liveCount, 1}, error)) {
        std::fprintf(stderr, "kill-rounds: %s\n", qPrintable(error));
        return tally;
    }
    // The first round learns how long start-up takes, so that the others
    // are killed while starting up, acquiring or ending, as drawn.
    const int startUpMs = site.StartMonitor() ? MeasureStartUp(site) : -1;
    if (startUpMs < 0) {
        site.KeepFolder();
        std::fprintf(stderr, "kill-rounds: %s: the program never acknowledged a clocking: %s\n",
                     qPrintable(transport.name), qPrintable(site.MonitorErrors()));
        return tally;
    }
    site.KillMonitor();
    std::uniform_int_distribution<int> moment(0, 9);
    std::uniform_int_distribution<int> startingUp(0, startUpMs);
    std::uniform_int_distribution<int> acquiring(startUpMs, startUpMs + 2 * options.lifeMs);
    std::uniform_int_distribution<int> ending(0, 400);
    for (int round = 1; round < options.rounds; ++round) {
        if (!site.StartMonitor()) {
            ++tally.failedStarts;
            continue;
        }
        const int pick = moment(random);
        const tMoment when = pick < 2 ? tMoment::StartingUp : pick < 8 ? tMoment::Running : tMoment::ShuttingDown;
        bool endedAlone = site.Monitor().waitForFinished(when == tMoment::StartingUp ? startingUp(random)
                                                                                      : acquiring(random));
        if (when == tMoment::ShuttingDown && !endedAlone) {
            // Ending after SIGTERM is what was asked for: cleanly, or by the
            // signal itself when it came before the program took it.
            if (site.StopMonitor(ending(random)) || site.EndedBySigterm())
                continue;
            endedAlone = site.Monitor().state() == QProcess::NotRunning;
        }
        if (endedAlone) {
            ++tally.failedStarts;
            std::fprintf(stderr, "kill-rounds: %s round %d ended by itself (status %d): %s\n",
                         qPrintable(transport.name), round + 1, site.Monitor().exitCode(),
                         qPrintable(site.MonitorErrors()));
            continue;
        }
        site.KillMonitor();
    }

    // The drain: one last run until the terminals hold nothing, then a clean stop.
    bool drained = false;
    bool stopped = false;
    // It runs at least as long as the first start took to hand a clocking
    // over, so that the stop does not fall into its start-up even when the
    // rounds left nothing to drain.
    if (site.StartMonitor() && !site.Monitor().waitForFinished(startUpMs)) {
        drained = site.Drain();
        stopped = site.Monitor().state() == QProcess::Running && site.StopMonitor(30000);
    }
    site.EndSimulators();
    const int failedStarts = tally.failedStarts;
    tally = site.Compare();
    tally.rounds = options.rounds;
    tally.failedStarts = failedStarts;
    tally.drained = drained;
    tally.stoppedCleanly = stopped;
    if (!tally.Sound()) {
        site.KeepFolder();
        std::fprintf(stderr, "kill-rounds: %s: the program folder is kept: %s\nlast run: %s, status %d\n%s\n",
                     qPrintable(transport.name), qPrintable(site.Folder()),
                     site.Monitor().exitStatus() == QProcess::CrashExit ? "ended by a signal" : "ended",
                     site.Monitor().exitCode(), qPrintable(site.MonitorErrors()));
    }
    return tally;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tOptions options;
    QString error;
    if (!ParseOptions(app.arguments().mid(1), options, error))
        return Refuse("kill-rounds", error, 2);
    std::printf("seed %u, %d rounds, mean life %d ms\n%s\n", options.seed, options.rounds, options.lifeMs,
                qPrintable(campaign::TallyHeader()));
    std::fflush(stdout);
    std::mt19937 random(options.seed);
    bool sound = true;
    for (const campaign::tTransport* transport : options.transports) {
        const campaign::tTally tally = RunTransport(*transport, options, random);
        std::printf("%s\n", qPrintable(campaign::TallyRow(transport->name, tally)));
        std::fflush(stdout);
        sound = sound && tally.Sound();
    }
    return sound ? 0 : 1;
}
