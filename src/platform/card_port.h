#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace platform {

// The two I/O ports of the plug-in network card, one byte at a time. A read
// gives the byte (0 to 255) or a negative errno; a write gives 0 or a
// negative errno. One thread at a time uses a port.
class tCardPort {
public:
    virtual ~tCardPort() = default;
    virtual int32_t Read(uint16_t port) = 0;
    virtual int32_t Write(uint16_t port, uint8_t value) = 0;
};

// The real card through the system's port device (/dev/port). Opening it
// needs root or CAP_SYS_RAWIO; a refusal leaves port empty and the errno in
// error.
struct tDevPortOpening {
    std::unique_ptr<tCardPort> port;
    int error = 0;
};
tDevPortOpening OpenDevPort(const QString& path);

} // namespace platform
