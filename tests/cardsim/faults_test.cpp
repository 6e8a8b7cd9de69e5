/*
 * Runs the monitor's half of an identify exchange against a card with fault switches in its setup.
 * Each step checks whether all bytes were taken, the length byte, and the bytes that followed.
 * Drain then counts what is still waiting. MonitorSide gives up after a number of status reads, so
 * faults that stop the card never hang a test.
 */
#include "monitor_side.h"

#include <vector>

using namespace cardsim_test;

namespace {

const QByteArray kIdentify = Bytes({1, 4});
// The identify reply's bytes after its length byte, for a card with no terminals.
const QByteArray kIdentified = Bytes({4, 1, 0, 6, 15, 0, 0});

struct Step {
    QByteArray request;
    bool taken;          // the card took every byte
    int length;          // the reply's length byte, -1 for none
    QByteArray bytes;    // what came after it
};

struct FaultCase {
    const char* name;
    QByteArray setup;
    // 0x30 is the normal idle status. An absent card reads 0xFF and a card that is never ready
    // reads 0xF0.
    int idleStatus;  // the status port before anything happened
    std::vector<Step> steps;
    int leftOver;    // reply bytes still waiting after the steps
};

// In LengthTooLong the length says 8 but only 7 bytes come, so Receive runs out of reads holding
// 7. In LengthTooShort it says 5, so 2 bytes remain for Drain. fault-code limits a cut to that
// code: the poll reply says 2 yet sends nothing. fault-every=2 cuts only the second reply.
const FaultCase kFaults[] = {
    {"None", "", 0x30, {{kIdentify, true, 7, kIdentified}}, 0},
    {"Absent", "absent=1", 0xFF, {{kIdentify, false, -1, ""}}, 0},
    {"NeverReady", "never-ready=1", 0xF0, {{kIdentify, false, -1, ""}}, 0},
    {"ReadyAfterStatusReads", "ready-after=5", 0x30, {{kIdentify, true, 7, kIdentified}}, 0},
    {"ReplyAfterStatusReads", "reply-after=5", 0x30, {{kIdentify, true, 7, kIdentified}}, 0},
    {"ReplyCutShort", "cut=2", 0x30, {{kIdentify, true, 7, kIdentified.left(5)}}, 0},
    {"LengthTooLong", "length=1", 0x30, {{kIdentify, true, 8, kIdentified}}, 0},
    {"LengthTooShort", "length=-2", 0x30, {{kIdentify, true, 5, kIdentified.left(5)}}, 2},
    {"OnlyOneCommand", "cut=2 fault-code=12", 0x30,
     {{kIdentify, true, 7, kIdentified}, {Bytes({2, 12, 0xFF}), true, 2, ""}}, 0},
    {"EverySecondReply", "cut=1 fault-every=2", 0x30,
     {{kIdentify, true, 7, kIdentified}, {kIdentify, true, 7, kIdentified.left(6)}, {kIdentify, true, 7, kIdentified}},
     0},
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class Fault : public ::testing::TestWithParam<FaultCase> {};

} // namespace

TEST_P(Fault, WhatTheMonitorSees)
{
    const FaultCase& c = GetParam();
    CardHandle card = OpenCard(c.setup);
    MonitorSide monitor(card.get());
    // The status is read before any traffic.
    EXPECT_EQ(monitor.Status(), c.idleStatus);
    for (const Step& step : c.steps) {
        EXPECT_EQ(monitor.Send(step.request), step.taken);
        const Reply reply = monitor.Receive();
        EXPECT_EQ(reply.length, step.length);
        EXPECT_EQ(reply.bytes.toHex(' '), step.bytes.toHex(' '));
    }
    // Drain reads until its status reads run out, so it also catches bytes left after a reply
    // shorter than its length byte.
    EXPECT_EQ(monitor.Drain(), c.leftOver) << "a reply that said it was shorter leaves the rest waiting";
}

INSTANTIATE_TEST_SUITE_P(Switches, Fault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardReadiness, ABytePushedWhileTheCardIsBusyIsLostAndCounted)
{
    // The card is busy after each byte it takes, and a further byte written while busy is dropped.
    CardHandle card = OpenCard("ready-after=1 reply-after=1");
    const quint16 data = QUORVIN_CARD_DATA_PORT(0);
    QuorvinCardWrite(card.get(), data, 1);
    // The 4 arrives while the card is busy after taking 1, so the card loses it and counts it.
    QuorvinCardWrite(card.get(), data, 4);
    EXPECT_EQ(Report(card.get())["lostBytes"].toInt(), 1);
    MonitorSide monitor(card.get());
    EXPECT_EQ(monitor.Status(), QUORVIN_CARD_STATUS_BUSY | QUORVIN_CARD_STATUS_EMPTY);
    // The card still holds the length byte 1, so sending 4 again completes the identify command.
    EXPECT_EQ(monitor.Exchange(Bytes({4})), kIdentified);
    // Once the reply has been read, the data port gives 0xFF.
    EXPECT_EQ(QuorvinCardRead(card.get(), data), 0xFF) << "nothing waiting reads as a floating bus";
}
