/*
 * Wraps an lk8800::DevPort behind tCardPort. OpenDevPort opens the device by path and returns
 * either the wrapper or the open's error number.
 */
#include "platform/card_port.h"

#include "lk8800sim/dev_port.h"

#include <QFile>

namespace platform {

namespace {

class tDevPortCard final : public tCardPort {
public:
    explicit tDevPortCard(std::unique_ptr<lk8800::DevPort> device) : fDevice(std::move(device)) {}

    int32_t Read(uint16_t port) override { return fDevice->Read(port); }
    int32_t Write(uint16_t port, uint8_t value) override { return fDevice->Write(port, value); }

private:
    std::unique_ptr<lk8800::DevPort> fDevice;
};

} // namespace

tDevPortOpening OpenDevPort(const QString& path)
{
    // QFile::encodeName spells the path as the file system takes it.
    lk8800::DevPort::Opened opened = lk8800::DevPort::Open(QFile::encodeName(path).constData());
    if (!opened.port)
        return {nullptr, opened.error};
    return {std::make_unique<tDevPortCard>(std::move(opened.port)), 0};
}

} // namespace platform
