#pragma once

#include "model/element.h"

#include <QByteArray>

class TTask;

// Cuts a terminal's replies out of a line's byte stream, whatever carries it
// (serial port, socket or modem call). A frame ends at the first of the end
// letters "e".."z" the exchange waits for; a short reply of at most five
// characters ending in CR is a code: the digit before the CR, or -1 for a lone
// CR. A stream that never ends a reply is cut at kMaxReply bytes and handed
// over as a frame, which the protocol then judges bad.
class tReplyAssembler {
public:
    // A line whose carrier also speaks in short CR-ended lines (a modem's
    // result codes) cuts no codes: only an end letter ends a reply.
    enum class Codes { Cut, Kept };
    // Far above the longest frame a terminal sends (a poll of many records).
    static constexpr qsizetype kMaxReply = 16384;

    struct Piece {
        enum class Kind { None, Frame, Code };
        Kind kind = Kind::None;
        QByteArray bytes;       // the frame, or the code's characters with their CR
        int code = -1;
        bool codeHasText = false;  // something came before the CR
    };

    // A new exchange: forget what came before and wait for these end letters.
    void Expect(const tCharSet& endSet);
    void SetCodes(Codes codes) { fCodes = codes; }
    void Clear() { fBuffer.clear(); }
    const QByteArray& Pending() const { return fBuffer; }
    // Streams cut because they ran past kMaxReply without an end.
    int Overflows() const { return fOverflows; }

    // Adds received bytes; returns the reply they complete, if any. Only the
    // new bytes are looked at.
    Piece Feed(const QByteArray& bytes);
    // Hands a completed reply to the line's task.
    static void Deliver(const Piece& piece, TTask& task);

private:
    QByteArray fBuffer;
    tCharSet fEndSet;
    Codes fCodes = Codes::Cut;
    int fOverflows = 0;
};
