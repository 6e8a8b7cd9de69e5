#pragma once

// What the benchmarks of durable filing share: the reference interface
// library loaded in a program folder on the disk to measure, clockings to
// file, and their limit, the rate at which that disk takes small synced
// writes.

#include "config/messages.h"
#include "config/options.h"
#include "delivery/interface_library.h"
#include "platform/program_folder.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using SteadyClock = std::chrono::steady_clock;

inline double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Small writes, each followed by fdatasync: one after another through a log
// of fixed size, or over the same bytes every time.
class SyncProbe {
public:
    enum class Pattern { Log, SamePlace };

    SyncProbe(const QString& path, Pattern pattern)
        : fPath(QFile::encodeName(path)), fPattern(pattern)
    {
        fFd = ::open(fPath.constData(), O_CREAT | O_RDWR | O_TRUNC, 0644);
        const QByteArray zeros(kLogSize, '\0');
        fOk = fFd >= 0 && ::pwrite(fFd, zeros.constData(), zeros.size(), 0) == zeros.size() && ::fsync(fFd) == 0;
    }
    ~SyncProbe()
    {
        if (fFd >= 0)
            ::close(fFd);
        ::unlink(fPath.constData());
    }
    SyncProbe(const SyncProbe&) = delete;
    SyncProbe& operator=(const SyncProbe&) = delete;

    void Run(int count)
    {
        char record[100] = {};
        const auto start = SteadyClock::now();
        for (int i = 0; fOk && i < count; ++i) {
            fOk = ::pwrite(fFd, record, sizeof record, fOffset) == static_cast<ssize_t>(sizeof record)
                && ::fdatasync(fFd) == 0;
            if (fPattern == Pattern::Log)
                fOffset = (fOffset + sizeof record) % (kLogSize - sizeof record);
        }
        fSeconds += secondsSince(start);
        fCount += count;
    }
    double Rate() const { return fOk && fSeconds > 0 ? fCount / fSeconds : 0; }

private:
    static constexpr qsizetype kLogSize = 4 << 20;
    QByteArray fPath;
    Pattern fPattern;
    int fFd = -1;
    bool fOk = false;
    off_t fOffset = 0;
    int fCount = 0;
    double fSeconds = 0;
};

inline double percentOf(double rate, double limit)
{
    return limit > 0 ? 100 * rate / limit : 0;
}

// A clocking of the default layout, different for every i.
inline QByteArray BenchClocking(int i)
{
    return QByteArray("01") + QByteArray::number(i % 1000000).rightJustified(6, '0') + "2401310800" + "00";
}

// The program folder (a fresh one under the folder to measure) with the
// reference library and the catalogue, the library loaded with the default
// options. False, told on standard error, when it cannot be made.
inline bool LoadReferenceLibraryIn(const QTemporaryDir& folder, const QString& base)
{
    if (!folder.isValid()
        || !QFile::copy(QStringLiteral(QUORVIN_PROGRAM_DIR "/Quor000.so"), folder.filePath(QStringLiteral("Quor000.so")))
        || !QFile::copy(QStringLiteral(QUORVIN_SOURCE_DIR "/share/Quorvin.Msg"),
                        folder.filePath(QStringLiteral("Quorvin.Msg")))) {
        std::fprintf(stderr, "cannot prepare a program folder with Quor000.so under %s\n", qPrintable(base));
        return false;
    }
    platform::SetProgramFolderForTest(folder.path());
    InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
    InitOptions();
    ReadOptions();
    return LoadInterfaceLibrary();
}
