#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>

// The command channel's frames, as other programs write and read them on the
// channel's Unix socket. Every frame is a 32-bit little-endian count of the
// bytes that follow, a 32-bit frame type and the type's 32-bit little-endian
// fields. Shared by the monitor and by quorvin-ctl.
namespace channel_wire {

// The socket in the program folder.
inline constexpr const char* kSocketName = "Quorvin.sock";

// A count above this closes the connection: no frame of the channel needs more.
inline constexpr uint32_t kMaxFrameBytes = 1u << 20;

enum class tFrameType : uint32_t { Control = 1, CopyData = 2, UserMessage = 3, Answer = 4 };
enum class tControl : uint32_t { Connect = 0, Disconnect = 1 };
// Both kinds carry lines the same way; the kind tells how the sender meant them.
enum class tDataKind : uint32_t { Text = 0, List = 1 };

// The two messages of the controller that other programs may send.
inline constexpr uint32_t kStopMessage = 1024;
inline constexpr uint32_t kSendTimeMessage = 1026;

struct tControlFrame {
    uint32_t parameter = 0;
    uint32_t handle = 0;
};
struct tCopyDataFrame {
    uint32_t handle = 0;
    uint32_t kind = 0;
    QByteArray bytes;
};
struct tUserMessageFrame {
    uint32_t number = 0;
    int32_t first = 0;
    int32_t second = 0;
};
struct tAnswerFrame {
    uint32_t value = 0;
};
using tFrame = std::variant<tControlFrame, tCopyDataFrame, tUserMessageFrame, tAnswerFrame>;

QByteArray EncodeControl(tControl parameter, uint32_t handle);
QByteArray EncodeCopyData(uint32_t handle, tDataKind kind, const QByteArray& bytes);
QByteArray EncodeUserMessage(uint32_t number, int32_t first, int32_t second);
QByteArray EncodeAnswer(uint32_t value);

// Why a stream of frames cannot be read any further.
enum class tFrameError { None, TooLong, UnknownType, TooShort };

// Cuts a byte stream into frames. A broken stream stays broken: the
// connection it came from has to be closed, since nothing tells where the
// next frame would begin.
class tFrameReader {
public:
    void Append(const QByteArray& bytes);
    // The next whole frame; nothing while the frame is incomplete or the
    // stream is broken.
    std::optional<tFrame> Next();

    tFrameError Error() const { return fError; }
    // The count or the type that broke the stream, for the log.
    uint32_t ErrorValue() const { return fErrorValue; }
    // Part of a frame has arrived and the rest has not.
    bool HasPartialFrame() const { return fError == tFrameError::None && fBuffer.size() > fStart; }

private:
    void fail(tFrameError error, uint32_t value);

    QByteArray fBuffer;
    qsizetype fStart = 0;
    tFrameError fError = tFrameError::None;
    uint32_t fErrorValue = 0;
};

// The text of a copy-data frame as lines: split at CR, LF or CR LF; a line
// break at the very end does not start another line.
QStringList SplitLines(const QByteArray& utf8);
// A list as it travels: every line followed by CR LF.
QByteArray JoinLines(const QStringList& lines);

} // namespace channel_wire
