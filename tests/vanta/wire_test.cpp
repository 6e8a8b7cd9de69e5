/*
 * Checks the vanta line codec. A frame must survive encoding and decoding unchanged, and a line
 * that is not a good frame must be refused with its fault. A byte stream must be cut into lines,
 * with modem words kept apart and overlong lines dropped and counted.
 */
#include "wire.h"

#include <gtest/gtest.h>

using vanta::Frame;

TEST(Wire, AnyFieldCrossesTheLineUnchanged)
{
    // Each field must come back byte for byte: an empty one, embedded line ends, a NUL and a 0xff
    // byte, text shaped like a frame, and a non-ASCII character.
    const QList<QByteArray> fields{{}, " ", "~", "%", "a b\r\nc", QByteArray("\0\xff", 2), "VT 1 1 OK *0000", "é"};
    const QByteArray line = vanta::EncodeFrame({999999, 32, "CLOCK", fields});
    EXPECT_TRUE(line.endsWith("\r\n"));
    EXPECT_FALSE(line.chopped(2).contains('\r') || line.chopped(2).contains('\n'));
    const std::optional<Frame> frame = vanta::DecodeFrame(line.chopped(2));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->seq, 999999);
    EXPECT_EQ(frame->terminal, 32);
    EXPECT_EQ(frame->verb, "CLOCK");
    EXPECT_EQ(frame->fields, fields);
}

TEST(Wire, LinesThatAreNoFrames)
{
    const QByteArray good = vanta::EncodeFrame({7, 1, "NEXT", {}}).chopped(2);
    QByteArray damaged = good;
    damaged[5] = '8';
    struct Case {
        QByteArray line;
        vanta::LineFault fault;
    };
    for (const Case& c : {Case{"NO CARRIER", vanta::LineFault::NotAFrame}, Case{damaged, vanta::LineFault::BadCheck},
                          Case{good.chopped(1), vanta::LineFault::Malformed}}) {
        vanta::LineFault fault = vanta::LineFault::None;
        EXPECT_FALSE(vanta::DecodeFrame(c.line, &fault)) << c.line.toStdString();
        EXPECT_EQ(fault, c.fault) << c.line.toStdString();
    }
    // Sequence 999999 round-trips in the test above, while 1000000 is refused.
    EXPECT_FALSE(vanta::DecodeFrame(vanta::EncodeFrame({1, 1, "NEXT", {}}).replace("VT 1 ", "VT 1000000 ").chopped(2)));
    EXPECT_FALSE(vanta::DecodeData("a$b"));
}

TEST(Wire, AModemWordBreaksAFrameOffAndAnOverlongLineIsDropped)
{
    vanta::LineSplitter lines;
    const QByteArray frame = vanta::EncodeFrame({1, 1, "NEXT", {}});
    lines.Append(frame.left(10) + "\r\nNO CARRIER\r\n" + frame);
    EXPECT_EQ(lines.Next(), frame.left(10));
    EXPECT_EQ(vanta::ClassifyModemLine(lines.Next().value()), vanta::ModemWord::NoCarrier);
    EXPECT_EQ(lines.Next(), frame.chopped(2));

    // The unterminated run over kMaxLine and the 100 bytes up to the next CRLF are thrown away and
    // counted as one overflow, and a lone CR still ends "OK".
    lines.Append(QByteArray(vanta::kMaxLine + 1, 'x'));
    lines.Append(QByteArray(100, 'x') + "\r\nOK\r");
    EXPECT_EQ(lines.Next(), "OK");
    EXPECT_EQ(lines.TakeOverflows(), 1);
    EXPECT_FALSE(lines.Next());
}
