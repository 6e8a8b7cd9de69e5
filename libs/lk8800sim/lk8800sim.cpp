// The simulated card's entries of the card-port interface.
#include "card.h"
#include "quorvin/card_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

// The opaque handle given to C callers owns the card, so deleting the handle destroys the card.
struct QuorvinCardPort {
    std::unique_ptr<lk8800sim::Card> card;
};

namespace {

// Copies text into a caller's buffer of size bytes, cut to fit, always
// NUL-terminated; returns the text's full length.
uint32_t PutText(const QByteArray& text, char* buffer, uint32_t size)
{
    if (buffer && size > 0) {
        // One byte is kept for the NUL. A 10-byte text put into a 4-byte buffer copies 3 bytes and
        // still returns 10.
        const std::size_t n = std::min<std::size_t>(std::size_t(text.size()), size - 1);
        std::memcpy(buffer, text.constData(), n);
        buffer[n] = '\0';
    }
    // The full length is returned even with a null buffer, so a caller can learn the size first
    // and then ask again with a buffer large enough.
    return uint32_t(text.size());
}

} // namespace

#define LK8800SIM_EXPORT __attribute__((visibility("default")))

extern "C" {

LK8800SIM_EXPORT QuorvinCardPort* QuorvinCardOpen(const char* setup, char* error, uint32_t errorSize)
{
    QString reason;
    // A null setup pointer is read as empty text.
    auto card = lk8800sim::Card::Open(QByteArray(setup ? setup : ""), reason);
    if (!card) {
        PutText(reason.toLocal8Bit(), error, errorSize);
        return nullptr;
    }
    // On success the caller's error buffer holds an empty string.
    PutText({}, error, errorSize);
    return new QuorvinCardPort{std::move(card)};
}

LK8800SIM_EXPORT void QuorvinCardClose(QuorvinCardPort* card)
{
    delete card;
}

LK8800SIM_EXPORT int32_t QuorvinCardRead(QuorvinCardPort* card, uint16_t port)
{
    // A null handle answers -EINVAL instead of reaching the card.
    return card ? card->card->Read(port) : -EINVAL;
}

LK8800SIM_EXPORT int32_t QuorvinCardWrite(QuorvinCardPort* card, uint16_t port, uint8_t value)
{
    return card ? card->card->Write(port, value) : -EINVAL;
}

LK8800SIM_EXPORT int32_t QuorvinCardSimConfigure(QuorvinCardPort* card, const char* setup, char* error,
                                                 uint32_t errorSize)
{
    // The reason is preset so that a null handle reports "no card".
    QString reason = QStringLiteral("no card");
    if (card && card->card->Configure(QByteArray(setup ? setup : ""), reason)) {
        PutText({}, error, errorSize);
        return 0;
    }
    PutText(reason.toLocal8Bit(), error, errorSize);
    return -1;
}

LK8800SIM_EXPORT void QuorvinCardSimAdvance(QuorvinCardPort* card, uint32_t ms)
{
    if (card)
        card->card->Advance(ms);
}

LK8800SIM_EXPORT uint32_t QuorvinCardSimReport(QuorvinCardPort* card, char* buffer, uint32_t size)
{
    // A null handle yields an empty report: the buffer gets an empty string and the return is 0.
    return PutText(card ? card->card->Report() : QByteArray(), buffer, size);
}

} // extern "C"
