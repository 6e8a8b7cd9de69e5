/*
 * Opens an existing file for writing without creating or truncating it. It writes each piece with
 * pwrite at its own offset and returns 0 or the first errno.
 */
#include "platform/file_write.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

int WriteInPlace(const QByteArray& nativePath, std::initializer_list<tPlacedBytes> pieces)
{
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    for (const tPlacedBytes& piece : pieces) {
        qint64 done = 0;
        while (error == 0 && done < piece.bytes.size()) {
            const ssize_t n = ::pwrite(fd, piece.bytes.data() + done, static_cast<size_t>(piece.bytes.size() - done),
                                       static_cast<off_t>(piece.offset + done));
            // A short write resumes at offset plus done and EINTR retries. A zero-byte write
            // becomes EIO so the loop cannot spin.
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EINTR)
                error = errno;
            else if (n == 0)
                error = EIO;
        }
        if (error != 0)
            break;
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

} // namespace platform
