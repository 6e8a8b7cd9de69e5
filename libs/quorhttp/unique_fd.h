/*
 * Holds at most one descriptor and closes it on destruction, on reset and on move-assignment. A
 * move hands the descriptor over and leaves the source at -1, so only one owner closes it. release
 * gives it up without closing it.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace quorhttp {

// Owns one file descriptor and closes it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fFd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fFd(std::exchange(other.fFd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.fFd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fFd; }
    explicit operator bool() const { return fFd >= 0; }
    int release() { return std::exchange(fFd, -1); }
    void reset(int fd = -1)
    {
        if (fFd >= 0)
            ::close(fFd);
        fFd = fd;
    }

private:
    int fFd = -1;
};

} // namespace quorhttp
