// Any setup text opens a simulated card or is refused with a reason; any
// bytes on its ports and any steps of its time leave it answering, with a
// report that reads as a JSON object.
//
// Input: the setup text up to the first NUL byte, then pairs of bytes: what
// to do (write the data port, read the status port, read the data port, move
// the card's time) and its value.

#include "quorvin/card_port.h"

#include <QByteArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const std::string setup(reinterpret_cast<const char*>(data), nul ? std::size_t(nul - data) : size);
    // The fuzzer writes no files and reads none.
    if (setup.starts_with('@') || setup.find("report=") != std::string::npos)
        return 0;

    char error[QUORVIN_CARD_ERROR_SIZE];
    QuorvinCardPort* card = QuorvinCardOpen(setup.c_str(), error, sizeof error);
    if (!card) {
        if (error[0] == '\0')
            std::abort();
        return 0;
    }
    const uint16_t dataPort = QUORVIN_CARD_DATA_PORT(0);
    for (std::size_t i = nul ? std::size_t(nul - data) + 1 : size; i + 1 < size; i += 2) {
        const uint8_t value = data[i + 1];
        switch (data[i] % 4) {
        case 0:
            QuorvinCardWrite(card, dataPort, value);
            break;
        case 1:
            QuorvinCardRead(card, dataPort + 1);
            break;
        case 2:
            QuorvinCardRead(card, dataPort);
            break;
        default:
            QuorvinCardSimAdvance(card, value * 1000u);
            break;
        }
    }
    QByteArray report(int(QuorvinCardSimReport(card, nullptr, 0)) + 1, '\0');
    QuorvinCardSimReport(card, report.data(), uint32_t(report.size()));
    if (!QJsonDocument::fromJson(report.chopped(1)).isObject())
        std::abort();
    QuorvinCardClose(card);
    return 0;
}
