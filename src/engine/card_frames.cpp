/*
 * Builds the byte frames the monitor sends to the network card and reads the card's replies. Every
 * command is a length byte followed by its bytes, and ReadPoll and ReadStatus decode the two
 * replies that carry data. Record turns a clocking's data into the terminal-numbered record the
 * interface library takes.
 */
#include "engine/card_frames.h"

#include "engine/protocol_frames.h"

#include <initializer_list>

namespace card_frames {

namespace {

constexpr uint8_t kBroadcast = 0xFF;
constexpr uint8_t kTimeSubCode = 1;
constexpr uint8_t kDeleteAddress = 0x10;
// 1 + 6 × 15 = 91 bytes.
constexpr qsizetype kStatusLength = 1 + kLines * kAddresses;
// These are the bytes before the data in a poll reply.
constexpr qsizetype kPollHeader = 4;

char Plus1(int value)
{
    return static_cast<char>(value + 1);
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

} // namespace

uint8_t AddressByte(int line, int terminal)
{
    if (line == kAll)
        return kBroadcast;
    return static_cast<uint8_t>(line * 16 + terminal);
}

QByteArray Command(uint8_t code, uint8_t address, const QByteArray& data)
{
    QByteArray bytes;
    bytes += static_cast<char>(code);
    bytes += static_cast<char>(address);
    // The data is cut to 253 bytes, so the length byte counting code and address stays at most
    // 255.
    bytes += data.left(kMaxData);
    return Raw(bytes);
}

QByteArray Raw(const QByteArray& bytes)
{
    return static_cast<char>(bytes.size()) + bytes;
}

QByteArray Identify()
{
    return Raw(QByteArray(1, static_cast<char>(kIdentify)));
}

QByteArray Poll(bool auxiliary)
{
    // The auxiliary poll is sent to address 0; the copy poll goes to every terminal.
    return auxiliary ? Command(kPollAuxiliary, 0, {}) : Command(kPollCopy, kBroadcast, {});
}

QByteArray Delete()
{
    return Command(kDelete, kDeleteAddress, {});
}

QByteArray Status()
{
    return Raw(QByteArray(1, static_cast<char>(kStatus)));
}

QByteArray Time(const platform::DateFields& date, const platform::TimeFields& time)
{
    // For example, a year ending in 07 is sent as 8, and minute 0 as 1.
    return Command(kMessage, kBroadcast,
                   Bytes({kTimeSubCode, date.year % 100 + 1, date.month + 1, date.day + 1, time.hour + 1,
                          time.minute + 1, time.second + 1}));
}

QByteArray Legal(const platform::DateFields& day, const platform::TimeFields& change,
                 const platform::TimeFields& newTime)
{
    // Unlike Time, these values are sent as they are, with no address byte.
    return Raw(Bytes({kLegal, day.month, day.day, change.hour, change.minute, newTime.hour, newTime.minute}));
}

tPollReply ReadPoll(int length, const QByteArray& reply)
{
    tPollReply poll;
    if (length < 0)
        return poll;
    // A reply shorter than its length byte counts as cut before its size is looked at. A 4-byte
    // reply is TooShort; a 6-byte reply is a clocking with 2 data bytes.
    if (reply.size() < length)
        poll.kind = tPollReply::Kind::Cut;
    else if (reply.size() < 3)
        poll.kind = tPollReply::Kind::Empty;
    else if (reply.size() <= kPollHeader)
        poll.kind = tPollReply::Kind::TooShort;
    else
        poll.kind = tPollReply::Kind::Clocking;
    if (poll.kind == tPollReply::Kind::Clocking) {
        const auto place = static_cast<uint8_t>(reply[2]);
        poll.line = place >> 4;
        poll.address = place & 0x0F;
        poll.data = reply.mid(kPollHeader);
    }
    return poll;
}

QByteArray Record(QByteArray data, int line, bool compressed)
{
    if (data.isEmpty())
        return data;
    const int terminal = line * 16 + (static_cast<uint8_t>(data[0]) & 0x0F);
    if (compressed) {
        // Expanding turns a byte into the digits of its value less one.
        data[0] = Plus1(terminal);
        return frames::ExpandCompressed(data);
    }
    // The first two bytes become the terminal modulo 100 as two digits, so 5 becomes "05" and 19
    // becomes "19".
    return data.replace(0, 2, QByteArray::number(terminal % 100).rightJustified(2, '0'));
}

std::optional<std::bitset<kLines * kAddresses>> ReadStatus(const QByteArray& reply)
{
    if (reply.size() != kStatusLength)
        return std::nullopt;
    std::bitset<kLines * kAddresses> answering;
    for (int i = 0; i < kLines * kAddresses; ++i)
        answering[static_cast<size_t>(i)] = (reply[i + 1] & 1) != 0;
    return answering;
}

} // namespace card_frames
