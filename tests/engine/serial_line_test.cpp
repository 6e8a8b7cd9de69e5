/*
 * These tests run tSerialLine over in-memory ports. A table drives the receive path that cuts
 * arriving bytes into reply frames and codes. Other tests cover sending, the RS485 turn-around on
 * a timer, the port settings and defaults a line opens with, its times and display text, and how
 * enabling and disabling a line interacts with starting and stopping acquisition.
 */
#include "engine_fixture.h"

#include "app/controller.h"
#include "engine/line.h"

#include <QTest>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class SerialLineTest : public EngineTest {};

// The receive path: pieces arriving one after the other while a terminal
// waits for a reply ended by one of the letters of ends.
struct ReceiveCase {
    const char* name;
    const char* ends;
    std::vector<QByteArray> pieces;
    std::vector<QByteArray> frames;
    std::vector<int> codes;
    // The bytes still pending once every piece has arrived.
    QByteArray kept;
};

class ReceivePath : public EngineTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceivePath, CutsRepliesAndCodes)
{
    tSerialLine* line = AddLine(1, 0, {1});
    NetRoot()->Start();
    // The test's end letters replace the set the terminal's poll asked for.
    line->fReplies.Expect(Ends(GetParam().ends));
    for (const QByteArray& piece : GetParam().pieces)
        Port(line).Arrive(piece);
    EXPECT_THAT(Terminal(line, 0).frames, ElementsAreArray(GetParam().frames));
    EXPECT_THAT(Terminal(line, 0).codes, ElementsAreArray(GetParam().codes));
    EXPECT_EQ(line->fReplies.Pending(), GetParam().kept);
}

// Only letters from e to z end a frame, and bytes after the end letter belong to the same frame.
// Up to a few digits and a carriage return form a code, and "1" then "2\r" gives code 2. A lone
// carriage return gives -1, six characters are no code, and an end letter takes precedence over a
// code.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceivePath,
    ::testing::Values(
        ReceiveCase{"ReplyInTwoPieces", "yz", {"v1234", "5678y"}, {"v12345678y"}, {}, ""},
        ReceiveCase{"BytesAfterTheEndLetterBelongToTheReply", "ez", {"xxe12"}, {"xxe12"}, {}, ""},
        ReceiveCase{"LetterOutsideTheSetEndsNothing", "ez", {"v12y"}, {}, {}, "v12y"},
        ReceiveCase{"OnlyLettersFromEToZEnd", "abcd", {"abcd"}, {}, {}, "abcd"},
        ReceiveCase{"DigitAndCarriageReturn", "yz", {"3\r"}, {}, {3}, ""},
        ReceiveCase{"LoneCarriageReturn", "yz", {"\r"}, {}, {-1}, ""},
        ReceiveCase{"CodeInTwoPieces", "yz", {"1", "2\r"}, {}, {2}, ""},
        ReceiveCase{"SixCharactersAreNoCode", "yz", {"12345\r"}, {}, {}, "12345\r"},
        ReceiveCase{"EndLetterWinsOverCode", "ez", {"3\re"}, {"3\re"}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialLineTest, SendingDropsWhatWasGatheredAndWritesTheText)
{
    tSerialLine* line = AddLine(1, 0, {1});
    NetRoot()->Start();
    Port(line).Arrive("junk");
    Port(line).TakeWritten();
    // The pending "junk" is dropped before sending, and only the text goes out.
    line->SendAndWait("e", 400, Ends("s"));
    EXPECT_EQ(line->fReplies.Pending(), "");
    EXPECT_EQ(Port(line).TakeWritten(), "e");
}

// On a two-wire bus the request waits for the turn-around without holding up
// the program: the event loop goes on, and the request leaves after it.
TEST_F(SerialLineTest, TheRs485TurnAroundWaitsOnATimerNotOnTheProgram)
{
    // With Rs485 set, the first poll is held back on a timer instead of being written at once.
    Options().Rs485 = 5;
    tSerialLine* line = AddLine(1, 0, {1});
    NetRoot()->Start();
    EXPECT_EQ(Port(line).written, "") << "nothing on the bus before the turn-around";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Port(line).written.isEmpty(); }, 5000));
    EXPECT_EQ(Port(line).TakeWritten(), "P1");
}

TEST_F(SerialLineTest, OpensItsPortWithTheLineSettings)
{
    tSerialLine* line = AddLine(1, 0, {1});
    line->fSpeed = 9600;
    line->fParity = u'E';
    line->fDataBits = 8;
    line->fStopBits = 2;
    // The second line keeps the defaults 2400, odd, 7 and 1, and port number 31 opens as Com32.
    tSerialLine* second = AddLine(2, 31, {1});
    NetRoot()->Start();

    EXPECT_THAT(Port(line).openedDevices, ElementsAre("Com1"));
    EXPECT_EQ(Port(line).BaudRate(), TBaudRate::cbr9600);
    EXPECT_EQ(Port(line).Parity(), TParity::paEven);
    EXPECT_EQ(Port(line).Databits(), TDatabits::da8);
    EXPECT_EQ(Port(line).Stopbits(), TStopbits::sb20);
    EXPECT_THAT(Port(second).openedDevices, ElementsAre("Com32"));
    EXPECT_EQ(Port(second).BaudRate(), TBaudRate::cbr2400);
    EXPECT_EQ(Port(second).Parity(), TParity::paOdd);
    EXPECT_EQ(Port(second).Databits(), TDatabits::da7);
    EXPECT_EQ(Port(second).Stopbits(), TStopbits::sb10);
    // Each line logs OpenComm with its port number, followed by OpenOk.
    EXPECT_THAT(events, ElementsAre("1 " + Msg("OpenComm") + "1", "1 " + Msg("OpenOk"),
                                    "2 " + Msg("OpenComm") + "32", "2 " + Msg("OpenOk")));
}

TEST_F(SerialLineTest, TimesAndDisplayText)
{
    tSerialLine* line = AddLine(4, 0, {3, 9});
    line->fDescr = QStringLiteral("Gate house");
    // The display text is made of the number, COM1 with the default settings, and the description.
    EXPECT_EQ(line->GetDisplayText(), " 4 COM1 2400 O 7 1 Gate house");
    EXPECT_EQ(line->GetPauseTime(), 500);
    EXPECT_EQ(line->GetDataTime(), 4000);
    EXPECT_EQ(line->GetEotTime(), 400);
    EXPECT_EQ(line->GetInterval(), 10000);
    EXPECT_EQ(line->GetRetryDelay(), 3000);
    // The highest address comes from the terminals, and FindTerminal looks a terminal up by
    // address.
    EXPECT_EQ(line->GetMaxAddress(), 9);
    EXPECT_EQ(line->FindTerminal(9), line->fChildren.At(1));
    EXPECT_EQ(line->FindTerminal(4), nullptr);

    tLine plain(nullptr, 7, QStringLiteral("Card line"), QStringLiteral("LINE"));
    plain.fLineNo = 3;
    EXPECT_EQ(plain.GetDisplayText(), " 7 LINE 3 Card line");
    // A plain line reports -1 as its highest address.
    EXPECT_EQ(plain.GetMaxAddress(), -1);
}

TEST_F(SerialLineTest, EnablingAStoppedLineDuringAcquisitionStartsOnlyThatLine)
{
    tSerialLine* first = AddLine(1, 0, {1});
    tSerialLine* second = AddLine(2, 1, {1});
    tController controller;
    controller.StartAcquisition();
    ASSERT_EQ(second->fTask->fState, TaskState::tsPolling);

    // Disabling during a poll lets the reply arrive. Once it does, the line goes idle and closes
    // its port.
    second->Disable();
    EXPECT_EQ(second->fTask->fState, TaskState::tsPolling) << "the exchange under way finishes first";
    Port(second).Arrive("v1y");
    EXPECT_EQ(second->fTask->fState, TaskState::tsIdle);
    EXPECT_FALSE(Port(second).Enabled());

    Port(first).TakeWritten();
    // Enabling during acquisition reopens only this line's port, which makes two opens in all. The
    // other line is neither reopened nor polled again.
    second->Enable();
    EXPECT_EQ(second->fTask->fState, TaskState::tsPolling);
    EXPECT_EQ(Port(second).openAttempts, 2);
    EXPECT_EQ(Port(first).openAttempts, 1);
    EXPECT_EQ(Port(first).written, "");
}

// Switched off and on again while the tree stops, in each state the line's
// task can be in then: the stop ends, and at the next start the line is
// polled like the others.
TEST_F(SerialLineTest, ALineReEnabledWhileStoppingIsPolledAtTheNextStart)
{
    enum class When { ExchangeUnderWay, ClosedWhileOff, AlreadyStopped };
    for (const When when : {When::ExchangeUnderWay, When::ClosedWhileOff, When::AlreadyStopped}) {
        SCOPED_TRACE(static_cast<int>(when));
        const bool exchangeUnderWay = when != When::AlreadyStopped;
        // Every case gets a fresh tree. The list of ports is cleared so that it holds only the new
        // lines' ports.
        FreeNetRoot();
        SetNetRoot(std::make_unique<tNet>(nullptr, 0, QStringLiteral("PC")));
        ports.clear();
        tSerialLine* first = AddLine(1, 0, {1});
        tSerialLine* second = AddLine(2, 1, {1});
        tController controller;
        // The stop of the tree is reported to the controller, which replaces the fixture's journal
        // handler.
        NetRoot()->SetAcquisitionStoppedHandler([&controller] { controller.AcquisitionStopped(); });
        controller.StartAcquisition();
        // In the AlreadyStopped case, the second line is off and its exchange has finished before
        // the stop begins.
        if (!exchangeUnderWay) {
            second->Disable();
            Port(second).Arrive("v1y");
            ASSERT_EQ(second->fTask->fState, TaskState::tsIdle);
        }
        controller.StopAcquisition();
        second->Disable();
        if (when == When::ClosedWhileOff)
            Port(second).Arrive("v1y");
        second->Enable();
        // The replies finish the outstanding exchanges, and only then can the stop complete.
        Port(first).Arrive("v1y");
        if (when == When::ExchangeUnderWay)
            Port(second).Arrive("v1y");
        ASSERT_EQ(controller.State(), AcquisitionState::Idle);

        controller.StartAcquisition();
        EXPECT_EQ(first->fTask->fState, TaskState::tsPolling);
        EXPECT_EQ(second->fTask->fState, TaskState::tsPolling);
        EXPECT_TRUE(Port(second).Enabled());
        // Both exchanges end again, so the controller is idle before the next case.
        controller.StopAcquisition();
        Port(first).Arrive("v1y");
        Port(second).Arrive("v1y");
        EXPECT_EQ(controller.State(), AcquisitionState::Idle);
    }
}

TEST_F(SerialLineTest, EnablingWhileAcquisitionIsIdleStartsNothing)
{
    tSerialLine* line = AddLine(1, 0, {1});
    // With no acquisition running, Enable neither starts the task nor opens the port.
    line->Disable();
    line->Enable();
    EXPECT_EQ(line->fTask->fState, TaskState::tsIdle);
    EXPECT_EQ(Port(line).openAttempts, 0);
}

} // namespace
