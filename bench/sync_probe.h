#pragma once

// The limit of the benchmarks that make every clocking durable: the rate at
// which the disk takes small synced writes.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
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
