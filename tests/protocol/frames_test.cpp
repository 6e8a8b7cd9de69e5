/*
 * Checks the frame builders, the frame checker and the reply and row parsers. Frames open with 'v'
 * and close with 'y', and two check characters come just before the end. The checker reports the
 * first fault it finds in a fixed order. ExtractReply picks a reply out of noise on the line.
 * DecodeRowText handles plain, hex and decimal modes, and the file and database row parsers build
 * on it. A seeded random run then feeds arbitrary bytes to every parser.
 */
#include "engine/protocol_frames.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace frames;

namespace {

// Each int is truncated to a char, so values above 127 become negative chars that keep the same
// byte.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

} // namespace

TEST(Frames, DateTimeFrameCarriesEachNumberPlusOneAndTheXorOfItsContent)
{
    // Each number is sent plus one: year 2024 as 25, month 3 as 4, day 9 as 10, and time 14:05:07
    // as 15, 6, 8.
    const QByteArray frame = DateTimeFrame(AddressChar(5), {2024, 3, 9}, {14, 5, 7});
    const QByteArray content = Bytes({'5', 0x01, 25, 4, 10, 15, 6, 8});
    uint8_t x = 0;
    for (char c : content)
        x ^= static_cast<uint8_t>(c);
    // The XOR of the content is split into its high and low nibbles, and each nibble is OR-ed with
    // 0x30, giving two characters from '0' to '?'.
    EXPECT_EQ(frame, 'v' + content + char((x >> 4) | 0x30) + char((x & 0x0F) | 0x30) + 'y');
    // 1 start byte, 8 content bytes, 2 check bytes and 1 end byte make 12.
    EXPECT_EQ(frame.size(), 12);
    EXPECT_EQ(CheckFrame(frame), tFrameFault::None);
}

TEST(Frames, LegalFrameHasSixteenBytesInTheTerminalsOrder)
{
    const QByteArray frame = LegalFrame('3', {2025, 10, 26}, {3, 0}, {2, 0});
    // After 0x08 come month, day, hour and minute of the first time, then the year, then month,
    // day, hour and minute of the second time, each plus one, and finally 0x01; 2 + 11 bytes, plus
    // the checks and the end, give 16.
    EXPECT_EQ(frame.left(13), QByteArray("v3") + Bytes({0x08, 11, 27, 4, 1, 26, 11, 27, 3, 1, 0x01}));
    EXPECT_EQ(frame.size(), 16);
    EXPECT_EQ(CheckFrame(frame), tFrameFault::None);
}

TEST(Frames, RequestsAreSixBytes)
{
    // 'ss', the address twice, a count byte and a letter that names the request; the count is 1
    // for the addressing and status frames.
    EXPECT_EQ(PollFrame('5', 1), QByteArray("ss55") + char(1) + 'n');
    EXPECT_EQ(PollFrame('5', 10), QByteArray("ss55") + char(10) + 'n');
    EXPECT_EQ(AddressingFrame('O'), QByteArray("ssOO") + char(1) + 'p');
    EXPECT_EQ(StatusRequestFrame('2'), QByteArray("ss22") + char(1) + 'l');
}

TEST(Frames, TextFramesNameASubTerminalOnlyWhenGivenOne)
{
    EXPECT_EQ(TextFrame('1', -1, "HI").left(4), QByteArray("v1HI"));
    // A sub-terminal adds 'c' and its number as a raw byte before the text; -1 adds nothing.
    EXPECT_EQ(TextFrame('1', 3, "HI").left(6), QByteArray("v1c") + char(3) + "HI");
    EXPECT_EQ(CheckFrame(TextFrame('1', 3, "HI")), tFrameFault::None);
}

struct CheckCase {
    const char* name;
    QByteArray frame;
    tFrameFault fault;
};

class FrameCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(FrameCheck, FindsTheFirstFault)
{
    EXPECT_EQ(CheckFrame(GetParam().frame), GetParam().fault);
}

// BuildFrame wraps a payload in the start byte, the check characters and the end byte, so
// CheckFrame accepts the result.
const QByteArray kGood = BuildFrame("1RA0112345624030914050701");

QByteArray WithByte(QByteArray frame, qsizetype at, char c)
{
    frame[at] = c;
    return frame;
}

// Faults are checked in this order: length under 8, start byte, end byte, first check character,
// second check character. An altered payload byte shows up as a bad first check, and when both
// check characters are wrong only the first is reported.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameCheck,
    ::testing::Values(CheckCase{"good", kGood, tFrameFault::None},
                      CheckCase{"sevenBytes", QByteArray("v123") + "00y", tFrameFault::LessThen8},
                      CheckCase{"shortestGood", BuildFrame("1234"), tFrameFault::None},
                      CheckCase{"noStx", WithByte(kGood, 0, 'w'), tFrameFault::NotStx},
                      CheckCase{"noEtx", WithByte(kGood, kGood.size() - 1, 'x'), tFrameFault::NotEtx},
                      CheckCase{"badFirstCheck", WithByte(kGood, kGood.size() - 3, '?'), tFrameFault::NotLrc1},
                      CheckCase{"badSecondCheck",
                                WithByte(kGood, kGood.size() - 2, char(kGood[kGood.size() - 2] ^ 1)),
                                tFrameFault::NotLrc2},
                      CheckCase{"bothChecksBadReportsTheFirst",
                                WithByte(WithByte(kGood, kGood.size() - 2, '?'), kGood.size() - 3, '?'),
                                tFrameFault::NotLrc1},
                      CheckCase{"payloadChanged", WithByte(kGood, 6, 'Q'), tFrameFault::NotLrc1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Frames, FaultKeysAreTheCatalogueKeys)
{
    EXPECT_STREQ(FaultKey(tFrameFault::LessThen8), "LessThen8");
    EXPECT_STREQ(FaultKey(tFrameFault::NotLrc2), "NotLrc2");
}

struct ExtractCase {
    const char* name;
    QByteArray raw;
    QByteArray reply;
};

class Extract : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(Extract, KeepsWhatCounts)
{
    EXPECT_EQ(ExtractReply(GetParam().raw), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Extract,
    ::testing::Values(ExtractCase{"empty", "", ""}, ExtractCase{"noise", QByteArray("#\x00\xff*", 4), ""},
                      ExtractCase{"letterAfterNoise", "#*z", "z"}, ExtractCase{"firstLetterWins", "seg", "s"},
                      ExtractCase{"otherLettersSkipped", "abcdg", "g"},
                      ExtractCase{"frameUpToItsEnd", "##v12345y678", "v12345y"},
                      ExtractCase{"letterInsideFrame", "v12z45y", "v12z45y"},
                      ExtractCase{"letterBeforeFrame", "ev1y", "e"}, ExtractCase{"openFrame", "v12z", "v12z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Frames, OpenFrameIsAStartWithoutEnd)
{
    // An open frame has a 'v' and no 'y'; a lone letter or an empty input is not one.
    EXPECT_TRUE(IsOpenFrame("v12z"));
    EXPECT_FALSE(IsOpenFrame("v12y"));
    EXPECT_FALSE(IsOpenFrame("z"));
    EXPECT_FALSE(IsOpenFrame(""));
}

TEST(Frames, CompressedBytesBecomeTheDigitsOfTheirValueLessOne)
{
    // Byte b becomes the two decimal digits of b - 1: 1 gives 00, 2 gives 01, 13 gives 12, 100
    // gives 99.
    EXPECT_EQ(ExpandCompressed(Bytes({1, 2, 13, 100})), QByteArray("00011299"));
    EXPECT_EQ(ExpandCompressed(""), QByteArray());
}

struct DecodeCase {
    const char* name;
    QByteArray text;
    bool ok;
    QByteArray row;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, FollowsTheModes)
{
    QByteArray row;
    EXPECT_EQ(DecodeRowText(GetParam().text, row), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(row, GetParam().row);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Decode,
    ::testing::Values(DecodeCase{"plain", "HELLO 1", true, "HELLO 1"}, DecodeCase{"empty", "", true, ""},
                      DecodeCase{"hex", "b41FF", true, QByteArray("A\xff")},
                      DecodeCase{"decimal", "c0099", true, Bytes({1, 100})},
                      DecodeCase{"mixed", "XbFFaYc10aZ", true, QByteArray("X\xffY") + char(11) + 'Z'},
                      DecodeCase{"hexLowerCaseIsNoDigit", "b4f", false, ""},
                      DecodeCase{"hexPairCut", "b414", false, ""},
                      DecodeCase{"decimalBadDigit", "c1x", false, ""},
                      DecodeCase{"decimalPairCut", "c123", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct RowCase {
    const char* name;
    QByteArray line;
    tRowResult result;
    QByteArray row;
};

class FileRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(FileRow, ReadsCodeSubAndText)
{
    QByteArray row;
    EXPECT_EQ(ParseFileRow(GetParam().line, row), GetParam().result);
    if (GetParam().result == tRowResult::Ready) {
        EXPECT_EQ(row, GetParam().row);
    }
}

// Fifteen characters of the file's own before the code.
const QByteArray kHead = "123456789012345";

INSTANTIATE_TEST_SUITE_P(
    Table, FileRow,
    ::testing::Values(RowCase{"empty", "", tRowResult::NoRow, ""},
                      RowCase{"sixteenCharacters", kHead + "1", tRowResult::Bad, ""},
                      RowCase{"codeOnly", kHead + "07", tRowResult::Ready, Bytes({7})},
                      RowCase{"codeAndText", kHead + "07HELLO", tRowResult::Ready, Bytes({7}) + "HELLO"},
                      RowCase{"codeWithSub", kHead + "0205b41", tRowResult::Ready, Bytes({2, 5}) + "A"},
                      RowCase{"subMissing", kHead + "03", tRowResult::Bad, ""},
                      RowCase{"subNotANumber", kHead + "03xxTEXT", tRowResult::Bad, ""},
                      RowCase{"codeNotANumber", kHead + "x1TEXT", tRowResult::Bad, ""},
                      RowCase{"textBad", kHead + "07b4", tRowResult::Bad, ""},
                      RowCase{"textCutTo255", kHead + "01" + QByteArray(300, 'Q'), tRowResult::Ready,
                              Bytes({1}) + QByteArray(255, 'Q')}),
    [](const auto& info) { return std::string(info.param.name); });

class DbRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(DbRow, ReadsCodeSubAndText)
{
    QByteArray row;
    EXPECT_EQ(ParseDbRow(GetParam().line, row), GetParam().result);
    if (GetParam().result == tRowResult::Ready) {
        EXPECT_EQ(row, GetParam().row);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DbRow,
    ::testing::Values(RowCase{"emptyIsBadNeverNoRow", "", tRowResult::Bad, ""},
                      RowCase{"codeAndText", "09TEXT", tRowResult::Ready, Bytes({9}) + "TEXT"},
                      RowCase{"codeWithSub", "0311c05", tRowResult::Ready, Bytes({3, 11, 6})},
                      RowCase{"subMissing", "02", tRowResult::Bad, ""},
                      RowCase{"textCutTo255", "01" + QByteArray(400, 'Q'), tRowResult::Ready,
                              Bytes({1}) + QByteArray(255, 'Q')}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever arrives on a line, the parsers answer without reading outside
// their input (the sanitizer build watches).
TEST(Frames, HostileBytesNeverBreakTheParsers)
{
    // A fixed seed makes every round repeat the same way, so a failure can be reproduced.
    QRandomGenerator random(20240309);
    // Mixes frame markers, reply letters, mode letters, digits, control bytes and a high byte.
    const char alphabet[] = "vyzegsabc0123456789ABCF\x01\x02\x7f\xff";
    for (int round = 0; round < 20000; ++round) {
        QByteArray input;
        const int length = static_cast<int>(random.bounded(40));
        for (int i = 0; i < length; ++i)
            input.append(alphabet[random.bounded(static_cast<int>(sizeof alphabet - 1))]);
        QByteArray out;
        const QByteArray reply = ExtractReply(input);
        // A reply is cut from the input, so it is never longer than the input.
        EXPECT_LE(reply.size(), input.size());
        if (CheckFrame(reply) == tFrameFault::None) {
            // Any reply that passes the check must be at least the 8-byte minimum.
            EXPECT_GE(reply.size(), 8);
        }
        ParseFileRow(input, out);
        ParseDbRow(input, out);
        DecodeRowText(input, out);
        ExpandCompressed(input);
    }
}
