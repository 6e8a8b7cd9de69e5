#pragma once

#include <QString>

namespace platform {

// One monitor per installation: an exclusive lock on a file in the program
// folder, held for the life of the process and released by the system even
// when the process dies.
class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process holds the installation (or the lock file
    // cannot be made at all).
    bool Acquire(const QString& lockFile);

private:
    int fFd = -1;
};

} // namespace platform
