/*
 * Drives the bus simulator through a line in memory on a scheduler the test moves. Each test
 * checks both the bytes the bus answers and the summary that tBusReport builds from its report
 * file. Every test first calls build() with command-line style arguments, then exchanges bytes
 * through say(), which gathers whatever the bus sends while the clock is advanced. Polling,
 * acknowledgement, frame reporting and live clockings are tested one by one. The fault options run
 * as one parameterised suite, each case a list of steps with the reply expected to each.
 */
#include "memory_line.h"
#include "sim_bus.h"
#include "sim_frames.h"
#include "sim_report_reader.h"
#include "sim_setup.h"

#include <QDateTime>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A bus joined to the test through a line in memory.
class MemoryBus : public ::testing::Test, protected MemoryLine {
protected:
    // Must run before any say(), since the bus exists only once the setup parses. The break
    // handler is set before the bus is made, so every line break the bus raises is counted in
    // breaks.
    void build(const QStringList& arguments)
    {
        tSimSetup setup;
        QString error;
        ASSERT_TRUE(ParseSetup(arguments, setup, error)) << error.toStdString();
        line.SetBreakHandler([this] { ++breaks; });
        bus = std::make_unique<tSimBus>(line, scheduler, report, std::move(setup.bus));
    }

    // Reads the same file that the report of MemoryLine writes; each Read() sums up everything
    // written so far.
    tBusReport reader{reportFile()};
    std::unique_ptr<tSimBus> bus;
    int breaks = 0;
};

TEST_F(MemoryBus, PolledClockingLeavesTheTerminalOnlyWhenAcknowledgedAndOnlyOnce)
{
    // Terminal 1 with one stored clocking. A poll sends it, and it stays until an "e" acknowledges
    // it. A second "e" is answered "s" again but deletes nothing, so one acknowledgement is
    // reported and the next poll finds nothing ("z").
    build({"--terminal", "1:1"});
    EXPECT_EQ(say(Request(1, 'n')), kData1);
    EXPECT_EQ(say("e"), "s");
    EXPECT_EQ(say("e"), "s");
    EXPECT_EQ(say(Request(1, 'n')), "z");
    EXPECT_EQ(bus->Remaining(), 0);

    const QJsonObject summary = reader.Read();
    EXPECT_EQ(summary["remaining"].toInt(-1), 0);
    const QJsonArray acknowledged = summary["acknowledged"].toArray();
    ASSERT_EQ(acknowledged.size(), 1);
    EXPECT_EQ(acknowledged[0].toObject()["terminal"].toInt(), 1);
    // A terminal without sub-terminals is reported with sub -1.
    EXPECT_EQ(acknowledged[0].toObject()["sub"].toInt(), -1);
    EXPECT_EQ(acknowledged[0].toObject()["record"].toString(), QString::fromLatin1(kRecord1));
}

TEST_F(MemoryBus, AcknowledgementOnANewConnectionDeletesNothing)
{
    build({"--terminal", "1:1"});
    EXPECT_EQ(say(Request(1, 'n')), kData1);
    // Reconnect starts a new connection, so the "e" is still answered but no longer refers to the
    // frame sent before. The clocking stays, and the report counts the connection.
    line.Reconnect();
    EXPECT_EQ(say("e"), "s");
    EXPECT_EQ(bus->Remaining(), 1);
    EXPECT_EQ(reader.Read()["connections"].toInt(), 1);
}

TEST_F(MemoryBus, FramesAreReportedByKindTimeRowsAndDisplayMessagesApart)
{
    // Terminal 3 has sub-terminal 1, and codes 2, 40 and 41 are row codes, so a frame with any
    // other code, such as 1, is reported as a display message.
    build({"--terminal", "1:0", "--terminal", "3:0/1:0", "--row-codes", "2,40-41"});
    // Each frame follows a 'p' request to its terminal, and both are answered "e"; hex in the
    // failure message shows the control bytes.
    const auto send = [&](int address, const QByteArray& content) {
        EXPECT_EQ(say(Request(address, 'p')), "e");
        EXPECT_EQ(say(Frame(content)), "e") << content.toHex().toStdString();
    };
    // 2024-03-09 14:05:07, each number plus one.
    send(1, QByteArray("1\x01", 2) + QByteArray("\x19\x04\x0a\x0f\x06\x08"));
    // The rows below expect code 40 from this frame, and code 2 with sub-code 5 from the next.
    send(1, "1\x28ROW");
    send(1, "1\x02\x05SUB");
    send(1, "1\x01Hello");
    // Addressed to sub-terminal 1 of terminal 3, which the report keeps as terminal 3, sub 1.
    send(3, "3c\x01\x29SUBROW");

    const QJsonObject summary = reader.Read();
    // Only the time frame lands in times, written out as text; rows keep the order they were sent
    // in.
    ASSERT_EQ(summary["times"].toArray().size(), 1);
    EXPECT_EQ(summary["times"][0]["value"].toString(), "2024-03-09 14:05:07");
    const QJsonArray rows = summary["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]["code"].toInt(), 40);
    EXPECT_EQ(rows[0]["text"].toString(), "ROW");
    EXPECT_EQ(rows[1]["code"].toInt(), 2);
    EXPECT_EQ(rows[1]["subCode"].toInt(), 5);
    EXPECT_EQ(rows[1]["text"].toString(), "SUB");
    EXPECT_EQ(rows[2]["terminal"].toInt(), 3);
    EXPECT_EQ(rows[2]["sub"].toInt(), 1);
    EXPECT_EQ(rows[2]["text"].toString(), "SUBROW");
    const QJsonArray messages = summary["messages"].toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0]["code"].toInt(), 1);
    EXPECT_EQ(messages[0]["text"].toString(), "Hello");
}

TEST_F(MemoryBus, LiveClockingsComeOnTheClockTerminalAfterTerminal)
{
    // A live clocking every 1000 ms over terminals 1 and 2, badges counted from 7.
    build({"--terminal", "1:0", "--terminal", "2:0", "--live-ms", "1000", "--first-badge", "7"});
    // say() sends before it advances, so this poll is answered at 0 ms and the next one at 999 ms,
    // both before the first live clocking is due at 1000 ms.
    EXPECT_EQ(say(Request(1, 'n'), 999), "z");
    EXPECT_EQ(say(Request(1, 'n'), 1), "z");
    EXPECT_EQ(say(Request(1, 'n')), Frame("1T101000007240309080701"));
    // Live clockings go out only when polled, so this 1000 ms sends nothing; it brings the second
    // clocking, which goes to terminal 2.
    EXPECT_EQ(say({}, 1000), "");
    EXPECT_EQ(say(Request(2, 'n')), Frame("2T102000008240309080801"));
    // Neither clocking was acknowledged, so both remain.
    EXPECT_EQ(reader.Read()["remaining"].toInt(), 2);
}

TEST_F(MemoryBus, LiveClockingsOnTheRealClockCarryThePcsDateAndTime)
{
    // With the real clock, the stamp comes from the PC's current time rather than from the
    // scheduler.
    build({"--terminal", "1:0", "--live-ms", "1000", "--first-badge", "7", "--clock", "real"});
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_EQ(say({}, 1000), "");
    const QByteArray reply = say(Request(1, 'n'));
    const QDateTime after = QDateTime::currentDateTime();
    // Ten bytes from offset 12 hold the stamp as yyMMddhhmm. Comparing with both before and after
    // allows for the minute changing during the exchange.
    const QByteArray stamp = reply.mid(12, 10);
    const auto at = [](const QDateTime& moment) { return moment.toString(QStringLiteral("yyMMddhhmm")).toLatin1(); };
    EXPECT_TRUE(stamp == at(before) || stamp == at(after)) << reply.toStdString();
}

TEST_F(MemoryBus, LiveClockingsStopAtTheirCount)
{
    // A clocking every 10 ms would give 100 in 1000 ms, but the count caps them at 3.
    build({"--terminal", "1:0", "--live-ms", "10", "--live-count", "3"});
    EXPECT_EQ(say({}, 1000), "");
    EXPECT_EQ(reader.Read()["remaining"].toInt(), 3);
}

// One exchange: the bytes sent (none if empty), the ms the scheduler then advances, and the whole
// reply expected in that time.
struct Step {
    QByteArray send;
    int ms;
    QByteArray expected;
};

// injected says whether the report must count any fault at all; breaks is how many line breaks the
// bus must raise.
struct FaultCase {
    const char* name;
    QStringList arguments;
    std::vector<Step> steps;
    bool injected = true;
    int breaks = 0;
};

// Flips the lowest bit of the second-to-last byte, where the badCheck case expects the broken
// check; the frame needs at least two bytes.
QByteArray WithCheckBroken(QByteArray frame)
{
    frame[frame.size() - 2] = static_cast<char>(frame[frame.size() - 2] ^ 0x01);
    return frame;
}

// Removes the one byte at position at from the copy taken by value.
QByteArray WithoutByte(QByteArray frame, qsizetype at)
{
    return frame.remove(at, 1);
}

class BusFaults : public MemoryBus, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(BusFaults, AnswerAsTheFaultSays)
{
    build(GetParam().arguments);
    for (const Step& step : GetParam().steps)
        EXPECT_EQ(say(step.send, step.ms).toHex(), step.expected.toHex()) << step.send.toHex().toStdString();
    // Compared as a bool: the clean cases must report no fault, the others at least one.
    EXPECT_EQ(reader.Read()["faultsInjected"].toInt() > 0, GetParam().injected);
    EXPECT_EQ(breaks, GetParam().breaks);
}

const QByteArray kPoll1 = Request(1, 'n');
const QByteArray kMessage = Frame("1\x01Hi");

// Steps run in order, and a "z" after a frame asks for it again, so a fault counted by reply can
// fall on a repeat. silentBurst withholds the third reply and, with a burst of 2, the fourth too,
// then answers the fifth. lateReplyOvertaken delays the second reply by 400 ms, has it overtaken
// by a repeat answered at once, and then hears nothing for 1000 ms. drop cuts the frame in half
// and raises one break.
INSTANTIATE_TEST_SUITE_P(
    InMemory, BusFaults,
    ::testing::Values(
        FaultCase{"clean", {"--terminal", "1:1"}, {{kPoll1, 0, kData1}}, false},
        FaultCase{"requestInTwoPieces", {"--terminal", "1:1"}, {{kPoll1.left(3), 29, ""}, {kPoll1.mid(3), 0, kData1}}, false},
        FaultCase{"endlessFrameThrownAway",
                  {"--terminal", "1:1"},
                  {{"v" + QByteArray(5000, '0'), 0, ""}, {kPoll1, 0, kData1}},
                  false},
        FaultCase{"noReply", {"--terminal", "1:1", "--no-reply", "1"}, {{kPoll1, 1000, ""}}},
        FaultCase{"silentBurst",
                  {"--terminal", "1:1", "--no-reply", "3", "--no-reply-burst", "2"},
                  {{kPoll1, 0, kData1}, {"z", 0, kData1}, {"z", 0, ""}, {"z", 0, ""}, {"z", 0, kData1}}},
        FaultCase{"badCheck", {"--terminal", "1:1", "--bad-check", "2"}, {{kPoll1, 0, kData1}, {"z", 0, WithCheckBroken(kData1)}}},
        FaultCase{"shortFrame", {"--terminal", "1:1", "--short", "1"}, {{kPoll1, 0, kData1.left(3) + kData1.right(3)}}},
        FaultCase{"lostByte", {"--terminal", "1:1", "--lose-byte", "1"}, {{kPoll1, 0, WithoutByte(kData1, kData1.size() / 2)}}},
        FaultCase{"garbage", {"--terminal", "1:1", "--garbage", "1"}, {{kPoll1, 0, QByteArray("\x00#\xff*\x7f", 5) + kData1}}},
        FaultCase{"lateReply", {"--terminal", "1:1", "--late", "1", "--late-ms", "400"}, {{kPoll1, 399, ""}, {{}, 1, kData1}}},
        FaultCase{"lateReplyOvertaken",
                  {"--terminal", "1:1", "--late", "2", "--late-ms", "400"},
                  {{kPoll1, 0, kData1}, {"z", 100, ""}, {"z", 0, kData1}, {{}, 1000, ""}}},
        FaultCase{"busyDisplay",
                  {"--terminal", "1:0", "--busy", "2"},
                  {{Request(1, 'p'), 0, "e"}, {kMessage, 0, "g"}, {Request(1, 'p'), 0, "e"}, {kMessage, 0, "g"},
                   {Request(1, 'p'), 0, "e"}, {kMessage, 0, "e"}}},
        FaultCase{"statusOnceWithheld",
                  {"--terminal", "3:0/1:0/2:0:f", "--status-z", "1"},
                  {{Request(3, 'l'), 0, "z"}, {Request(3, 'l'), 0, Frame("3S\x02\x01")}}},
        FaultCase{"statusAlwaysWithheld",
                  {"--terminal", "3:0/1:0", "--status-z", "-1"},
                  {{Request(3, 'l'), 0, "z"}, {Request(3, 'l'), 0, "z"}}},
        FaultCase{"subTerminalClocking",
                  {"--terminal", "3:0/2:1"},
                  {{Request(3, 'n'), 0, Frame("3T102000001240309080101")}, {"e", 0, "s"}, {Request(3, 'n'), 0, "z"}},
                  false},
        FaultCase{"drop", {"--terminal", "1:1", "--drop", "1"}, {{kPoll1, 0, kData1.left(kData1.size() / 2)}}, true, 1},
        FaultCase{"mute", {"--terminal", "1:1", "--mute", "1"}, {{kPoll1, 1000, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
