/*
 * Encodes and decodes the single-line frames exchanged with terminals: the magic prefix, a
 * sequence number, a terminal address, a verb and fields, then " *" and a four-digit hex checksum,
 * ended by CR LF. Fields are percent-encoded so none contains a space, and an empty field is
 * written as a lone '~'. DecodeFrame checks shape, checksum and each token, and reports the kind
 * of fault when asked. Binary data travels as unpadded base64url, LineSplitter cuts a byte stream
 * into bounded lines, and ClassifyModemLine recognises modem result lines.
 */
#include "wire.h"

#include <QtGlobal>

#include <cctype>
#include <utility>

namespace vanta {
namespace {

constexpr char kMagic[] = "VT";
constexpr char kEmptyField = '~';

QByteArray checkText(QByteArrayView body)
{
    // A CRC-16 (ISO 3309) over the body, as uppercase hex padded to four digits, so a checksum of
    // 0x1A is written "001A".
    return QByteArray::number(qChecksum(body, Qt::ChecksumIso3309), 16).toUpper().rightJustified(4, '0');
}

bool readNumber(QByteArrayView text, int max, int& value)
{
    // At most six digits and no sign, so the value fits in int before max is checked.
    if (text.isEmpty() || text.size() > 6)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= max;
}

bool isVerb(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 10)
        return false;
    for (const char c : text) {
        if (c < 'A' || c > 'Z')
            return false;
    }
    return true;
}

std::optional<QByteArray> decodeField(QByteArrayView token)
{
    if (token.size() == 1 && token[0] == kEmptyField)
        return QByteArray();
    for (qsizetype i = 0; i < token.size(); ++i) {
        const char c = token[i];
        // Only printable ASCII other than space and '~' may appear; a literal '~' must arrive as a
        // percent escape.
        if (c <= ' ' || c > '~' || c == kEmptyField)
            return std::nullopt;
        // Each '%' needs two hex digits after it.
        if (c == '%' && (i + 2 >= token.size() || !isxdigit(static_cast<unsigned char>(token[i + 1]))
                         || !isxdigit(static_cast<unsigned char>(token[i + 2]))))
            return std::nullopt;
    }
    return QByteArray::fromPercentEncoding(token.toByteArray());
}

} // namespace

QByteArray EncodeFrame(const Frame& frame)
{
    QByteArray line = kMagic;
    line += ' ' + QByteArray::number(frame.seq) + ' ' + QByteArray::number(frame.terminal) + ' ' + frame.verb;
    for (const QByteArray& field : frame.fields) {
        line += ' ';
        // '~' is forced into the escapes so a field holding just "~" cannot read back as empty; "a
        // b~" becomes "a%20b%7E".
        line += field.isEmpty() ? QByteArray(1, kEmptyField) : field.toPercentEncoding({}, QByteArray(1, kEmptyField));
    }
    // The checksum covers everything before " *", magic included.
    line += " *" + checkText(line) + "\r\n";
    return line;
}

std::optional<Frame> DecodeFrame(QByteArrayView line, LineFault* fault)
{
    const auto fail = [fault](LineFault why) {
        if (fault)
            *fault = why;
        return std::nullopt;
    };
    if (fault)
        *fault = LineFault::None;
    if (!line.startsWith(QByteArrayView(kMagic, 2)) || line.size() < 3 || line[2] != ' ')
        return fail(LineFault::NotAFrame);
    const qsizetype star = line.lastIndexOf(QByteArrayView(" *"));
    // The line must come without its CR LF: exactly " *" and four characters must end it.
    if (star < 0 || line.size() - star != 6)
        return fail(LineFault::Malformed);
    const QByteArrayView body = line.first(star);
    if (line.sliced(star + 2) != checkText(body))
        return fail(LineFault::BadCheck);
    const QList<QByteArrayView> tokens = [&body] {
        QList<QByteArrayView> parts;
        qsizetype start = 0;
        // Splits on every space; the tokens are magic, sequence, terminal, verb and up to
        // kMaxFields fields.
        for (qsizetype i = 0; i <= body.size(); ++i) {
            if (i == body.size() || body[i] == ' ') {
                parts.append(body.sliced(start, i - start));
                start = i + 1;
            }
        }
        return parts;
    }();
    Frame frame;
    if (tokens.size() < 4 || tokens.size() > 4 + kMaxFields || !readNumber(tokens[1], kMaxSeq, frame.seq)
        || !readNumber(tokens[2], kMaxAddress, frame.terminal) || !isVerb(tokens[3]))
        return fail(LineFault::Malformed);
    frame.verb = tokens[3].toByteArray();
    for (qsizetype i = 4; i < tokens.size(); ++i) {
        std::optional<QByteArray> field = decodeField(tokens[i]);
        if (!field)
            return fail(LineFault::Malformed);
        frame.fields.append(*field);
    }
    return frame;
}

QByteArray EncodeData(QByteArrayView bytes)
{
    return bytes.toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> DecodeData(QByteArrayView text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toByteArray(),
                                                  QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

void LineSplitter::Append(QByteArrayView bytes)
{
    fPending.append(bytes);
}

std::optional<QByteArray> LineSplitter::Next()
{
    for (;;) {
        qsizetype end = -1;
        // Scanning resumes at fScanned, so bytes already searched are not searched again when more
        // arrive.
        for (qsizetype i = fScanned; i < fPending.size(); ++i) {
            if (fPending[i] == '\r' || fPending[i] == '\n') {
                end = i;
                break;
            }
        }
        if (end < 0) {
            fScanned = fPending.size();
            // A line that outgrows kMaxLine before its end arrives is dropped and counted once;
            // fSkipping then discards its tail up to the next CR or LF.
            if (fPending.size() > kMaxLine) {
                // The rest of an over-long line is dropped up to its end.
                if (!fSkipping)
                    ++fOverflows;
                fSkipping = true;
                fPending.clear();
                fScanned = 0;
            }
            return std::nullopt;
        }
        QByteArray line = fPending.left(end);
        fPending.remove(0, end + 1);
        fScanned = 0;
        const bool skipped = std::exchange(fSkipping, false);
        // CR LF ends a line and then yields an empty one, which is skipped, as is the tail of a
        // dropped line.
        if (skipped || line.isEmpty())
            continue;
        // A line that arrived whole but is too long is also dropped and counted.
        if (line.size() > kMaxLine) {
            ++fOverflows;
            continue;
        }
        return line;
    }
}

int LineSplitter::TakeOverflows()
{
    // Returns the drops since the last call and resets the count.
    return std::exchange(fOverflows, 0);
}

ModemWord ClassifyModemLine(QByteArrayView line)
{
    const QByteArray text = line.trimmed().toByteArray().toUpper();
    struct Word {
        const char* verbose;
        const char* numeric;
        ModemWord word;
    };
    static const Word kWords[] = {
        {"OK", "0", ModemWord::Ok},
        {"CONNECT", "1", ModemWord::Connect},
        {"RING", "2", ModemWord::Ring},
        {"NO CARRIER", "3", ModemWord::NoCarrier},
        {"ERROR", "4", ModemWord::Error},
        {"NO DIALTONE", "6", ModemWord::NoDialTone},
        {"NO DIAL TONE", nullptr, ModemWord::NoDialTone},
        {"BUSY", "7", ModemWord::Busy},
        {"NO ANSWER", "8", ModemWord::NoAnswer},
    };
    for (const Word& w : kWords) {
        // Both the numeric and the verbose form of each result are matched; "NO DIAL TONE" has no
        // numeric form.
        if (w.numeric && text == w.numeric)
            return w.word;
        const QByteArrayView verbose(w.verbose);
        // "CONNECT 9600" carries the speed after the word.
        if (text == verbose || (w.word == ModemWord::Connect && text.startsWith(QByteArray(w.verbose) + ' ')))
            return w.word;
    }
    return ModemWord::None;
}

} // namespace vanta
