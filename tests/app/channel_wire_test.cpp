/*
 * Tests the channel_wire codec without sockets. Each encoder's output is compared with an exact
 * little-endian word layout. tFrameReader is fed streams in pieces of different sizes. Broken
 * streams are checked for their error kind and value and for staying broken. A frame exactly at
 * the size limit must still be read. Line splitting is checked across CR, LF and CRLF, and joining
 * must round-trip.
 */
#include "app/channel_wire.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace channel_wire;

namespace {

// Appends each value as 4 little-endian bytes; for example, words({12, 1}) gives 0C 00 00 00 01 00
// 00 00.
QByteArray words(std::initializer_list<uint32_t> values)
{
    QByteArray out;
    for (uint32_t value : values) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        out.append(bytes, 4);
    }
    return out;
}

// Every frame the stream holds, fed in pieces of the given size.
std::vector<tFrame> readAll(const QByteArray& stream, qsizetype piece, tFrameReader& reader)
{
    std::vector<tFrame> frames;
    // Drains every complete frame after each Append, so a frame split across pieces appears only
    // once its last byte has arrived; the final piece may be shorter.
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        reader.Append(stream.mid(at, piece));
        while (std::optional<tFrame> frame = reader.Next())
            frames.push_back(*frame);
    }
    return frames;
}

} // namespace

TEST(ChannelWire, FramesAreLaidOutAsTheWireFormatSays)
{
    // The length word counts the bytes after itself. For Disconnect to 77: type 1, parameter 1 and
    // handle 77 make 12. For copy-data: type, handle, kind, byte count and 4 bytes make 16 + 4 =
    // 20. The -1 argument is written as 0xFFFFFFFF.
    EXPECT_EQ(EncodeControl(tControl::Disconnect, 77), words({12, 1, 1, 77}));
    EXPECT_EQ(EncodeCopyData(9, tDataKind::List, "AB\r\n"), words({20, 2, 9, 1, 4}) + "AB\r\n");
    EXPECT_EQ(EncodeUserMessage(1024, -1, 2), words({16, 3, 1024, 0xFFFFFFFF, 2}));
    EXPECT_EQ(EncodeAnswer(1), words({8, 4, 1}));
}

TEST(ChannelWire, FramesComeOutWholeHoweverTheBytesArrive)
{
    const QByteArray text = QStringLiteral("Reparto è\r\n").toUtf8();
    const QByteArray stream = EncodeControl(tControl::Connect, 5) + EncodeCopyData(5, tDataKind::Text, text)
        + EncodeCopyData(5, tDataKind::List, {}) + EncodeUserMessage(1026, 0, 0) + EncodeAnswer(1);
    // Pieces of 1 byte split every word and 7 never lines up with the 4-byte words; the whole
    // stream arrives in one Append.
    for (qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(7), stream.size()}) {
        SCOPED_TRACE(piece);
        tFrameReader reader;
        const std::vector<tFrame> frames = readAll(stream, piece, reader);
        ASSERT_EQ(frames.size(), 5u);
        EXPECT_EQ(std::get<tControlFrame>(frames[0]).handle, 5u);
        const auto& data = std::get<tCopyDataFrame>(frames[1]);
        // Kind 0 is Text, while List encodes as 1.
        EXPECT_EQ(data.kind, 0u);
        EXPECT_EQ(data.bytes, text);
        EXPECT_TRUE(std::get<tCopyDataFrame>(frames[2]).bytes.isEmpty());
        EXPECT_EQ(std::get<tUserMessageFrame>(frames[3]).number, 1026u);
        EXPECT_EQ(std::get<tAnswerFrame>(frames[4]).value, 1u);
        EXPECT_EQ(reader.Error(), tFrameError::None);
        EXPECT_FALSE(reader.HasPartialFrame());
    }
}

TEST(ChannelWire, LongerFramesThanTheirTypeNeedKeepTheirFields)
{
    tFrameReader reader;
    // An answer frame declaring 16 bytes carries two extra words; the reader keeps the value 1 and
    // skips 99 and 98 to reach the next frame.
    reader.Append(words({16, 4, 1, 99, 98}) + EncodeAnswer(0));
    EXPECT_EQ(std::get<tAnswerFrame>(*reader.Next()).value, 1u);
    EXPECT_EQ(std::get<tAnswerFrame>(*reader.Next()).value, 0u);
}

TEST(ChannelWire, AStreamThatCannotBeReadStaysBroken)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        tFrameError error;
        uint32_t value;
    };
    // ErrorValue is the declared length for TooLong and for "no type", where 2 bytes cannot hold a
    // 4-byte type; otherwise it is the frame's type. Copy-data with 20 bytes declares a 5-byte
    // body but leaves room for only 4.
    const Case cases[] = {
        // Refused on its count alone, before a byte of its body came.
        {"over the limit", words({kMaxFrameBytes + 1}), tFrameError::TooLong, kMaxFrameBytes + 1},
        {"no type", words({2}) + "xx", tFrameError::TooShort, 2},
        {"unknown type", words({4, 9}), tFrameError::UnknownType, 9},
        {"control without handle", words({8, 1, 0}), tFrameError::TooShort, 1},
        {"copy-data without length", words({12, 2, 5, 0}), tFrameError::TooShort, 2},
        {"copy-data longer than its frame", words({20, 2, 5, 0, 5}) + "abcd", tFrameError::TooShort, 2},
        {"user message short", words({12, 3, 1024, 1}), tFrameError::TooShort, 3},
        {"answer without value", words({4, 4}), tFrameError::TooShort, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tFrameReader reader;
        reader.Append(c.bytes);
        EXPECT_FALSE(reader.Next());
        EXPECT_EQ(reader.Error(), c.error);
        EXPECT_EQ(reader.ErrorValue(), c.value);
        // A valid answer appended after the error is never returned, and the broken reader reports
        // nothing pending.
        reader.Append(EncodeAnswer(1));
        EXPECT_FALSE(reader.Next()) << "nothing after a broken frame can be trusted";
        EXPECT_FALSE(reader.HasPartialFrame());
    }
}

TEST(ChannelWire, AFrameAtTheLimitIsRead)
{
    // The 16 header bytes after the length word (type, handle, kind, count) plus this payload make
    // a declared length of exactly kMaxFrameBytes.
    const QByteArray bytes(kMaxFrameBytes - 16, 'x');
    tFrameReader reader;
    // Only 100 bytes have arrived, so the reader holds a partial frame and must not yet return it.
    reader.Append(EncodeCopyData(1, tDataKind::Text, bytes).left(100));
    EXPECT_TRUE(reader.HasPartialFrame());
    reader.Append(EncodeCopyData(1, tDataKind::Text, bytes).mid(100));
    const std::optional<tFrame> frame = reader.Next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(std::get<tCopyDataFrame>(*frame).bytes.size(), bytes.size());
}

TEST(ChannelWire, LinesAreSplitAtEveryKindOfLineBreak)
{
    struct Case {
        QByteArray text;
        QStringList lines;
    };
    // CR, LF and CRLF each end one line, and a final break adds no empty line, so "\r\n" gives one
    // empty line. "\n\r" is two breaks and gives two empty lines. Empty input gives no lines at
    // all.
    const Case cases[] = {
        {"", {}},
        {"CONNECT", {"CONNECT"}},
        {"CONNECT\r\nX\r\n", {"CONNECT", "X"}},
        {"A\rB\nC\r\nD", {"A", "B", "C", "D"}},
        {"A\r\n\r\nB\n\n", {"A", "", "B", ""}},
        {"\r\n", {""}},
        {"\n\r", {"", ""}},
        {QStringLiteral("Reparto è\r\n").toUtf8(), {QStringLiteral("Reparto è")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitLines(c.text), c.lines) << c.text.toStdString();
}

TEST(ChannelWire, AListTravelsWithEveryLineEndedByCrLf)
{
    const QStringList lines{"SENDMSG", "OK", QStringLiteral("è")};
    // Every line ends with CRLF, the last one included, and SplitLines gives back the same list.
    EXPECT_EQ(JoinLines(lines), QStringLiteral("SENDMSG\r\nOK\r\nè\r\n").toUtf8());
    EXPECT_EQ(SplitLines(JoinLines(lines)), lines);
    EXPECT_TRUE(JoinLines({}).isEmpty());
}
