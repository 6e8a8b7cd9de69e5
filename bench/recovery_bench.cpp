// Lines per second that the unattended recovery hands from the discard file to
// the reference interface library. The library files each clocking durably
// before it answers, so the limit is the disk's rate of small synced writes
// (the same probe as delivery_bench), measured in the same run. Where a line's
// time goes: the same lines are recovered a second time with the library's
// entries switched off, which leaves the recovery's own reading, checking and
// progress keeping; the rest is the library's filing. Taking the discard file
// into the work file is timed apart.
//
// A shared disk's rate drifts, so the run and the probe take turns in short
// rounds, as in delivery_bench: every twenty lines the run pauses for twenty
// probe syncs, not counted as the run's. Some disks take a sync right after
// another file's more slowly than one of a series, so the probe's rate on its
// own, before and after the run, is printed too. The measure starts once the
// database's write-ahead log has been through a first cycle, as in
// delivery_bench.
//
// Usage: recovery_bench [folder on the disk to measure] [lines]

#include "bench_support.h"
#include "delivery/interface_library.h"
#include "delivery/recovery.h"
#include "durable_filing.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRound = 20;

struct Timing {
    double take = 0;
    double run = 0;
    bool complete = false;
};

// Recovers the discard file of count fresh lines; every round of lines, aside,
// a round of the probe when there is one.
Timing recover(const QString& discard, int& next, int count, SyncProbe* probe)
{
    {
        QFile file(discard);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        for (int i = 0; i < count; ++i)
            file.write("5," + BenchClocking(next++) + '\n');
    }
    Timing timing;
    tRecoveryRun run({discard, true, std::nullopt});
    const auto takeStart = SteadyClock::now();
    run.TakeSource();
    timing.take = secondsSince(takeStart);

    double aside = 0;
    int probedAt = 0;
    QObject::connect(&run, &tRecoveryRun::progress, [&] {
        if (!probe || run.LinesDone() - probedAt < kRound)
            return;
        probedAt = run.LinesDone();
        const auto start = SteadyClock::now();
        probe->Run(kRound);
        aside += secondsSince(start);
    });
    const auto runStart = SteadyClock::now();
    run.Start();
    RunUntil([&run] { return run.Ended(); }, 24 * 3600 * 1000);
    timing.run = secondsSince(runStart) - aside;
    timing.complete = run.CurrentState() == tRecoveryRun::State::Completed && run.Processed() == count
        && run.Rejected() == 0;
    return timing;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int warmUp = 5000;

    QTemporaryDir folder(base + QStringLiteral("/recovery_bench-XXXXXX"));
    if (!LoadReferenceLibraryIn(folder, base))
        return 1;

    int next = 0;
    QByteArray answer;
    int failures = 0;
    for (; next < warmUp; ++next) {
        int32_t elementNo = 5;
        failures += ReloadClocking(elementNo, BenchClocking(next), answer, 1) != 0;
    }
    // The library's default discard file.
    const QString discard = folder.filePath(QStringLiteral("Quor000Discard.txt"));
    SyncProbe log(folder.filePath(QStringLiteral("log.probe")), SyncProbe::Pattern::Log);
    SyncProbe alone(folder.filePath(QStringLiteral("alone.probe")), SyncProbe::Pattern::Log);
    alone.Run(10 * kRound);
    const Timing filed = recover(discard, next, count, &log);
    alone.Run(10 * kRound);
    Options().SaveAction.clear();
    Options().ReloadAction.clear();
    const Timing own = recover(discard, next, count, nullptr);
    FreeInterfaceLibrary();
    DoneMessages();

    const double rate = count / filed.run;
    const double perLineMs = 1000 * filed.run / count;
    const double ownMs = 1000 * own.run / count;
    std::printf("recovery: %.0f lines/s recovered (%d lines%s), limit fdatasync of a log %.0f/s between the "
                "run's rounds, %.0f %% of it (%.0f/s on its own, %.0f %%)\n"
                "  per line %.3f ms: the library's filing %.3f ms, the recovery's own %.3f ms; "
                "taking the discard file into the work file %.0f ms\n",
                rate, count, filed.complete && own.complete ? "" : ", NOT ALL RECOVERED", log.Rate(),
                percentOf(rate, log.Rate()), alone.Rate(), percentOf(rate, alone.Rate()), perLineMs,
                perLineMs - ownMs, ownMs, 1000 * filed.take);
    return filed.complete && own.complete && failures == 0 ? 0 : 1;
}
