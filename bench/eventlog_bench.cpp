// Events per second through LogEvent into the circular log, beside the
// least a logged event costs: the log's readers expect the file closed
// between events, so the limit is an open, two 78-byte positioned writes (the
// slot and the header) and a close of the same file. Three rounds, medians.
#include "config/files.h"
#include "config/options.h"
#include "log/circular_log.h"
#include "log/event_log.h"
#include "platform/program_folder.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kEvents = 60000;
constexpr int kDrainEvery = 100;
constexpr double kTargetRate = 200000;
constexpr double kTargetShare = 0.75;

double logEventRate()
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kEvents; ++i) {
        LogEvent(LogLevel::Detail, i % 64, QStringLiteral("Timbratura salvata per il terminale"));
        // The log window's notices queue up on the event loop, as they would.
        if (i % kDrainEvery == kDrainEvery - 1)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return kEvents / (double(timer.nsecsElapsed()) / 1e9);
}

double openWriteCloseRate()
{
    const QByteArray path = CircularLogFileName().toLocal8Bit();
    const QByteArray record(78, '.');
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kEvents; ++i) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        const bool written = ::pwrite(fd, record.constData(), size_t(record.size()), off_t(78) * (1 + i % 5000)) == 78
            && ::pwrite(fd, record.constData(), size_t(record.size()), 0) == 78;
        ::close(fd);
        if (!written)
            return 0;
    }
    return kEvents / (double(timer.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    platform::SetProgramFolderForTest(folder.path());

    Options().LogToCircularLevel = 3;
    Options().LogToScreenLevel = 0;
    Options().LogToFileLevel = 0;
    if (!OpenCircularLog())
        return 1;

    const double events = MedianOfThree(logEventRate);
    const double limit = MedianOfThree(openWriteCloseRate);
    PrintBesideLimit("LogEvent into the circular log", events, "limit, open + 2 pwrite of 78 bytes + close", limit,
                     "events/s");
    const bool met = events >= kTargetRate && events >= kTargetShare * limit;
    std::printf("target: >= %.0f events/s and >= %.0f %% of the limit -> %s\n", kTargetRate, 100 * kTargetShare,
                met ? "met" : "NOT met");
    platform::ClearProgramFolderForTest();
    return 0;
}
