#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// The line protocol between the Vanta family's libraries and their terminals,
// the same over TCP and over a dial-up call. Every frame is one line of
// printable ASCII:
//
//   VT <seq> <terminal> <VERB> [<field> ...] *<crc>CR LF
//
// seq pairs an answer with its request, terminal is the driver address
// (1 the master or remote, 2..32 a head), each field is percent-encoded ("~"
// for an empty one) and crc is the CRC-16 (ISO 3309) of every byte before
// " *", in four upper-case hex digits. A line holds no CR or LF, so modem
// answers such as "NO CARRIER" read apart from frames on the same stream.
namespace vanta {

// Longest line either side accepts, line end included.
constexpr qsizetype kMaxLine = 8192;
// Bytes of file data per DATA frame.
constexpr qsizetype kFileBlock = 3072;
constexpr int kMaxSeq = 999999;
constexpr int kMaxAddress = 32;
constexpr qsizetype kMaxFields = 8;

// Codes of a terminal's ERR answer: the communication library's own numbers,
// so it passes them on unchanged.
namespace code {
constexpr int kBusy = 2;
constexpr int kParam = 5;
constexpr int kIllegal = 6;
constexpr int kNoAnswer = 7;
constexpr int kProtocol = 8;
constexpr int kInvFile = 9;
constexpr int kData = 12;
} // namespace code

struct Frame {
    int seq = 0;
    int terminal = 1;
    QByteArray verb;
    QList<QByteArray> fields;

    QByteArray Field(qsizetype index) const { return index < fields.size() ? fields[index] : QByteArray(); }
};

// The frame as a line, CR LF included.
QByteArray EncodeFrame(const Frame& frame);

enum class LineFault { None, NotAFrame, BadCheck, Malformed };

// The frame of one line (without its line end); fault says why not.
std::optional<Frame> DecodeFrame(QByteArrayView line, LineFault* fault = nullptr);

// File data travels as unpadded base64url, which needs no escaping.
QByteArray EncodeData(QByteArrayView bytes);
std::optional<QByteArray> DecodeData(QByteArrayView text);

// Cuts a byte stream into lines at CR or LF; empty lines are dropped. A line
// longer than kMaxLine is dropped whole and counted.
class LineSplitter {
public:
    void Append(QByteArrayView bytes);
    std::optional<QByteArray> Next();
    // Lines dropped for their length since the last call.
    int TakeOverflows();

private:
    QByteArray fPending;
    qsizetype fScanned = 0;
    bool fSkipping = false;
    int fOverflows = 0;
};

// What a Hayes modem said in one line, verbose or numeric.
enum class ModemWord { None, Ok, Connect, Ring, NoCarrier, Error, NoDialTone, Busy, NoAnswer };
ModemWord ClassifyModemLine(QByteArrayView line);

} // namespace vanta
