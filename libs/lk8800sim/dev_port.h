#pragma once

// The real card's ports through /dev/port, whose byte at offset N is I/O
// port N. Opening it needs root or CAP_SYS_RAWIO; without them the system's
// reason comes back instead of a port. Header-only and free of Qt so that
// the monitor's platform layer can wrap it as it is.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace lk8800 {

class DevPort {
public:
    struct Opened {
        std::unique_ptr<DevPort> port;  // null when it could not be opened
        int error = 0;                  // errno of the refusal
        std::string reason;             // the system's words for it, with the path
    };

    static Opened Open(const char* path = "/dev/port")
    {
        const int descriptor = ::open(path, O_RDWR | O_CLOEXEC);
        if (descriptor < 0) {
            const int error = errno;
            return {nullptr, error, std::string(path) + ": " + std::strerror(error)};
        }
        return {std::unique_ptr<DevPort>(new DevPort(descriptor)), 0, {}};
    }

    ~DevPort() { ::close(fDescriptor); }
    DevPort(const DevPort&) = delete;
    DevPort& operator=(const DevPort&) = delete;

    // The byte on the port, or a negative errno.
    int32_t Read(uint16_t port) const
    {
        uint8_t byte = 0;
        const ssize_t n = ::pread(fDescriptor, &byte, 1, port);
        if (n == 1)
            return byte;
        return n < 0 ? -errno : -EIO;
    }

    // 0, or a negative errno.
    int32_t Write(uint16_t port, uint8_t value) const
    {
        const ssize_t n = ::pwrite(fDescriptor, &value, 1, port);
        if (n == 1)
            return 0;
        return n < 0 ? -errno : -EIO;
    }

private:
    explicit DevPort(int descriptor) : fDescriptor(descriptor) {}

    int fDescriptor;
};

} // namespace lk8800
