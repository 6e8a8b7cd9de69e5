/*
 * Sends each kind of monitor command to a simulated card set up from kInstallation, and checks the
 * reply bytes. It then reads the card's JSON report to check what the command changed. Each case
 * runs on a freshly opened card and must count as exactly one command. Addresses are one byte: the
 * high half is the line and the low half the terminal. F in the low half means the whole line, and
 * 0xFF means every line.
 */
#include "monitor_side.h"

#include <QJsonArray>

#include <functional>

using namespace cardsim_test;

namespace {

// Two lines of terminals as an installation has them, plus a disabled, a
// failing and a compressed one.
const QByteArray kInstallation = "terminal=0/1:2 terminal=0/2:0:d terminal=1/3 terminal=1/4:1:c terminal=2/5 "
                                 "terminal=3/0:0:f";

// Finds a terminal in the report's terminals array by line and address. A missing one fails the
// test and returns an empty object, so later checks fail too rather than crash.
QJsonObject TerminalAt(const QJsonObject& report, int line, int address)
{
    for (const QJsonValue terminal : report["terminals"].toArray()) {
        if (terminal["line"].toInt() == line && terminal["terminal"].toInt() == address)
            return terminal.toObject();
    }
    ADD_FAILURE() << "no terminal " << line << "/" << address;
    return {};
}

// Messages delivered to one terminal, as strings.
QStringList MessagesOf(const QJsonObject& report, int line, int address)
{
    QStringList messages;
    for (const QJsonValue message : TerminalAt(report, line, address)["messages"].toArray())
        messages << message.toString();
    return messages;
}

bool EnabledAt(const QJsonObject& report, int line, int address)
{
    return TerminalAt(report, line, address)["enabled"].toBool();
}

// A refusal is checked through the report's refused counter. Its reply is always 0 followed by the
// refused code.
void Refused(const QJsonObject& report)
{
    EXPECT_EQ(report["refused"].toInt(), 1);
}

// What the status command reports for kInstallation: per line and address,
// bit 0 answering, bit 1 enabled, bit 2 present.
QByteArray InstallationStatus()
{
    // The reply is code 3, then 90 bytes for 6 lines × 15 addresses. The byte for line L, address
    // A sits at 1 + L × 15 + A, so 1/4 is at 1 + 15 + 4 = 20. The disabled 0/2 keeps only bit 2,
    // giving 4, and the failing 3/0 lacks bit 0, giving 6.
    QByteArray status = Bytes({3}) + QByteArray(90, '\0');
    status[1 + 0 * 15 + 1] = 7;
    status[1 + 0 * 15 + 2] = 4;
    status[1 + 1 * 15 + 3] = 7;
    status[1 + 1 * 15 + 4] = 7;
    status[1 + 2 * 15 + 5] = 7;
    status[1 + 3 * 15 + 0] = 6;
    return status;
}

struct CommandCase {
    const char* name;
    // Request bytes are the length, code, address, then text. For example, 7, 1, 0x01, "HELLO" is
    // 2 + 5 = 7 bytes after the length byte.
    QByteArray request;  // as the monitor writes it, length byte first
    QByteArray reply;    // the bytes after the reply's length byte
    // Null where only the reply matters.
    std::function<void(const QJsonObject&)> effect;
};

// A message reply echoes the code and address, then gives 3 when delivered. It gives 0 when the
// terminal is disabled or failing or the address is empty. It gives the refusal 0, code when the
// address names a line the card lacks or the text is empty.
const CommandCase kCommands[] = {
    {"Message", Bytes({7, 1, 0x01}) + "HELLO", Bytes({1, 0x01, 3}),
     [](const QJsonObject& r) {
         // Only the addressed terminal receives the message.
         EXPECT_EQ(MessagesOf(r, 0, 1), QStringList{"HELLO"});
         EXPECT_TRUE(MessagesOf(r, 1, 3).isEmpty());
     }},
    {"MessageToFullAddress37", Bytes({4, 1, 0x25}) + "HI", Bytes({1, 0x25, 3}),
     [](const QJsonObject& r) { EXPECT_EQ(MessagesOf(r, 2, 5), QStringList{"HI"}); }},
    {"MessageToWholeLine", Bytes({3, 1, 0x1F}) + "A", Bytes({1, 0x1F, 3}),
     [](const QJsonObject& r) {
         EXPECT_EQ(MessagesOf(r, 1, 3), QStringList{"A"});
         EXPECT_EQ(MessagesOf(r, 1, 4), QStringList{"A"});
         EXPECT_TRUE(MessagesOf(r, 0, 1).isEmpty());
     }},
    {"MessageToEveryLine", Bytes({3, 1, 0xFF}) + "B", Bytes({1, 0xFF, 3}),
     [](const QJsonObject& r) {
         EXPECT_EQ(MessagesOf(r, 0, 1), QStringList{"B"});
         EXPECT_EQ(MessagesOf(r, 2, 5), QStringList{"B"});
         // Broadcasts skip disabled and failing terminals, yet the reply still says 3.
         EXPECT_TRUE(MessagesOf(r, 0, 2).isEmpty()) << "disabled";
         EXPECT_TRUE(MessagesOf(r, 3, 0).isEmpty()) << "failing";
     }},
    {"MessageToDisabledTerminal", Bytes({3, 1, 0x02}) + "C", Bytes({1, 0x02, 0}),
     [](const QJsonObject& r) { EXPECT_TRUE(MessagesOf(r, 0, 2).isEmpty()); }},
    {"MessageToFailingTerminal", Bytes({3, 1, 0x30}) + "C", Bytes({1, 0x30, 0}), nullptr},
    {"MessageToEmptyAddress", Bytes({3, 1, 0x0E}) + "C", Bytes({1, 0x0E, 0}), nullptr},
    {"MessageToLineTheCardLacks", Bytes({3, 1, 0x70}) + "C", Bytes({0, 1}), Refused},
    {"MessageWithoutText", Bytes({2, 1, 0x01}), Bytes({0, 1}), Refused},
    {"FileRow", Bytes({5, 1, 0x01, 0x05, 0x00, 'x'}), Bytes({1, 0x01, 3}),
     [](const QJsonObject& r) { EXPECT_EQ(MessagesOf(r, 0, 1), QStringList{QString::fromLatin1("\x05\0x", 3)}); }},
    {"DataRow", Bytes({5, 1, 0x14, 0x02, 0x03, 'y'}), Bytes({1, 0x14, 3}),
     [](const QJsonObject& r) { EXPECT_EQ(MessagesOf(r, 1, 4), QStringList{"\x02\x03y"}); }},
    {"Time", Bytes({9, 1, 0xFF, 1, 25, 4, 10, 15, 6, 8}), Bytes({1, 0xFF, 3}),
     [](const QJsonObject& r) {
         // Each date and time byte carries its value plus one: 25, 4, 10, 15, 6, 8 give 24, 3, 9,
         // 14, 5, 7.
         EXPECT_EQ(r["time"].toString(), "2024-03-09 14:05:07");
         EXPECT_TRUE(MessagesOf(r, 0, 1).isEmpty());
     }},
    {"TimeOnADayThatDoesNotExist", Bytes({9, 1, 0xFF, 1, 24, 3, 30, 15, 6, 8}), Bytes({0, 1}),
     [](const QJsonObject& r) {
         // The bytes 24, 3, 30 give day 29 of month 2 in year 23. That day does not exist, so the
         // command is refused and no time is set.
         Refused(r);
         EXPECT_EQ(r["time"].toString(), "");
     }},
    {"TimeCutShort", Bytes({8, 1, 0xFF, 1, 25, 4, 10, 15, 6}), Bytes({0, 1}), Refused},
    {"Legal", Bytes({7, 25, 3, 31, 2, 0, 3, 0}), Bytes({25, 3, 31, 2, 0, 3, 0}),
     [](const QJsonObject& r) {
         // A legal reply echoes the seven bytes after the length. Here the fields are taken as
         // they stand, with no plus one: month 3, day 31, hour 2, new hour 3.
         const QJsonObject legal = r["legal"].toObject();
         EXPECT_EQ(legal["month"].toInt(), 3);
         EXPECT_EQ(legal["day"].toInt(), 31);
         EXPECT_EQ(legal["hour"].toInt(), 2);
         EXPECT_EQ(legal["newHour"].toInt(), 3);
     }},
    {"LegalAtHour24", Bytes({7, 25, 3, 31, 24, 0, 3, 0}), Bytes({0, 25}),
     [](const QJsonObject& r) {
         Refused(r);
         // Hour 24 is refused, and nothing about legal time is stored.
         EXPECT_FALSE(r.contains("legal"));
     }},
    {"Enable", Bytes({2, 7, 0x02}), Bytes({7, 0}), [](const QJsonObject& r) { EXPECT_TRUE(EnabledAt(r, 0, 2)); }},
    {"Disable", Bytes({2, 6, 0x01}), Bytes({6, 0}),
     [](const QJsonObject& r) {
         // Disabling 0/1 leaves terminals on other lines enabled.
         EXPECT_FALSE(EnabledAt(r, 0, 1));
         EXPECT_TRUE(EnabledAt(r, 1, 3));
     }},
    {"DisableLine", Bytes({2, 6, 0x1F}), Bytes({6, 0}),
     [](const QJsonObject& r) {
         EXPECT_FALSE(EnabledAt(r, 1, 3));
         EXPECT_FALSE(EnabledAt(r, 1, 4));
         EXPECT_TRUE(EnabledAt(r, 0, 1));
     }},
    {"EnableEveryLine", Bytes({2, 7, 0xFF}), Bytes({7, 0}),
     [](const QJsonObject& r) {
         EXPECT_TRUE(EnabledAt(r, 0, 2));
         EXPECT_TRUE(EnabledAt(r, 3, 0));
     }},
    {"DisableLineTheCardLacks", Bytes({2, 6, 0x6F}), Bytes({0, 6}), Refused},
    {"EnableWithoutAddress", Bytes({1, 7}), Bytes({0, 7}), Refused},
    {"Status", Bytes({1, 3}), InstallationStatus(), nullptr},
    {"Identify", Bytes({1, 4}), Bytes({4, 1, 0, 6, 15, 0, 3}), nullptr},
    {"UnknownCode", Bytes({1, 9}), Bytes({0, 9}), Refused},
    {"EmptyCommand", Bytes({0}), Bytes({0, 0}), Refused},
};

// gtest prints a failing case by its name instead of a byte dump.
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class Command : public ::testing::TestWithParam<CommandCase> {};

} // namespace

TEST_P(Command, ReplyAndEffectOnTheCard)
{
    const CommandCase& c = GetParam();
    // Each case gets its own card, so effects never carry from one case to the next.
    CardHandle card = OpenCard(kInstallation);
    MonitorSide monitor(card.get());
    EXPECT_EQ(monitor.Exchange(c.request).toHex(' '), c.reply.toHex(' '));
    const QJsonObject report = Report(card.get());
    // Every case, refused ones included, counts as exactly one command.
    EXPECT_EQ(report["commands"].toInt(), 1);
    if (c.effect)
        c.effect(report);
}

// Cases are named after CommandCase::name in the test output.
INSTANTIATE_TEST_SUITE_P(EachClass, Command, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// Polls hand out the head record of the auxiliary or copy queue again and again until an erase
// command removes it. Only then does the next record come up. The report lists what was deleted in
// order, as the setup wrote it.
TEST(CardPoll, HandsOutTheHeadUntilADeleteRemovesExactlyIt)
{
    CardHandle card = OpenCard("terminal=0/1 terminal=1/2:0:c aux=0/1:01000999240308170001 "
                               "clocking=0/1:01000123240309080001 clocking=1/2:18000456240309081502");
    MonitorSide monitor(card.get());
    const QByteArray pollAuxiliary = Bytes({2, 13, 0});
    const QByteArray pollCopy = Bytes({2, 12, 0xFF});
    const QByteArray erase = Bytes({2, 14, 0x10});

    // Code, clockings left, line and address, data length, then the data
    // with the address in the first byte's low half.
    const QByteArray fromBefore = Bytes({13, 1, 0x01, 20}) + "11000999240308170001";
    // The data's first digit goes from '0' to '1' because its low half now holds address 1.
    EXPECT_EQ(monitor.Exchange(pollAuxiliary), fromBefore);
    EXPECT_EQ(monitor.Exchange(pollAuxiliary), fromBefore) << "still there until deleted";
    // An erase right after a handed-out record removes exactly that record. A second erase with
    // nothing handed out is refused.
    EXPECT_EQ(monitor.Exchange(erase), Bytes({14, 0}));
    EXPECT_EQ(monitor.Exchange(erase), Bytes({0, 14})) << "nothing offered to delete";
    EXPECT_EQ(monitor.Exchange(pollAuxiliary), Bytes({13, 0}));

    // The two clockings are left counted as 2 before this one is removed.
    EXPECT_EQ(monitor.Exchange(pollCopy), Bytes({12, 2, 0x01, 20}) + "11000123240309080001");
    EXPECT_EQ(monitor.Exchange(erase), Bytes({14, 0}));
    // Digit pairs of 18000456240309081502, one byte each holding pair + 1.
    EXPECT_EQ(monitor.Exchange(pollCopy).toHex(' '),
              Bytes({12, 1, 0x12, 10, 0x32, 1, 5, 57, 25, 4, 10, 9, 16, 3}).toHex(' '));
    // The compressed record's data length is 10, half of its 20 digits, because digits travel in
    // pairs.
    EXPECT_EQ(monitor.Exchange(erase), Bytes({14, 0}));
    EXPECT_EQ(monitor.Exchange(pollCopy), Bytes({12, 0}));

    const QJsonArray deleted = Report(card.get())["deleted"].toArray();
    ASSERT_EQ(deleted.size(), 3);
    EXPECT_EQ(deleted[0]["record"].toString(), "01000999240308170001");
    EXPECT_EQ(deleted[1]["record"].toString(), "01000123240309080001");
    EXPECT_EQ(deleted[2]["record"].toString(), "18000456240309081502");
    // The report keeps the line each deleted record came from.
    EXPECT_EQ(deleted[2]["line"].toInt(), 1);
}

TEST(CardPoll, ClockingsOfADisabledTerminalWaitThereUntilItIsEnabled)
{
    CardHandle card = OpenCard("terminal=0/1:1:d");
    MonitorSide monitor(card.get());
    // Clockings of disabled 0/1 are not handed out, and its held count stays at 1.
    EXPECT_EQ(monitor.Exchange(Bytes({2, 12, 0xFF})), Bytes({12, 0}));
    EXPECT_EQ(TerminalAt(Report(card.get()), 0, 1)["held"].toInt(), 1);
    monitor.Exchange(Bytes({2, 7, 0x01}));
    // Once enabled, the held clocking moves on and appears in the next poll.
    EXPECT_EQ(monitor.Exchange(Bytes({2, 12, 0xFF})).left(3), Bytes({12, 1, 0x01}));
    EXPECT_EQ(TerminalAt(Report(card.get()), 0, 1)["held"].toInt(), 0);
}

TEST(CardPoll, AFullCopyBufferLeavesTheRestWithTheTerminal)
{
    CardHandle card = OpenCard("terminal=0/1:1200");
    MonitorSide monitor(card.get());
    // Identify's last byte gives the count, and 1000 becomes 255.
    EXPECT_EQ(monitor.Exchange(Bytes({1, 4})).back(), char(255)) << "the count is capped at one byte";
    const QJsonObject report = Report(card.get());
    // Only 1000 of 1200 clockings fit in the copy buffer, and the other 200 stay held by the
    // terminal.
    EXPECT_EQ(report["copy"].toArray().size(), 1000);
    EXPECT_EQ(TerminalAt(report, 0, 1)["held"].toInt(), 200);
}

TEST(CardPorts, CardTwoAnswersOn0x334And0x335Only)
{
    CardHandle card = OpenCard("card=2");
    EXPECT_EQ(QUORVIN_CARD_DATA_PORT(2), 0x334);
    EXPECT_EQ(QUORVIN_CARD_STATUS_PORT(2), 0x335);
    // Card 2 leaves card 0's ports to the floating bus, so reading 0x331 gives 0xFF.
    EXPECT_EQ(QuorvinCardRead(card.get(), 0x331), 0xFF) << "nothing on card 0's ports";
    // A write to card 0's data port must not reach card 2. The command count later shows this.
    QuorvinCardWrite(card.get(), 0x330, 1);
    MonitorSide monitor(card.get(), 2);
    EXPECT_EQ(monitor.Status(), QUORVIN_CARD_STATUS_EMPTY);
    EXPECT_EQ(monitor.Exchange(Bytes({1, 4})).size(), 7);
    // Only the identify sent through 0x334 counted.
    EXPECT_EQ(Report(card.get())["commands"].toInt(), 1);
}
