/*
 * Builds and parses the command channel's length-prefixed frames, and turns copy-data text into
 * lines and back. Each encoder hands its fields to frame, which writes the byte count, the type,
 * the fields and an optional tail. tFrameReader collects bytes through Append and hands out whole
 * frames from Next, with fStart marking the first unread frame in fBuffer. Once fail records an
 * error, the buffer is dropped and both calls do nothing more. A list passed through JoinLines and
 * then SplitLines comes back unchanged when no line holds CR or LF.
 */
#include "app/channel_wire.h"

#include <QtEndian>

namespace channel_wire {
namespace {

constexpr qsizetype kWordBytes = 4;

// The count covers the type and the fields.
constexpr uint32_t kControlCount = 3 * kWordBytes;
// The type, handle, kind and length words, 16 bytes, come before the copied data.
constexpr uint32_t kCopyDataHeadCount = 4 * kWordBytes;
constexpr uint32_t kUserMessageCount = 4 * kWordBytes;
constexpr uint32_t kAnswerCount = 2 * kWordBytes;

void appendWord(QByteArray& out, uint32_t value)
{
    char bytes[kWordBytes];
    qToLittleEndian(value, bytes);
    out.append(bytes, kWordBytes);
}

uint32_t wordAt(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<uint32_t>(bytes.constData() + at);
}

QByteArray frame(tFrameType type, std::initializer_list<uint32_t> fields, const QByteArray& tail = {})
{
    QByteArray out;
    // The count leaves out the count word itself: a Control frame with two fields has count 4 * (1
    // + 2) = 12, which equals kControlCount, and 16 bytes are written.
    const qsizetype count = kWordBytes * (1 + static_cast<qsizetype>(fields.size())) + tail.size();
    out.reserve(kWordBytes + count);
    appendWord(out, static_cast<uint32_t>(count));
    appendWord(out, static_cast<uint32_t>(type));
    for (uint32_t field : fields)
        appendWord(out, field);
    out.append(tail);
    return out;
}

} // namespace

QByteArray EncodeControl(tControl parameter, uint32_t handle)
{
    return frame(tFrameType::Control, {static_cast<uint32_t>(parameter), handle});
}

QByteArray EncodeCopyData(uint32_t handle, tDataKind kind, const QByteArray& bytes)
{
    // The length word repeats the data size, so a reader can find the data even inside a count
    // that is larger.
    return frame(tFrameType::CopyData, {handle, static_cast<uint32_t>(kind), static_cast<uint32_t>(bytes.size())},
                 bytes);
}

QByteArray EncodeUserMessage(uint32_t number, int32_t first, int32_t second)
{
    return frame(tFrameType::UserMessage,
                 {number, static_cast<uint32_t>(first), static_cast<uint32_t>(second)});
}

QByteArray EncodeAnswer(uint32_t value)
{
    return frame(tFrameType::Answer, {value});
}

void tFrameReader::Append(const QByteArray& bytes)
{
    // A broken stream takes no more input; only closing the connection ends it.
    if (fError != tFrameError::None)
        return;
    // What was read goes, so that a client that never pauses between frames
    // does not grow the buffer.
    fBuffer.remove(0, fStart);
    fStart = 0;
    fBuffer.append(bytes);
}

void tFrameReader::fail(tFrameError error, uint32_t value)
{
    fError = error;
    fErrorValue = value;
    // Clearing the buffer also makes HasPartialFrame false after a failure.
    fBuffer.clear();
    fStart = 0;
}

std::optional<tFrame> tFrameReader::Next()
{
    // Fewer than four unread bytes means the count word itself is not complete yet.
    if (fError != tFrameError::None || fBuffer.size() - fStart < kWordBytes)
        return std::nullopt;
    const uint32_t count = wordAt(fBuffer, fStart);
    // Judged on the count alone, so that an oversized frame is never buffered.
    if (count > kMaxFrameBytes) {
        fail(tFrameError::TooLong, count);
        return std::nullopt;
    }
    // A count below four cannot even hold the type word.
    if (count < kWordBytes) {
        fail(tFrameError::TooShort, count);
        return std::nullopt;
    }
    // Waits for the count word plus count bytes: a count of 12 needs 16 bytes past fStart.
    if (fBuffer.size() - fStart < kWordBytes + static_cast<qsizetype>(count))
        return std::nullopt;

    const qsizetype body = fStart + kWordBytes;
    const uint32_t type = wordAt(fBuffer, body);
    // field(0) is the word right after the type, at body + 4.
    auto field = [&](int index) { return wordAt(fBuffer, body + kWordBytes * (1 + index)); };
    // Checks that the count covers the type's fixed fields; if not, the stream fails with the type
    // as the logged value.
    auto needs = [&](uint32_t least) {
        if (count >= least)
            return true;
        fail(tFrameError::TooShort, type);
        return false;
    };

    std::optional<tFrame> result;
    switch (static_cast<tFrameType>(type)) {
    case tFrameType::Control:
        if (needs(kControlCount))
            result = tControlFrame{field(0), field(1)};
        break;
    case tFrameType::CopyData:
        if (needs(kCopyDataHeadCount)) {
            const uint32_t length = field(2);
            // The subtraction cannot wrap, since needs has already required at least 16. With
            // count 20, four data bytes remain, so a length of 5 fails. Any bytes beyond the
            // length are skipped together with the frame.
            if (length > count - kCopyDataHeadCount)
                fail(tFrameError::TooShort, type);
            else
                result = tCopyDataFrame{field(0), field(1),
                                        fBuffer.mid(body + kCopyDataHeadCount, static_cast<qsizetype>(length))};
        }
        break;
    case tFrameType::UserMessage:
        if (needs(kUserMessageCount))
            result = tUserMessageFrame{field(0), static_cast<int32_t>(field(1)), static_cast<int32_t>(field(2))};
        break;
    case tFrameType::Answer:
        if (needs(kAnswerCount))
            result = tAnswerFrame{field(0)};
        break;
    default:
        fail(tFrameError::UnknownType, type);
        break;
    }
    // fStart moves on only after a frame is decoded, so an incomplete frame is read again from its
    // start next time.
    if (result)
        fStart += kWordBytes + static_cast<qsizetype>(count);
    return result;
}

QStringList SplitLines(const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        // CR followed by LF counts as a single break: "a\r\nb" gives "a" and "b", while "a\n\nb"
        // gives "a", "" and "b".
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Text after the last break becomes a final line; a trailing break adds no empty line.
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

QByteArray JoinLines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines)
        out += line.toUtf8() + "\r\n";
    return out;
}

} // namespace channel_wire
