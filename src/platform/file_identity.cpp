/*
 * Tells file states apart with one stat and caches file contents by path. Read compares the
 * current identity with the kept entry and returns the kept bytes on a match. Otherwise it reads
 * the file again and keeps the result only once the file has settled.
 */
#include "platform/file_identity.h"

#include <QFile>

#include <ctime>
#include <sys/stat.h>

namespace platform {

std::optional<FileIdentity> IdentityOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // The modification time becomes nanoseconds since the Unix epoch, the scale that Settled
    // compares against.
    return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                        static_cast<int64_t>(info.st_size),
                        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool Settled(const FileIdentity& identity)
{
    constexpr int64_t kSettleNs = 1000000000;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    // For example, a file modified 0.4 s ago gives 400000000 ns, below the threshold, so it is not
    // settled.
    return nowNs - identity.modifiedNs >= kSettleNs;
}

std::optional<QByteArray> tFileContentCache::Read(const QString& path)
{
    const std::optional<FileIdentity> identity = IdentityOf(path);
    if (!identity)
        return std::nullopt;
    {
        QMutexLocker lock(&fLock);
        const auto kept = fEntries.constFind(path);
        if (kept != fEntries.cend() && kept->identity == *identity)
            return kept->content;
    }
    // The lock is released while reading, so reads of other paths are not held up.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.readAll();
    QMutexLocker lock(&fLock);
    // The identity is taken before reading: a file changed while it was read
    // has another identity by the next read, which then reads it again.
    if (Settled(*identity))
        fEntries.insert(path, Entry{*identity, content});
    else
        fEntries.remove(path);
    return content;
}

} // namespace platform
