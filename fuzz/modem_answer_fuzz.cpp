// What a modem sends, cut into pieces at random, is judged after each piece
// as the modem line does while it waits for an answer. No input may crash the
// judgement, and its promises hold: OK anywhere wins, a connection is taken
// only with its line ended, and the logged form holds no control character.

#include "fuzz_promise.h"

#include "remote/modem_answer.h"

#include <algorithm>
#include <cstdint>

// Chunks: a length byte and that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray received;
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        received += QByteArray(reinterpret_cast<const char*>(data + at + 1), static_cast<qsizetype>(length));
        at += 1 + length;
        const tModemAnswer answer = ClassifyModemAnswer(received);
        Require(!received.contains("OK") || answer == tModemAnswer::Ok, __LINE__);
        Require(answer != tModemAnswer::Connect || received.contains('\r'), __LINE__);
        const QByteArray printable = PrintableAnswer(received);
        Require(printable.size() <= received.size(), __LINE__);
        for (char c : printable)
            Require(static_cast<uint8_t>(c) >= 32, __LINE__);
    }
    return 0;
}
