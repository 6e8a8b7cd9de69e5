// Clockings per second through the save routine into the reference interface
// library, one at a time under the save lock as every acquisition path saves.
// Each clocking must be durably in the library's database before the next,
// so the limit is the disk's rate of small data syncs, measured here in the
// same folder as an overwrite of 100 bytes followed by fdatasync.
//
// Usage: delivery_bench [folder on the disk to measure] [clockings]

#include "config/options.h"
#include "delivery/interface_library.h"
#include "delivery/save_clockings.h"
#include "delivery/save_lock.h"
#include "log/messages.h"
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double fdatasyncRate(const QString& folder, int count)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/sync.probe"));
    const int fd = ::open(path.constData(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    if (fd < 0)
        return 0;
    char block[4096] = {};
    bool ok = ::pwrite(fd, block, sizeof block, 0) == static_cast<ssize_t>(sizeof block) && ::fdatasync(fd) == 0;
    const auto start = Clock::now();
    for (int i = 0; ok && i < count; ++i)
        ok = ::pwrite(fd, block, 100, 0) == 100 && ::fdatasync(fd) == 0;
    const double seconds = secondsSince(start);
    ::close(fd);
    ::unlink(path.constData());
    return ok ? count / seconds : 0;
}

// A clocking of the default layout, different for every i.
QByteArray clocking(int i)
{
    return QByteArray("01") + QByteArray::number(i % 1000000).rightJustified(6, '0') + "2401310800" + "00";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int count = argc > 2 ? std::atoi(argv[2]) : 3000;
    const int warmUp = count / 5;

    QTemporaryDir folder(base + QStringLiteral("/delivery_bench-XXXXXX"));
    if (!folder.isValid()
        || !QFile::copy(QStringLiteral(QUORVIN_PROGRAM_DIR "/Quor000.so"), folder.filePath(QStringLiteral("Quor000.so")))
        || !QFile::copy(QStringLiteral(QUORVIN_SOURCE_DIR "/share/Quorvin.Msg"),
                        folder.filePath(QStringLiteral("Quorvin.Msg")))) {
        std::fprintf(stderr, "cannot prepare a program folder with Quor000.so under %s\n", qPrintable(base));
        return 1;
    }
    platform::SetProgramFolderForTest(folder.path());
    InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
    InitOptions();
    ReadOptions();
    if (!LoadInterfaceLibrary())
        return 1;

    // Other writers on the same disk move its rate; measured on both sides.
    const double syncBefore = fdatasyncRate(folder.path(), 500);

    QByteArray answer;
    double seconds = 0;
    int failures = 0;
    for (int i = 0; i < warmUp + count; ++i) {
        if (i == warmUp)
            seconds = 0;
        const auto start = Clock::now();
        int32_t elementNo = 5;
        int32_t r;
        {
            tSaveLockGuard lock(SaveLock());
            r = SaveClockings(elementNo, clocking(i), 20, 1, answer);
        }
        seconds += secondsSince(start);
        failures += r != 0;
    }
    FreeInterfaceLibrary();
    DoneMessages();
    const double syncRate = (syncBefore + fdatasyncRate(folder.path(), 500)) / 2;

    const double rate = count / seconds;
    std::printf("delivery: %.0f clockings/s durably filed (%d failed), limit fdatasync %.0f/s, %.0f %% of it\n",
                rate, failures, syncRate, syncRate > 0 ? 100 * rate / syncRate : 0.0);
    return failures == 0 ? 0 : 1;
}
