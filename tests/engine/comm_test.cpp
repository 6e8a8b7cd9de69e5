/*
 * These tests run TComm, the real serial port, against a pseudo-terminal. The fixture maps Com1 in
 * the options' [Ports] section to the pseudo-terminal and Com2 to a path that does not exist. The
 * tests cover settings, writing and hearing bytes, refusals on paths that are no device, a serial
 * line polling through the pseudo-terminal, the three-second retry after a failed open, and the
 * reopen after the device goes away.
 */
#include "engine_fixture.h"

#include "engine/comm.h"
#include "engine/port_factory.h"
#include "engine/pty_pair.h"

#include <QDir>
#include <QTest>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// This is the upper bound for waits on real input and output. Each wait ends as soon as its
// condition holds.
constexpr int kEventWaitMs = 5000;

// What a pseudo-terminal keeps of the line settings: it may refuse parity
// and character sizes other than 8 bits, having no framing to apply them to.
struct Settings {
    // Only the output speed and the stop-bit flag are compared, because these survive on a
    // pseudo-terminal.
    speed_t speed;
    bool twoStops;
    bool operator==(const Settings&) const = default;
};

void PrintTo(const Settings& s, std::ostream* out)
{
    *out << "speed " << s.speed << " two stops " << s.twoStops;
}

Settings Read(const termios& t)
{
    return {cfgetospeed(&t), (t.c_cflag & CSTOPB) != 0};
}

// Runs f and returns the ECommError text, including its error-code suffix, or "nothing raised" if
// f threw none.
template <class F>
std::string Raised(F&& f)
{
    try {
        f();
    } catch (const ECommError& e) {
        return e.what();
    }
    return "nothing raised";
}

// Real ports on pseudo-terminals, reached through the options' [Ports] names.
class CommTest : public EngineTest {
protected:
    CommTest()
    {
        // An empty factory replaces the fixture's in-memory one, so ports and lines get real TComm
        // objects. The fixture's destructor puts back the factory it saved first.
        SetCommFactory({});
        folder.write(QStringLiteral("Quorvin.Ini"), "[Ports]\r\nCom1=" + pty.DevicePath().toLocal8Bit() +
                                            "\r\nCom2=" + folder.file("missing").toLocal8Bit() + "\r\n");
    }

    // The member is built before the constructor body runs, so its device path is already known
    // when the options file is written.
    PtyPair pty;
};

TEST_F(CommTest, PortNamedByNumberWritesAndHearsTheOtherSide)
{
    ASSERT_TRUE(pty.IsOpen());
    TComm port;
    port.SetDeviceName(QStringLiteral("Com1"));
    port.SetBaudRate(TBaudRate::cbr4800);
    port.SetParity(TParity::paEven);
    port.SetStopbits(TStopbits::sb20);
    // InQueue reports -1 while the port is closed.
    EXPECT_EQ(port.InQueue(), -1);
    EXPECT_EQ(port.DevicePath(), pty.DevicePath());
    port.Open();
    ASSERT_TRUE(port.Enabled());
    // The speed and stop bits set before Open are put on the device as it opens. Parity is not
    // compared.
    EXPECT_EQ(Read(pty.Settings()), (Settings{B4800, true}));

    EXPECT_EQ(port.Write("ss11\x01n"), 6);
    EXPECT_EQ(pty.Receive(6), "ss11\x01n");

    QList<int> counts;
    QByteArray received;
    // OnRxChar passes the number of bytes waiting. The handler checks that InQueue agrees and
    // reads exactly that many, and the wait below allows the two bytes to come over several calls.
    port.OnRxChar = [&](int count) {
        counts << count;
        EXPECT_EQ(port.InQueue(), count);
        received += port.Read(count);
    };
    pty.Send("z\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 2; }, kEventWaitMs));
    EXPECT_EQ(received, "z\r");
    EXPECT_EQ(port.InQueue(), 0);

    // A setting changed while the port is open reaches the device at once.
    port.SetBaudRate(TBaudRate::cbr1200);
    EXPECT_EQ(Read(pty.Settings()).speed, B1200) << "applied at once while open";
    // The device name cannot change while the port is open.
    EXPECT_THAT(Raised([&] { port.SetDeviceName(QStringLiteral("Com2")); }),
                "Device already assigned (open) (Error: -1) ");
    port.SetDtr(false);

    port.Close();
    EXPECT_FALSE(port.Enabled());
    // Once closed, InQueue and Write report -1 and SetDtr raises. Settings changed while the port
    // is closed take effect at the next Open.
    EXPECT_EQ(port.InQueue(), -1);
    EXPECT_EQ(port.Write("x"), -1);
    EXPECT_THAT(Raised([&] { port.SetDtr(true); }), "Port not open, unable to complete operation (Error: -1) ");
    port.SetBaudRate(TBaudRate::cbr9600);
    port.SetStopbits(TStopbits::sb10);
    port.Open();
    EXPECT_EQ(Read(pty.Settings()), (Settings{B9600, false}));
}

TEST_F(CommTest, WhatIsNoDeviceFailsAndLeavesThePortClosed)
{
    folder.write("plain.txt", "text");
    QDir(folder.path()).mkdir("folder");
    struct Case {
        QString name;
        std::string error;
    };
    // A regular file and a folder both fail with code -1. Com2, a missing path, and Com0, which
    // has no [Ports] entry, both fail with code 2.
    const Case cases[] = {
        {folder.file("plain.txt"), "Invalid device handle, access denied (Error: -1) "},
        {folder.file("folder"), "Invalid device handle, access denied (Error: -1) "},
        {QStringLiteral("Com2"), "Error accessing specified device (Error: 2) "},
        {QStringLiteral("Com0"), "Error accessing specified device (Error: 2) "},
    };
    for (const Case& c : cases) {
        TComm port;
        port.SetDeviceName(c.name);
        EXPECT_EQ(Raised([&] { port.Open(); }), c.error) << c.name.toStdString();
        EXPECT_FALSE(port.Enabled());
    }
}

TEST_F(CommTest, SerialLineTalksThroughThePseudoTerminal)
{
    ASSERT_TRUE(pty.IsOpen());
    // Port number 0 opens as Com1, which is the pseudo-terminal.
    tSerialLine* line = AddLine(1, 0, {1});
    line->fSpeed = 9600;
    line->fStopBits = 2;
    NetRoot()->Start();
    ASSERT_EQ(line->fTask->fState, TaskState::tsPolling);
    EXPECT_EQ(Read(pty.Settings()), (Settings{B9600, true}));
    EXPECT_EQ(pty.Receive(2), "P1");

    // "v12" has no end letter, so it stays pending. The later "y" completes one frame of six
    // bytes.
    pty.Send("v12");
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->fReplies.Pending() == "v12"; }, kEventWaitMs));
    pty.Send("34y");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Terminal(line, 0).frames.isEmpty(); }, kEventWaitMs));
    EXPECT_THAT(Terminal(line, 0).frames, ElementsAre("v1234y"));
    EXPECT_EQ(pty.Receive(2), "P1") << "the next turn";

    // A digit followed by a carriage return arrives as code 3, not as a frame.
    pty.Send("3\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Terminal(line, 0).codes.isEmpty(); }, kEventWaitMs));
    EXPECT_THAT(Terminal(line, 0).codes, ElementsAre(3));
}

TEST_F(CommTest, UnopenablePortIsRetriedEveryThreeSeconds)
{
    // Port number 1 is Com2, the missing path, so every open fails.
    tSerialLine* line = AddLine(1, 1, {1});
    NetRoot()->Start();
    const QString failure = "1 " + Msg("ErrOpenComm") + " Status= 1";
    EXPECT_EQ(TakeEvents().count(failure), 1);
    // One tick short of 3000 ms brings no retry. The next tick brings exactly one failure event,
    // and so does each following 3000 ms.
    Wait(3000 - kTickMs);
    EXPECT_EQ(TakeEvents().count(failure), 0);
    Wait(kTickMs);
    EXPECT_EQ(TakeEvents().count(failure), 1);
    Wait(3000);
    EXPECT_EQ(TakeEvents().count(failure), 1);
    EXPECT_EQ(line->fTask->fState, TaskState::tsWaitReopen);
    EXPECT_TRUE(line->InError());
}

TEST_F(CommTest, LineWhoseDeviceWentAwayReopensIt)
{
    ASSERT_TRUE(pty.IsOpen());
    tSerialLine* line = AddLine(1, 0, {1});
    NetRoot()->Start();
    ASSERT_EQ(line->fTask->fState, TaskState::tsPolling);
    // Closing the other side makes the device report loss. The line then logs PortLost, closes its
    // port and waits to reopen.
    pty.CloseOtherSide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->fTask->fState == TaskState::tsWaitReopen; }, kEventWaitMs));
    EXPECT_THAT(events, Contains("1 " + Msg("PortLost") + " Status= 3"));
    EXPECT_FALSE(line->fPort->Enabled());
}

} // namespace
