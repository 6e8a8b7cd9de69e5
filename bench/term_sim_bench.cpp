// Clockings per second a simulated bus serves (poll, data frame, "e", "s") on
// a line in memory while its report grows line by line, over the first and
// the second half of a long run, and without a report. A report that costs
// more as it grows (one rewritten whole at each change did) slows the second
// half down: the limit is the second half at 80 % of the first or better.
//
// Usage: term_sim_bench [clockings]

#include "bus_transport.h"
#include "sim_bus.h"
#include "sim_report.h"
#include "sim_scheduler.h"
#include "sim_setup.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double kLimit = 0.8;

// The rates of the first and the second half of the run.
std::pair<double, double> Serve(int clockings, const QString& reportFile)
{
    tManualScheduler scheduler;
    tMemoryTransport line;
    line.SetOutput([](const QByteArray&) {});
    tSimReport report(reportFile, scheduler);
    tSimSetup setup;
    QString error;
    if (!ParseSetup({"--terminal", QStringLiteral("1:%1").arg(clockings)}, setup, error))
        std::abort();
    tSimBus bus(line, scheduler, report, std::move(setup.bus));
    const QByteArray poll("ss11\x01n", 6);
    const auto serve = [&](int count) {
        const auto start = SteadyClock::now();
        for (int i = 0; i < count; ++i) {
            line.FromMonitor(poll);
            line.FromMonitor("e");
        }
        return count / std::chrono::duration<double>(SteadyClock::now() - start).count();
    };
    const double first = serve(clockings / 2);
    const double second = serve(clockings - clockings / 2);
    if (bus.Remaining() != 0)
        std::abort();
    return {first, second};
}

} // namespace

int main(int argc, char** argv)
{
    const int clockings = argc > 1 ? std::max(std::atoi(argv[1]), 2) : 200000;
    QTemporaryDir folder;
    const auto [bareFirst, bareSecond] = Serve(clockings, {});
    const auto [first, second] = Serve(clockings, folder.filePath(QStringLiteral("report.jsonl")));
    std::printf("without a report: %.0f clockings/s, then %.0f/s\n", bareFirst, bareSecond);
    std::printf("with its report: %.0f clockings/s (%.1f us each), then %.0f/s = %.0f %% of the first half "
                "(limit %.0f %%)\n",
                first, 1e6 / first, second, second / first * 100.0, kLimit * 100.0);
    return second >= kLimit * first ? 0 : 1;
}
