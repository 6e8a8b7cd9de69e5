// What other programs write on the command channel's socket, cut into pieces
// at random, goes through the frame reader, and every copy-data frame's text
// through the line splitter. No input may crash them, and what they return
// keeps its promises: no frame over the limit, a broken stream stays broken,
// a frame written again reads back the same, lines hold no line break.

#include "fuzz_promise.h"

#include "app/channel_wire.h"

#include <cstdint>

using namespace channel_wire;

namespace {

QByteArray Encoded(const tFrame& frame)
{
    if (const auto* control = std::get_if<tControlFrame>(&frame))
        return EncodeControl(static_cast<tControl>(control->parameter), control->handle);
    if (const auto* data = std::get_if<tCopyDataFrame>(&frame))
        return EncodeCopyData(data->handle, static_cast<tDataKind>(data->kind), data->bytes);
    if (const auto* message = std::get_if<tUserMessageFrame>(&frame))
        return EncodeUserMessage(message->number, message->first, message->second);
    return EncodeAnswer(std::get<tAnswerFrame>(frame).value);
}

void Judge(const tFrame& frame)
{
    const QByteArray again = Encoded(frame);
    Require(again.size() <= qsizetype(4 + kMaxFrameBytes), __LINE__);
    tFrameReader reader;
    reader.Append(again);
    const std::optional<tFrame> read = reader.Next();
    Require(read && Encoded(*read) == again, __LINE__);

    const auto* data = std::get_if<tCopyDataFrame>(&frame);
    if (!data)
        return;
    const QStringList lines = SplitLines(data->bytes);
    for (const QString& line : lines)
        Require(!line.contains(u'\r') && !line.contains(u'\n'), __LINE__);
    Require(SplitLines(JoinLines(lines)) == lines, __LINE__);
}

} // namespace

// First byte: the size of the pieces the bytes arrive in (1 to 256).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = size_t(data[0]) + 1;
    tFrameReader reader;
    for (size_t at = 1; at < size; at += piece) {
        const size_t length = std::min(piece, size - at);
        reader.Append(QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(length)));
        while (std::optional<tFrame> frame = reader.Next()) {
            Require(reader.Error() == tFrameError::None, __LINE__);
            Judge(*frame);
        }
        if (reader.Error() != tFrameError::None) {
            reader.Append(EncodeAnswer(1));
            Require(!reader.Next() && !reader.HasPartialFrame(), __LINE__);
        }
    }
    return 0;
}
