// A line's byte stream, cut into pieces at random, goes through the reply
// assembler and every reply through the frame readers the protocol uses. No
// input may crash them, and what they return keeps its promises: a buffer
// never past its cap, a frame that passes the check has its shape, rows and
// expanded payloads of bounded size.

#include "fuzz_promise.h"

#include "engine/protocol_frames.h"
#include "engine/reply_assembler.h"

#include <cstdint>

namespace {

void Judge(const QByteArray& raw)
{
    const QByteArray reply = frames::ExtractReply(raw);
    Require(reply.size() <= raw.size(), __LINE__);
    if (frames::CheckFrame(reply) == frames::tFrameFault::None) {
        Require(reply.size() >= 8 && reply.front() == 'v' && reply.back() == 'y', __LINE__);
        const QByteArray payload = reply.mid(4, reply.size() - 7);
        Require(frames::ExpandCompressed(payload).size() == payload.size() * 2, __LINE__);
    }
    frames::IsOpenFrame(reply);
    QByteArray row;
    frames::ParseFileRow(raw, row);
    frames::ParseDbRow(raw, row);
    Require(row.size() <= 2 + 255, __LINE__);
}

} // namespace

// First byte: the end letters the exchange waits for ("e" + bit). Then chunks,
// each a length byte and that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    tCharSet endSet;
    for (int bit = 0; bit < 8; ++bit) {
        if (data[0] & (1u << bit))
            endSet.set(static_cast<size_t>('e' + bit * 3));
    }
    tReplyAssembler assembler;
    assembler.Expect(endSet);
    size_t at = 1;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const QByteArray chunk(reinterpret_cast<const char*>(data + at + 1), static_cast<qsizetype>(length));
        at += 1 + length;
        const tReplyAssembler::Piece piece = assembler.Feed(chunk);
        Require(assembler.Pending().size() < tReplyAssembler::kMaxReply, __LINE__);
        if (piece.kind == tReplyAssembler::Piece::Kind::Frame)
            Judge(piece.bytes);
        else if (piece.kind == tReplyAssembler::Piece::Kind::Code)
            Require(piece.bytes.size() <= 5 && piece.bytes.contains('\r'), __LINE__);
    }
    Judge(assembler.Pending());
    return 0;
}
