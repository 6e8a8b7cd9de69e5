/*
 * Holds a non-blocking exclusive flock on a lock file for the life of the object. Acquire keeps
 * the descriptor only when the lock was taken, and the destructor closes it, which releases the
 * lock.
 */
#include "platform/single_instance.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

SingleInstance::~SingleInstance()
{
    if (fFd >= 0)
        ::close(fFd);
}

bool SingleInstance::Acquire(const QString& lockFile)
{
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fFd = fd;
    return true;
}

} // namespace platform
