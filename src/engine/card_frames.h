#pragma once

#include "platform/clock.h"

#include <QByteArray>

#include <bitset>
#include <cstdint>
#include <optional>

// The bytes between the monitor and the network card. A command is a length
// byte N and the N bytes after it; a reply is a length byte L and L bytes.
namespace card_frames {

// Lines 0 to 5 with terminal addresses 0 to 14; 15 stands for all of them.
inline constexpr int kLines = 6;
inline constexpr int kAddresses = 15;
inline constexpr int kAll = 15;
// What one length byte can announce after the code and the address byte.
inline constexpr int kMaxData = 255 - 2;

inline constexpr uint8_t kMessage = 1;
inline constexpr uint8_t kStatus = 3;
inline constexpr uint8_t kIdentify = 4;
inline constexpr uint8_t kDisable = 6;
inline constexpr uint8_t kEnable = 7;
inline constexpr uint8_t kPollCopy = 12;
inline constexpr uint8_t kPollAuxiliary = 13;
inline constexpr uint8_t kDelete = 14;
inline constexpr uint8_t kLegal = 25;

// 0xFF for all lines, else line × 16 + terminal, kept to a byte.
uint8_t AddressByte(int line, int terminal);
// N, code, address byte, data; data that one length byte cannot announce is cut.
QByteArray Command(uint8_t code, uint8_t address, const QByteArray& data);
// N and the bytes, for the commands that carry no address byte of their own.
QByteArray Raw(const QByteArray& bytes);

QByteArray Identify();
QByteArray Poll(bool auxiliary);
QByteArray Delete();
QByteArray Status();
// Code 1 to all terminals with the sub-code 1 and year (two digits), month,
// day, hour, minute, second, each sent one more than its value.
QByteArray Time(const platform::DateFields& date, const platform::TimeFields& time);
// The daylight-saving change as it is: month, day, hour and minute of the
// change, and the new hour and minute.
QByteArray Legal(const platform::DateFields& day, const platform::TimeFields& change,
                 const platform::TimeFields& newTime);

// A reply to a poll, as the card's buffer hands out its oldest clocking: the
// code, the clockings left, the line in the high half and the terminal in
// the low half of the third byte, a data length, then the data.
struct tPollReply {
    enum class Kind {
        Unanswered,  // no length byte came
        Cut,         // fewer bytes than the length byte announced
        Empty,       // nothing in the buffer
        TooShort,    // a clocking without data
        Clocking,
    };
    Kind kind = Kind::Unanswered;
    int line = 0;
    int address = 0;
    QByteArray data;  // from the fifth byte on
};
// length: the reply's length byte, -1 when none came.
tPollReply ReadPoll(int length, const QByteArray& reply);

// The record of a clocking as the interface library takes it. The card gives
// the terminal in the low half of the first data byte; the record carries
// the terminal number line × 16 + terminal there instead, as two digits. A
// compressed record carries each pair of digits as one byte, their value
// plus one, and is expanded.
QByteArray Record(QByteArray data, int line, bool compressed);

// Bit line × 15 + address is set for a terminal that answers the card; no
// value unless the reply has exactly its 91 bytes.
std::optional<std::bitset<kLines * kAddresses>> ReadStatus(const QByteArray& reply);

} // namespace card_frames
