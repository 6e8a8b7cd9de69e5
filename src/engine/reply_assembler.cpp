/*
 * Splits a line's incoming bytes into replies for the line's task. Expect begins each exchange by
 * dropping any buffered bytes and storing the end letters to wait for. Feed appends new bytes up
 * to kMaxReply and returns a Frame at the first awaited end letter, a Frame at the size cap, or a
 * Code for a short CR-ended reply. Deliver then routes that piece to the task.
 */
#include "engine/reply_assembler.h"

#include "engine/task.h"

#include <utility>

namespace {

constexpr uint8_t kFirstEndLetter = 'e';
constexpr uint8_t kLastEndLetter = 'z';
// Longest reply that can still be a code such as "3" CR.
constexpr qsizetype kMaxCodeLength = 5;

} // namespace

void tReplyAssembler::Expect(const tCharSet& endSet)
{
    fBuffer.clear();
    fEndSet = endSet;
}

tReplyAssembler::Piece tReplyAssembler::Feed(const QByteArray& bytes)
{
    Piece piece;
    const qsizetype room = kMaxReply - fBuffer.size();
    // Bytes past the cap are dropped, so the buffer never exceeds kMaxReply: with 16380 bytes
    // buffered and 10 arriving, only 4 are kept.
    const QByteArray taken = bytes.size() > room ? bytes.first(room) : bytes;
    fBuffer += taken;
    for (char c : taken) {
        const auto letter = static_cast<uint8_t>(c);
        if (letter >= kFirstEndLetter && letter <= kLastEndLetter && fEndSet.test(letter)) {
            piece.kind = Piece::Kind::Frame;
            // The frame holds every byte taken in this call, including any after the end letter,
            // so nothing carries over into the next reply.
            piece.bytes = std::exchange(fBuffer, QByteArray());
            return piece;
        }
    }
    if (fBuffer.size() >= kMaxReply) {
        // What follows the cut belongs to no reply the protocol could use.
        ++fOverflows;
        piece.kind = Piece::Kind::Frame;
        piece.bytes = std::exchange(fBuffer, QByteArray());
        return piece;
    }
    const qsizetype cr = fCodes == Codes::Cut && fBuffer.size() <= kMaxCodeLength ? fBuffer.indexOf('\r') : -1;
    if (cr >= 0) {
        piece.kind = Piece::Kind::Code;
        piece.codeHasText = cr > 0;
        piece.code = cr == 0 ? -1 : static_cast<uint8_t>(fBuffer.at(cr - 1)) - '0';
        piece.bytes = std::exchange(fBuffer, QByteArray());
    }
    return piece;
}

void tReplyAssembler::Deliver(const Piece& piece, TTask& task)
{
    if (piece.kind == Piece::Kind::Frame)
        task.FrameArrived(piece.bytes);
    else if (piece.kind == Piece::Kind::Code)
        task.CodeArrived(piece.code);
}
