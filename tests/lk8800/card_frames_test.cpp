/*
 * Checks the pure frame functions of card_frames. It covers the address byte made from line and
 * terminal, each command's bytes, the length byte that limits a text, the conversion of clocking
 * records, the judging of poll replies and the reading of the status table. Every expected frame
 * is written out in hex.
 */
#include "engine/card_frames.h"

#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

struct AddressCase {
    int line;
    int terminal;
    uint8_t address;
};

class AddressByte : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressByte, IsLineAndTerminalOrAllLines)
{
    const AddressCase& c = GetParam();
    EXPECT_EQ(card_frames::AddressByte(c.line, c.terminal), c.address);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressByte,
                         ::testing::Values(AddressCase{15, 3, 0xFF}, AddressCase{15, 15, 0xFF},
                                           AddressCase{2, 5, 0x25}, AddressCase{2, 15, 0x2F},
                                           AddressCase{5, 14, 0x5E}, AddressCase{0, 0, 0x00},
                                           // A message for the network itself reaches every terminal.
                                           AddressCase{0, -1, 0xFF}));

TEST(CardFrames, EachCommandHasItsBytes)
{
    // The first byte counts the bytes that follow it: 0401254869 has four after it.
    EXPECT_EQ(card_frames::Poll(true), Hex("020d00"));
    EXPECT_EQ(card_frames::Poll(false), Hex("020cff"));
    EXPECT_EQ(card_frames::Delete(), Hex("020e10"));
    EXPECT_EQ(card_frames::Status(), Hex("0103"));
    EXPECT_EQ(card_frames::Identify(), Hex("0104"));
    EXPECT_EQ(card_frames::Command(card_frames::kEnable, 0x25, {}), Hex("020725"));
    EXPECT_EQ(card_frames::Command(card_frames::kMessage, 0x25, "Hi"), Hex("0401254869"));
    // All terminals, sub-code 1, then 2024-03-09 08:05:07 with each value one more.
    EXPECT_EQ(card_frames::Time({2024, 3, 9}, {8, 5, 7, 0}), Hex("0901ff0119040a090608"));
    // Spring change on 31 March at 02:00 to 03:00, the values as they are.
    EXPECT_EQ(card_frames::Legal({2024, 3, 31}, {2, 0, 0, 0}, {3, 0, 0, 0}), Hex("0719031f02000300"));
}

TEST(CardFrames, ATextLongerThanOneLengthByteAnnouncesIsCut)
{
    const QByteArray frame = card_frames::Command(card_frames::kMessage, 0x01, QByteArray(300, 'x'));
    // 255 counted bytes plus the length byte itself make 256, so the 300-character text is cut to
    // fit.
    ASSERT_EQ(frame.size(), 256);
    EXPECT_EQ(static_cast<uint8_t>(frame[0]), 255);
}

struct RecordCase {
    const char* name;
    QByteArray data;
    int line;
    bool compressed;
    QByteArray record;
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class Record : public ::testing::TestWithParam<RecordCase> {};

TEST_P(Record, CarriesTheTerminalNumber)
{
    const RecordCase& c = GetParam();
    EXPECT_EQ(card_frames::Record(c.data, c.line, c.compressed), c.record);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Record,
    ::testing::Values(
        // The card writes the terminal, 0x30 + address, over the first character.
        RecordCase{"Plain", "22000123240309081501", 0, false, "02000123240309081501"},
        RecordCase{"PlainOnLineFive", ">4000123240309081501", 5, false, "94000123240309081501"},
        // Each byte is a digit pair plus one; the terminal's pair reads 18, not 17.
        RecordCase{"Compressed", Hex("32010213"), 1, true, "18000118"},
        RecordCase{"CompressedTerminalZero", Hex("3001"), 0, true, "0000"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PollCase {
    const char* name;
    int length;
    QByteArray reply;
    // The kind ReadPoll should assign, given the announced length and the bytes received.
    card_frames::tPollReply::Kind kind;
};

void PrintTo(const PollCase& c, std::ostream* os)
{
    *os << c.name;
}

class PollReply : public ::testing::TestWithParam<PollCase> {};

TEST_P(PollReply, IsJudgedByItsBytes)
{
    const PollCase& c = GetParam();
    EXPECT_EQ(card_frames::ReadPoll(c.length, c.reply).kind, c.kind);
}

using Kind = card_frames::tPollReply::Kind;

INSTANTIATE_TEST_SUITE_P(
    Cases, PollReply,
    ::testing::Values(PollCase{"NoLengthByte", -1, "", Kind::Unanswered},
                      PollCase{"EmptyBuffer", 2, Hex("0c00"), Kind::Empty},
                      PollCase{"NothingAtAll", 0, "", Kind::Empty},
                      PollCase{"HeaderOnly", 4, Hex("0c011502"), Kind::TooShort},
                      PollCase{"ShorterThanItsLengthByte", 8, Hex("0c01150431"), Kind::Cut},
                      PollCase{"Clocking", 5, Hex("0c01150131"), Kind::Clocking}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PollReply, NamesLineAndTerminalAndCarriesTheData)
{
    // The data is every byte after the first four, including those beyond the announced length;
    // the line and terminal come from 0x25 in the same nibble layout as the address byte.
    const card_frames::tPollReply poll = card_frames::ReadPoll(7, Hex("0c0325033531") + "x");
    EXPECT_EQ(poll.line, 2);
    EXPECT_EQ(poll.address, 5);
    EXPECT_EQ(poll.data, Hex("3531") + "x");
}

TEST(StatusReply, OnlyNinetyOneBytesTell)
{
    QByteArray reply(91, '\0');
    reply[0] = 3;
    // Byte 1 + 2 * 15 + 5 maps to bit 2 * 15 + 5, so the table holds fifteen entries per line,
    // starting after the first byte.
    reply[1 + 2 * 15 + 5] = 7;
    const auto answering = card_frames::ReadStatus(reply);
    ASSERT_TRUE(answering);
    EXPECT_EQ(answering->count(), 1u);
    EXPECT_TRUE(answering->test(2 * 15 + 5));
    // A reply of 90 or 92 bytes yields no table at all.
    EXPECT_FALSE(card_frames::ReadStatus(reply.left(90)));
    EXPECT_FALSE(card_frames::ReadStatus(reply + '\1'));
}

} // namespace
