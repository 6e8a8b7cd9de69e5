#include "engine/reply_assembler.h"

#include "engine/task.h"

#include <utility>

namespace {

constexpr char kFirstEndLetter = 'e';
constexpr char kLastEndLetter = 'z';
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
    fBuffer += bytes;
    Piece piece;
    for (char letter = kFirstEndLetter; letter <= kLastEndLetter; ++letter) {
        if (fEndSet.test(static_cast<uint8_t>(letter)) && fBuffer.contains(letter)) {
            piece.kind = Piece::Kind::Frame;
            piece.bytes = std::exchange(fBuffer, QByteArray());
            return piece;
        }
    }
    const qsizetype cr = fBuffer.indexOf('\r');
    if (fBuffer.size() <= kMaxCodeLength && cr >= 0) {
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
