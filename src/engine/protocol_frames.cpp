/*
 * Builds and checks the frames of the network card: 'v', the content, two check characters from
 * the XOR of the content, and 'y'. Rows from files and the data library become a code byte, a
 * sub-code byte for codes 2 and 3, and their decoded text. The request frames for polls,
 * addressing, status, time, the legal time change and texts are built from the line's address
 * character.
 */
#include "engine/protocol_frames.h"

#include <algorithm>
#include <initializer_list>

namespace frames {

namespace {

constexpr char kStx = 'v';
constexpr char kEtx = 'y';
// Room for a code, a sub-code and 255 characters of row text.
constexpr qsizetype kMaxRowText = 255;

uint8_t Xor(QByteArrayView bytes)
{
    uint8_t x = 0;
    for (char c : bytes)
        x ^= static_cast<uint8_t>(c);
    return x;
}

char HighCheck(uint8_t x)
{
    // Each nibble of the XOR becomes a character from 0x30 to 0x3F: x = 0x5A gives '5' and ':'.
    return static_cast<char>((x >> 4) | 0x30);
}

char LowCheck(uint8_t x)
{
    return static_cast<char>((x & 0x0F) | 0x30);
}

// Two characters read as a decimal number; false when they are not one.
bool ReadTwoDigits(QByteArrayView text, qsizetype from, int& value)
{
    if (text.size() < from + 2)
        return false;
    bool ok = false;
    // Trimming lets " 7" read as 7; two blanks do not parse and give false.
    value = text.sliced(from, 2).toByteArray().trimmed().toInt(&ok, 10);
    return ok;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Only upper-case hex letters are digits.
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int DecimalDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// The code, the sub-code for codes 2 and 3, and the decoded text after them.
tRowResult ParseCodedRow(QByteArrayView text, qsizetype codeAt, QByteArray& row)
{
    int code = 0;
    if (!ReadTwoDigits(text, codeAt, code))
        return tRowResult::Bad;
    row.clear();
    // The code is stored as a byte: "05" gives byte 5.
    row.append(static_cast<char>(code));
    qsizetype dataAt = codeAt + 2;
    if (code == 2 || code == 3) {
        int sub = 0;
        if (!ReadTwoDigits(text, dataAt, sub))
            return tRowResult::Bad;
        row.append(static_cast<char>(sub));
        dataAt += 2;
    }
    // A row with nothing after its codes gets an empty text.
    QByteArrayView data = dataAt < text.size() ? text.sliced(dataAt) : QByteArrayView();
    // The encoded text is cut to 255 characters before decoding.
    data = data.first(std::min(kMaxRowText, data.size()));
    QByteArray decoded;
    if (!DecodeRowText(data, decoded))
        return tRowResult::Bad;
    row.append(decoded);
    return tRowResult::Ready;
}

} // namespace

const char* FaultKey(tFrameFault fault)
{
    switch (fault) {
    case tFrameFault::None:
        return "";
    case tFrameFault::LessThen8:
        return "LessThen8";
    case tFrameFault::NotStx:
        return "NotStx";
    case tFrameFault::NotEtx:
        return "NotEtx";
    case tFrameFault::NotLrc1:
        return "NotLrc1";
    case tFrameFault::NotLrc2:
        return "NotLrc2";
    }
    return "";
}

QByteArray FrameLrc(QByteArrayView frame)
{
    // The XOR skips the first byte, the 'v'; a frame of one byte or none gives 0.
    const uint8_t x = frame.size() > 1 ? Xor(frame.sliced(1)) : 0;
    return QByteArray(1, HighCheck(x)) + LowCheck(x);
}

QByteArray BuildFrame(QByteArrayView content)
{
    QByteArray frame;
    frame.reserve(content.size() + 4);
    frame.append(kStx);
    frame.append(content);
    // Computed before 'y' is appended, so the check covers only the content.
    frame.append(FrameLrc(frame));
    frame.append(kEtx);
    return frame;
}

tFrameFault CheckFrame(QByteArrayView reply)
{
    const qsizetype n = reply.size();
    // Eight is the shortest frame this accepts: 'v', the content, two check characters and 'y'.
    if (n < 8)
        return tFrameFault::LessThen8;
    if (reply[0] != kStx)
        return tFrameFault::NotStx;
    if (reply[n - 1] != kEtx)
        return tFrameFault::NotEtx;
    // sliced(1, n - 4) is the content between 'v' and the two check characters.
    const uint8_t x = Xor(reply.sliced(1, n - 4));
    if (reply[n - 3] != HighCheck(x))
        return tFrameFault::NotLrc1;
    if (reply[n - 2] != LowCheck(x))
        return tFrameFault::NotLrc2;
    return tFrameFault::None;
}

QByteArray ExtractReply(QByteArrayView raw)
{
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == kStx) {
            // Without a closing 'y' the frame runs to the end of the input, which IsOpenFrame then
            // reports as open.
            const qsizetype end = raw.indexOf(kEtx, i);
            return (end < 0 ? raw.sliced(i) : raw.sliced(i, end - i + 1)).toByteArray();
        }
        // A single letter found before any 'v' is the whole reply.
        if (c == 'e' || c == 'g' || c == 's' || c == 'z')
            return QByteArray(1, c);
    }
    return {};
}

bool IsOpenFrame(QByteArrayView reply)
{
    return !reply.isEmpty() && reply.front() == kStx && reply.back() != kEtx;
}

QByteArray ExpandCompressed(QByteArrayView payload)
{
    QByteArray digits;
    digits.reserve(payload.size() * 2);
    for (char c : payload) {
        // Each byte, less one, becomes two decimal digits: byte 13 gives "12".
        const int value = static_cast<uint8_t>(c) - 1;
        digits.append(static_cast<char>('0' + value / 10));
        digits.append(static_cast<char>('0' + value % 10));
    }
    return digits;
}

bool DecodeRowText(QByteArrayView text, QByteArray& row)
{
    row.clear();
    // 'a' copies characters, 'b' reads each byte as two hex digits, 'c' as two decimal digits plus
    // one; mode letters switch modes and are never copied, and decoding starts in 'a'.
    char mode = 'a';
    for (qsizetype i = 0; i < text.size();) {
        const char c = text[i];
        if (c == 'a' || c == 'b' || c == 'c') {
            mode = c;
            ++i;
            continue;
        }
        if (mode == 'a') {
            row.append(c);
            ++i;
            continue;
        }
        // A lone digit at the end of a 'b' or 'c' run makes the whole row bad.
        if (i + 1 >= text.size())
            return false;
        if (mode == 'b') {
            const int high = HexDigit(c);
            const int low = HexDigit(text[i + 1]);
            if (high < 0 || low < 0)
                return false;
            row.append(static_cast<char>(high * 16 + low));
        } else {
            const int tens = DecimalDigit(c);
            const int units = DecimalDigit(text[i + 1]);
            if (tens < 0 || units < 0)
                return false;
            // The reverse of ExpandCompressed: "c12" gives byte 13.
            row.append(static_cast<char>(tens * 10 + units + 1));
        }
        i += 2;
    }
    return true;
}

tRowResult ParseFileRow(QByteArrayView line, QByteArray& row)
{
    if (line.isEmpty())
        return tRowResult::NoRow;
    // The code is read at offset 15, so a line of 16 characters or fewer cannot hold one.
    if (line.size() <= 16)
        return tRowResult::Bad;
    return ParseCodedRow(line, 15, row);
}

tRowResult ParseDbRow(QByteArrayView text, QByteArray& row)
{
    return ParseCodedRow(text, 0, row);
}

char AddressChar(int address)
{
    // Address 1 gives '1'.
    return static_cast<char>(address + 0x30);
}

namespace {

QByteArray Request(char addressChar, char count, char letter)
{
    // "ss", the address character twice, the count byte and the request letter.
    return QByteArray("ss") + addressChar + addressChar + count + letter;
}

char Plus1(int value)
{
    // Values are sent plus one, so a zero field never goes out as a zero byte.
    return static_cast<char>(value + 1);
}

QByteArray Bytes(std::initializer_list<char> bytes)
{
    return QByteArray(bytes.begin(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

QByteArray PollFrame(char addressChar, int pollCount)
{
    return Request(addressChar, static_cast<char>(pollCount), 'n');
}

QByteArray AddressingFrame(char addressChar)
{
    return Request(addressChar, 0x01, 'p');
}

QByteArray StatusRequestFrame(char addressChar)
{
    return Request(addressChar, 0x01, 'l');
}

QByteArray DateTimeFrame(char addressChar, const platform::DateFields& date, const platform::TimeFields& time)
{
    // The address, 0x01, then the year modulo 100, month, day, hour, minute and second, each plus
    // one.
    const QByteArray content = Bytes({addressChar,          0x01,
                             Plus1(date.year % 100), Plus1(date.month), Plus1(date.day),
                             Plus1(time.hour),     Plus1(time.minute), Plus1(time.second)});
    return BuildFrame(content);
}

QByteArray LegalFrame(char addressChar, const platform::DateFields& day, const platform::TimeFields& change,
                      const platform::TimeFields& newTime)
{
    // Month and day are sent twice: with the change time, and with the two-digit year and new
    // time.
    const QByteArray content = Bytes({addressChar,         0x08,
                             Plus1(day.month),    Plus1(day.day),        Plus1(change.hour),
                             Plus1(change.minute), Plus1(day.year % 100), Plus1(day.month),
                             Plus1(day.day),      Plus1(newTime.hour),   Plus1(newTime.minute),
                             0x01});
    return BuildFrame(content);
}

QByteArray TextFrame(char addressChar, int subAddress, QByteArrayView text)
{
    QByteArray content(1, addressChar);
    // -1 means no sub-address; otherwise 'c' and the sub-address byte come before the text.
    if (subAddress != -1) {
        content.append('c');
        content.append(static_cast<char>(subAddress));
    }
    content.append(text);
    return BuildFrame(content);
}

} // namespace frames
