// Replies of the network card, whole or broken, through the readers the
// command queue judges them with. No input may crash them, and what they
// return keeps its promises: a poll reply's kind follows from its bytes, a
// record has the size its data makes, only a status of 91 bytes tells.

#include "fuzz_promise.h"

#include "engine/card_frames.h"

#include <algorithm>
#include <cstdint>

// First byte: bit 0 a length byte came, bit 1 the terminal is compressed,
// bits 2 to 5 the line. Second byte: the length byte. Then the reply's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool answered = (data[0] & 1) != 0;
    const bool compressed = (data[0] & 2) != 0;
    const int line = (data[0] >> 2) & 0x0F;
    const int length = answered ? data[1] : -1;
    const QByteArray reply(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    using Kind = card_frames::tPollReply::Kind;
    const card_frames::tPollReply poll = card_frames::ReadPoll(length, reply);
    Require((poll.kind == Kind::Unanswered) == !answered, __LINE__);
    Require((poll.kind == Kind::Cut) == (answered && reply.size() < length), __LINE__);
    if (poll.kind == Kind::Clocking) {
        Require(poll.data == reply.mid(4) && !poll.data.isEmpty(), __LINE__);
        Require(poll.line >= 0 && poll.line < 16 && poll.address >= 0 && poll.address < 16, __LINE__);
    }

    const QByteArray record = card_frames::Record(reply, line, compressed);
    if (reply.isEmpty())
        Require(record.isEmpty(), __LINE__);
    else if (compressed)
        Require(record.size() == 2 * reply.size(), __LINE__);
    else
        Require(record.size() == std::max<qsizetype>(2, reply.size()), __LINE__);

    const auto answering = card_frames::ReadStatus(reply);
    Require(answering.has_value() == (reply.size() == 91), __LINE__);
    return 0;
}
