/*
 * Writes files through raw POSIX calls so that each step can be synced. ReplaceFile writes a
 * hidden temporary beside the target and renames it over the target. RemoveFile, and AppendToFile
 * when it creates a file, sync the folder that holds the name. Every failure passes through fail,
 * which puts errno's text into the caller's error string.
 */
#include "platform/durable_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Must run straight after the failing call, before anything else changes errno. It always returns
// false, so callers can write return fail(error).
bool fail(QString& error)
{
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Loops because write may take fewer bytes than asked. EINTR retries, and a zero-byte write counts
// as failure so the loop cannot spin.
bool writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A rename or an unlink is durable only once the folder holding the name is.
bool syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

QByteArray folderOf(const QString& path)
{
    return QFile::encodeName(QFileInfo(path).absolutePath());
}

} // namespace

bool ReplaceFile(const QString& path, QByteArrayView content, QString& error)
{
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const QByteArray folder = folderOf(path);
    // For example, /data/log.txt gives /data/.log.txt.XXXXXX. mkostemp replaces the X characters
    // in place, so temp ends up naming the file actually made. Staying in the same folder keeps
    // the rename on one file system.
    QByteArray temp = folder + "/." + QFile::encodeName(QFileInfo(path).fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error);
    struct stat existing {};
    // An existing target keeps its permission bits, with the file-type bits masked off. A new file
    // gets 0644.
    const mode_t mode = ::stat(target.constData(), &existing) == 0 ? existing.st_mode & 07777 : 0644;
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    if (!ok)
        fail(error);
    // close can report a delayed write error. It counts only when nothing failed earlier, so the
    // first error's text is kept.
    if (::close(fd) != 0 && ok)
        ok = fail(error);
    if (ok && ::rename(temp.constData(), target.constData()) != 0)
        ok = fail(error);
    // Removing the temporary on any failure leaves no hidden file behind.
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    // The new content is already in place here, yet a failed folder sync still returns false with
    // its reason.
    return syncFolder(folder) || fail(error);
}

bool RemoveFile(const QString& path, QString& error)
{
    // A missing file still leads to a folder sync, so an earlier unlink is made durable too.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return fail(error);
    return syncFolder(folderOf(path)) || fail(error);
}

bool AppendToFile(const QString& path, QByteArrayView bytes, QString& error)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // A file made here is durable only with its name; the appends to come
    // need no more than a sync of their bytes.
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0 && !syncFolder(folderOf(path))) {
            fail(error);
            ::close(fd);
            return false;
        }
    }
    if (fd < 0)
        return fail(error);
    bool ok = writeAll(fd, bytes) || fail(error);
    if (::close(fd) != 0 && ok)
        ok = fail(error);
    return ok;
}

bool SyncFile(const QString& path, QString& error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(error);
    const bool synced = ::fdatasync(fd) == 0 || fail(error);
    ::close(fd);
    return synced;
}

} // namespace platform
