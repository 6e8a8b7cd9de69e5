// The Vanta family's line protocol from both ends: the libraries' line
// reader and frame decoder (a frame read is written back to the same frame),
// and a simulated device answering whatever arrives on its connection.
#include "sim_device.h"
#include "wire.h"

#include <cstdint>
#include <cstdlib>

namespace {

// A fresh device for every input, so a finding replays alone.
tDeviceSetup deviceSetup()
{
    tDeviceSetup setup;
    setup.name = QStringLiteral("fuzz");
    setup.kind = tDeviceKind::Remote;
    setup.heads = {2, 3};
    setup.offline = {3};
    setup.clockings = {{1, 3}, {2, 2}};
    setup.heldFiles = {{2, "held.bin", 5000}};
    setup.faults.refusedFiles.insert("bad.bin", 44);
    setup.faults.dropAtRecord = 2;
    return setup;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    vanta::LineSplitter lines;
    lines.Append(bytes);
    while (const std::optional<QByteArray> line = lines.Next()) {
        if (line->size() > vanta::kMaxLine)
            std::abort();
        vanta::ClassifyModemLine(*line);
        const std::optional<vanta::Frame> frame = vanta::DecodeFrame(*line);
        if (!frame)
            continue;
        const QByteArray again = vanta::EncodeFrame(*frame);
        const std::optional<vanta::Frame> reread = vanta::DecodeFrame(again.chopped(2));
        if (!reread || reread->seq != frame->seq || reread->terminal != frame->terminal || reread->verb != frame->verb
            || reread->fields != frame->fields)
            std::abort();
    }
    static tSimReport report{QString()};
    int badge = 0;
    tSimDevice device(deviceSetup(), report, badge);
    tSimSession session(device);
    session.Feed(bytes);
    return 0;
}
