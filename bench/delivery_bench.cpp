// Clockings per second through the save routine into the reference interface
// library, one at a time under the save lock as every acquisition path saves.
// Each clocking must be durably on disk before the next, so the limit is the
// rate at which the disk takes small synced writes the way a log makes them:
// 100-byte records written one after another through a 4 MB file that already
// has its size, each followed by fdatasync. The file is as large as the
// database's write-ahead log because on some disks a sync costs more in a
// larger file. For reference the rate of rewriting the same 100 bytes of such
// a file over and over is printed too.
//
// A shared disk's rate drifts from moment to moment, so the clockings and the
// probes are measured in short alternating rounds and all see the same disk.
// The measure starts once the database's write-ahead log has been through a
// first cycle: until then every commit also grows the file, which a database
// in use never does again (the library keeps the log's size across restarts).
// It covers several cycles, so the copies of the log into the database weigh
// in as they do in service.
//
// Usage: delivery_bench [folder on the disk to measure] [clockings]

#include "delivery/interface_library.h"
#include "delivery/save_clockings.h"
#include "durable_filing.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int count = argc > 2 ? std::atoi(argv[2]) : 20000;
    // The library's log holds four thousand pages; most commits write one.
    const int warmUp = 5000;

    QTemporaryDir folder(base + QStringLiteral("/delivery_bench-XXXXXX"));
    if (!LoadReferenceLibraryIn(folder, base))
        return 1;

    SyncProbe log(folder.filePath(QStringLiteral("log.probe")), SyncProbe::Pattern::Log);
    SyncProbe samePlace(folder.filePath(QStringLiteral("same-place.probe")), SyncProbe::Pattern::SamePlace);
    constexpr int kRound = 20;
    QByteArray answer;
    double seconds = 0;
    int failures = 0;
    for (int i = 0; i < warmUp + count; ++i) {
        const bool measured = i >= warmUp;
        if (measured && (i - warmUp) % kRound == 0) {
            log.Run(kRound);
            samePlace.Run(kRound);
        }
        const auto start = SteadyClock::now();
        int32_t elementNo = 5;
        const int32_t r = SaveClockings(elementNo, BenchClocking(i), 20, 1, answer);
        if (measured)
            seconds += secondsSince(start);
        failures += r != 0;
    }
    FreeInterfaceLibrary();
    DoneMessages();
    const double rate = count / seconds;
    std::printf("delivery: %.0f clockings/s durably filed (%d failed), limit fdatasync of a log %.0f/s, %.0f %% of it"
                " (same place rewritten %.0f/s, %.0f %%)\n",
                rate, failures, log.Rate(), percentOf(rate, log.Rate()), samePlace.Rate(),
                percentOf(rate, samePlace.Rate()));
    return failures == 0 ? 0 : 1;
}
