/*
 * Drives the serial polling task of one line through its states by feeding bytes into a fake port
 * and stepping the timer manager by hand, then checks what was written, the task state, the
 * journal and the events. Each test builds a line with AddLine, starts the net root, and then
 * alternates Arrive, Leave or LoseDevice on the port with Tick. The port's written text and the
 * journal and events lists build up until a Take call empties them, so tests empty them before the
 * step they check. Answers of "z" play a terminal with nothing to send, "v…y" a data reply, and
 * digit-plus-CR or a lone CR a selection code.
 */
#include "engine_fixture.h"

#include "xml/xml_term.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Delays counted in ticks, each a millisecond figure divided by 200 with integer division: the 500
// pause gives 2 ticks, the 4000 reply wait 20, the 10000 interval 50 and the 3000 retry 15.
constexpr int kPauseTicks = 500 / 200;
constexpr int kDataTicks = 4000 / 200;
constexpr int kIntervalTicks = 10000 / 200;
constexpr int kRetryTicks = 3000 / 200;

// Builds an event line in the "id text" form, so Event(1, "x") gives "1 x".
QString Event(int32_t id, const QString& text)
{
    return QStringLiteral("%1 %2").arg(id).arg(text);
}

class SerialTaskTest : public EngineTest {};

TEST_F(SerialTaskTest, OnlyTerminalWithNothingToSendIsPolledAgainAfterThePause)
{
    tSerialLine* line = AddLine(1, 0, {1});
    NetRoot()->Start();
    EXPECT_EQ(Port(line).TakeWritten(), "P1");

    // Each round makes the answer re-arm the pause: one tick short of it nothing is written, and
    // the next tick brings the poll.
    for (int round = 0; round < 3; ++round) {
        Port(line).Arrive("z");
        Tick(kPauseTicks - 1);
        EXPECT_EQ(Port(line).TakeWritten(), "");
        Tick();
        EXPECT_EQ(Port(line).TakeWritten(), "P1");
    }
    EXPECT_EQ(line->fTask->fState, TaskState::tsPolling);
    // The port is opened once for the whole run, not once per round.
    EXPECT_EQ(Port(line).openAttempts, 1);
}

TEST_F(SerialTaskTest, NoEnabledTerminalWaitsIntervalBetweenLooks)
{
    tSerialLine* line = AddLine(1, 0, {1, 2});
    Terminal(line, 0).fEnabled = false;
    Terminal(line, 1).fEnabled = false;
    NetRoot()->Start();
    EXPECT_EQ(line->fTask->fState, TaskState::tsWaitCycle);

    // Three whole intervals with nothing enabled write nothing and do not reopen the port.
    Tick(3 * kIntervalTicks);
    EXPECT_EQ(line->fTask->fState, TaskState::tsWaitCycle);
    EXPECT_EQ(Port(line).written, "");
    EXPECT_EQ(Port(line).openAttempts, 1);

    // Enabling a terminal while the task waits is picked up at the next interval, with no restart.
    Terminal(line, 1).fEnabled = true;
    Tick(kIntervalTicks);
    EXPECT_EQ(Port(line).TakeWritten(), "P2");
}

TEST_F(SerialTaskTest, StopWithNoTerminalCurrentClosesAtOnce)
{
    tSerialLine* line = AddLine(1, 0, {1});
    Terminal(line, 0).fEnabled = false;
    NetRoot()->Start();
    TakeEvents();
    NetRoot()->Stop();
    // With no terminal current, Stop closes the port inside the call itself.
    EXPECT_THAT(TakeEvents(), ElementsAre(Event(1, Msg("CloseComm") + "1"), Event(1, Msg("CloseOk")),
                                          QStringLiteral("acquisition stopped")));
    EXPECT_FALSE(Port(line).Enabled());
}

TEST_F(SerialTaskTest, StopDuringAnExchangeLetsItFinishThenClosesBeforeTheNextTerminal)
{
    tSerialLine* line = AddLine(1, 0, {1, 2});
    NetRoot()->Start();
    TakeJournal();
    TakeEvents();

    NetRoot()->Stop();
    // Stop only records the request while a reply is awaited, and the port stays open.
    EXPECT_THAT(TakeJournal(), ElementsAre("1 stop"));
    EXPECT_TRUE(Port(line).Enabled());

    Port(line).Arrive("v1234y");
    EXPECT_THAT(TakeJournal(), ElementsAre("1 data", "acquisition stopped"));
    EXPECT_THAT(TakeEvents(), ElementsAre(Event(1, Msg("CloseComm") + "1"), Event(1, Msg("CloseOk")),
                                          QStringLiteral("acquisition stopped")));
    EXPECT_EQ(line->fTask->fState, TaskState::tsIdle);
    EXPECT_FALSE(Port(line).Enabled());
    // Only P1 was ever written, because the line closed before P2 could be polled.
    EXPECT_EQ(Port(line).TakeWritten(), "P1");
}

TEST_F(SerialTaskTest, StopDuringThePauseEndsTheTurnAtOnce)
{
    tSerialLine* line = AddLine(1, 0, {1, 2});
    NetRoot()->Start();
    Port(line).Arrive("z");
    TakeJournal();
    NetRoot()->Stop();
    // During the pause no exchange is pending, so Stop finishes inside the call.
    EXPECT_THAT(TakeJournal(), ElementsAre("1 stop", "acquisition stopped"));
    // The pause timer that was still armed finds the task idle.
    Tick(kPauseTicks);
    EXPECT_THAT(TakeJournal(), IsEmpty());
}

TEST_F(SerialTaskTest, TimerMessagePostedBeforeTheReplyIsIgnored)
{
    tSerialLine* line = AddLine(1, 0, {1});
    NetRoot()->Start();
    Port(line).TakeWritten();
    // The reply timeout runs out, but its message waits in the queue while
    // the reply arrives.
    for (int i = 0; i < kDataTicks; ++i)
        TimerManager()->OnTick();
    Port(line).Arrive("z");
    TakeJournal();
    QCoreApplication::sendPostedEvents(nullptr, tTimerMessage::MessageType());
    // The stale timeout finds the exchange already answered and does nothing.
    EXPECT_THAT(TakeJournal(), IsEmpty());

    Tick(kPauseTicks);
    EXPECT_THAT(TakeJournal(), ElementsAre("1 pause over", "1 poll"));
}

TEST_F(SerialTaskTest, ReplyTimeoutHandsTheTerminalTheBytesStillWaiting)
{
    tSerialLine* line = AddLine(1, 0, {1});
    // Two tries let the terminal see both timeouts: first the "v12" left unannounced in the port,
    // then an empty frame once those bytes were handed over.
    Terminal(line, 0).maxTries = 2;
    NetRoot()->Start();
    Port(line).Leave("v12");
    Tick(kDataTicks);
    EXPECT_THAT(Terminal(line, 0).frames, ElementsAre("v12"));
    Tick(kDataTicks);
    EXPECT_THAT(Terminal(line, 0).frames, ElementsAre("v12", ""));
}

TEST_F(SerialTaskTest, FailedTerminalWithoutSinglePassGoesOnPolling)
{
    tSerialLine* line = AddLine(1, 0, {1, 2});
    NetRoot()->Start();
    Port(line).TakeWritten();
    Tick(kDataTicks);
    // One timeout puts terminal 1 in error, and polling moves on to terminal 2.
    EXPECT_TRUE(Terminal(line, 0).InError());
    EXPECT_EQ(Port(line).TakeWritten(), "P2");
    Tick(kDataTicks);
    // A second timeout still wraps back to terminal 1 without failing the run.
    EXPECT_EQ(Port(line).TakeWritten(), "P1") << "every terminal in error: a serial line still polls";
    EXPECT_FALSE(NetRoot()->fFailed);
    EXPECT_EQ(line->fTask->fState, TaskState::tsPolling);
}

TEST_F(SerialTaskTest, CodesChooseTheTerminalOrForceAPassWithShortPauses)
{
    tSerialLine* line = AddLine(1, 0, {1, 2, 3});
    NetRoot()->Start();
    Port(line).Arrive("z");
    Port(line).TakeWritten();

    // A code naming an address polls that terminal at once, skipping terminal 2.
    Port(line).Arrive("3\r");
    EXPECT_EQ(Port(line).TakeWritten(), "P3");

    Port(line).Arrive("z");
    // A lone CR forces a pass over every terminal starting at the first, and each "z" then waits
    // one tick instead of the line's two-tick pause.
    Port(line).Arrive("\r");
    EXPECT_EQ(Port(line).TakeWritten(), "P1");
    for (const char* next : {"P2", "P3"}) {
        Port(line).Arrive("z");
        Tick();
        EXPECT_EQ(Port(line).TakeWritten(), next) << "a forced pass pauses 60 ms";
    }
    Port(line).Arrive("z");
    Tick();
    // After P3 the pass is done, so the line's own two-tick pause applies again.
    EXPECT_EQ(Port(line).TakeWritten(), "") << "the pass is over: the line's own pause";
    Tick();
    EXPECT_EQ(Port(line).TakeWritten(), "P1");
}

TEST_F(SerialTaskTest, CodeForAnUnknownAddressWaitsTheIntervalWhateverArrivesMeanwhile)
{
    tSerialLine* line = AddLine(1, 0, {1});
    NetRoot()->Start();
    Port(line).Arrive("z");
    Port(line).Arrive("7\r");
    // Address 7 has no terminal, so the task waits a whole interval.
    EXPECT_EQ(line->fTask->fState, TaskState::tsWaitCycle);
    // A reply arriving during that wait does not cut it short.
    Port(line).Arrive("z");
    Port(line).TakeWritten();
    Tick(kIntervalTicks);
    EXPECT_EQ(Port(line).TakeWritten(), "P1");
}

TEST_F(SerialTaskTest, UnopenablePortIsRetriedEveryRetryDelayUntilItOpens)
{
    tSerialLine* line = AddLine(1, 0, {1});
    Port(line).refuseOpen = true;
    NetRoot()->Start();
    EXPECT_THAT(TakeEvents(), ElementsAre(Event(1, Msg("OpenComm") + "1"),
                                          Event(1, Msg("ErrOpenComm") + " Status= 1")));
    EXPECT_TRUE(line->InError());
    EXPECT_EQ(line->fTask->fState, TaskState::tsWaitReopen);

    // The retry comes exactly after kRetryTicks: one tick earlier there has been no second
    // attempt.
    Tick(kRetryTicks - 1);
    EXPECT_EQ(Port(line).openAttempts, 1);
    Tick();
    EXPECT_EQ(Port(line).openAttempts, 2);

    Port(line).refuseOpen = false;
    Tick(kRetryTicks);
    EXPECT_EQ(Port(line).openAttempts, 3);
    // A successful reopen clears the line's error and polling starts with P1.
    EXPECT_FALSE(line->InError());
    EXPECT_EQ(Port(line).TakeWritten(), "P1");
}

TEST_F(SerialTaskTest, StopWhileWaitingToReopenStopsAtOnce)
{
    tSerialLine* line = AddLine(1, 0, {1});
    Port(line).refuseOpen = true;
    NetRoot()->Start();
    NetRoot()->Stop();
    EXPECT_THAT(TakeJournal(), Contains("acquisition stopped"));
    Tick(2 * kRetryTicks);
    // No reopen timer survives Stop: two retry delays pass with no new attempt.
    EXPECT_EQ(Port(line).openAttempts, 1);
    EXPECT_EQ(line->fTask->fState, TaskState::tsIdle);
}

TEST_F(SerialTaskTest, LostDeviceIsClosedAndReopenedAfterTheRetryDelay)
{
    tSerialLine* line = AddLine(1, 0, {1});
    NetRoot()->Start();
    TakeEvents();
    Port(line).LoseDevice();
    // Status 3 accompanies the lost port in the event text.
    EXPECT_THAT(TakeEvents(), Contains(Event(1, Msg("PortLost") + " Status= 3")));
    EXPECT_EQ(line->fTask->fState, TaskState::tsWaitReopen);
    Port(line).TakeWritten();
    Tick(kRetryTicks);
    // The reopen after the retry delay is the second open attempt of the run.
    EXPECT_EQ(Port(line).openAttempts, 2);
    EXPECT_EQ(Port(line).TakeWritten(), "P1");
}

// Single-pass mode ("/S3"): one answer per poll, "" for silence.
struct SinglePassCase {
    // Test name shown by the parameter generator.
    const char* name;
    // One answer per poll in order; the empty array stands for silence, left to time out.
    std::vector<QByteArray> answers;
    // Expected fFailed of the net root once the run has ended.
    bool failed;
};

class SinglePass : public EngineTest, public ::testing::WithParamInterface<SinglePassCase> {};

// Eight terminals give enough polls for every case to end before the list wraps.
TEST_P(SinglePass, EndsTheRunAndClosesTheLine)
{
    Switches().SinglePassLimit = 3;
    tSerialLine* line = AddLine(1, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    NetRoot()->Start();
    for (const QByteArray& answer : GetParam().answers) {
        ASSERT_EQ(line->fTask->fState, TaskState::tsPolling);
        if (answer.isEmpty()) {
            // Silence is played by waiting out the whole reply timeout.
            Tick(kDataTicks);
        } else {
            Port(line).Arrive(answer);
            // Only "z" needs the pause waited out; the test expects any other answer to lead
            // straight to the next poll, because the next loop step asserts the polling state
            // before acting.
            if (answer == "z")
                Tick(kPauseTicks);
        }
    }
    EXPECT_EQ(line->fTask->fState, TaskState::tsIdle);
    EXPECT_THAT(journal, Contains("acquisition stopped"));
    // Counting 'P' bytes gives the number of polls, which must equal the number of answers.
    EXPECT_EQ(Port(line).written.count('P'), static_cast<qsizetype>(GetParam().answers.size()))
        << "no terminal is polled after the end";
    EXPECT_EQ(NetRoot()->fFailed, GetParam().failed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SinglePass,
    ::testing::Values(SinglePassCase{"FourthIdleTerminal", {"z", "z", "z", "z"}, true},
                      SinglePassCase{"DataRestartsTheCount", {"z", "z", "v1y", "z", "z", "z", "z"}, true},
                      SinglePassCase{"FailedTerminalAtOnce", {"z", ""}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialTaskTest, SinglePassLineWithNoEnabledTerminalClosesWithoutFailing)
{
    Switches().SinglePassLimit = 3;
    tSerialLine* line = AddLine(1, 0, {1});
    Terminal(line, 0).fEnabled = false;
    NetRoot()->Start();
    // One interval is enough for a single-pass line with nothing enabled to end the run.
    Tick(kIntervalTicks);
    EXPECT_EQ(line->fTask->fState, TaskState::tsIdle);
    EXPECT_THAT(journal, Contains("acquisition stopped"));
    EXPECT_FALSE(NetRoot()->fFailed);
}

// Trees in which nothing, or not everything, has a pass to make: the run ends
// all the same, without failing.
struct NothingToPollCase {
    const char* name;
    // Adds the case's elements to the net root before Start, using the fixture to build lines.
    std::function<void(tNet&, EngineTest&)> build;
    // Ticks to run before checking; 0 for trees that end inside Start.
    int ticks;
};

class SinglePassTree : public EngineTest, public ::testing::WithParamInterface<NothingToPollCase> {};

TEST_P(SinglePassTree, EndsWithoutFailing)
{
    Switches().SinglePassLimit = 3;
    GetParam().build(*NetRoot(), *this);
    NetRoot()->Start();
    Tick(GetParam().ticks);
    EXPECT_THAT(journal, Contains("acquisition stopped"));
    EXPECT_FALSE(NetRoot()->fFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, SinglePassTree,
    ::testing::Values(
        NothingToPollCase{"LineWithoutTerminals", [](tNet&, EngineTest& t) { t.AddLine(1, 0, {}); }, 0},
        NothingToPollCase{"OnlyDisabledLines",
                          [](tNet&, EngineTest& t) { t.AddLine(1, 0, {1})->fEnabled = false; }, 0},
        NothingToPollCase{"NoLines", [](tNet&, EngineTest&) {}, 0},
        NothingToPollCase{"XmlTerminalBesideALine",
                          [](tNet& root, EngineTest& t) {
                              // An XML terminal added straight under the root, beside a line whose
                              // only terminal is disabled.
                              root.AddChild(std::make_unique<tXmlTerm>(&root, 7, QStringLiteral("x"),
                                                                       QStringLiteral("XMLTERM")));
                              EngineTest::Terminal(t.AddLine(1, 0, {1}), 0).fEnabled = false;
                          },
                          kIntervalTicks}),
    [](const auto& info) { return std::string(info.param.name); });

// A line that finds no free timer could never be polled: it says so, with
// what to change, instead of staying silent.
TEST_F(SerialTaskTest, ALineWithoutAFreeTimerIsMarkedAndSaysWhatToChange)
{
    // Replaces the fixture's timer manager with one of capacity 1, so the second line finds no
    // free slot.
    FreeTimerManager();
    CreateTimerManager(1, kTickMs, tTickSource::Manual);
    AddLine(1, 0, {1});
    tSerialLine* second = AddLine(2, 1, {1});
    EXPECT_THROW(NetRoot()->Start(), tMsgError);
    // Start throws, and the line that got no timer is marked in error with its own event.
    EXPECT_TRUE(second->fInError);
    EXPECT_THAT(events, Contains(QStringLiteral("2 ") + Msg("TimersExhausted")));
}

TEST_F(SerialTaskTest, SinglePassLineThatCannotOpenClosesAndFailsTheRun)
{
    Switches().SinglePassLimit = 3;
    tSerialLine* line = AddLine(1, 0, {1});
    Port(line).refuseOpen = true;
    NetRoot()->Start();
    EXPECT_THAT(journal, Contains("acquisition stopped"));
    EXPECT_TRUE(NetRoot()->fFailed);
    // A single-pass line does not retry the open: the retry delay passes with one attempt only.
    Tick(kRetryTicks);
    EXPECT_EQ(Port(line).openAttempts, 1);
}

// Line kinds that reuse the serial task: a call in progress, a TCP/IP link.
class tCallLine : public tSerialLine {
public:
    using tSerialLine::tSerialLine;
    // Counts Disconnect calls, standing in for hanging up the call.
    int hangUps = 0;
    bool IsTelephone() const override { return true; }
    void Disconnect() override { ++hangUps; }
};

class tLinkLine : public tSerialLine {
public:
    using tSerialLine::tSerialLine;
    bool IsTcpIp() const override { return true; }
};

TEST_F(SerialTaskTest, CallEndsAtTheFifthAnswerWithNothingToSend)
{
    auto* line = AddLine<tCallLine>(1, 0, {1});
    NetRoot()->Start();
    for (int answer = 1; answer <= 5; ++answer) {
        // No hang-up is allowed before the fifth answer.
        EXPECT_EQ(line->hangUps, 0);
        Port(line).Arrive("z");
        Tick(kPauseTicks);
    }
    EXPECT_EQ(line->hangUps, 1);
    // After the fifth "z" the call is hung up once and the task is left closing.
    EXPECT_EQ(line->fTask->fState, TaskState::tsClosing);
    EXPECT_THAT(events, Contains(Event(1, Msg("CommEnded"))));
}

TEST_F(SerialTaskTest, CallWithEveryTerminalFailedIsHungUp)
{
    auto* line = AddLine<tCallLine>(1, 0, {1});
    NetRoot()->Start();
    // One reply timeout is enough for every terminal of this one-terminal call to fail.
    Tick(kDataTicks);
    EXPECT_EQ(line->hangUps, 1);
    EXPECT_THAT(events, Contains(Event(1, Msg("TooManyErrors"))));
}

TEST_F(SerialTaskTest, LinkWithEveryTerminalFailedIsReopened)
{
    auto* line = AddLine<tLinkLine>(1, 0, {1});
    NetRoot()->Start();
    Tick(kDataTicks);
    // A TCP/IP link closes with status 3 instead of hanging up.
    EXPECT_THAT(events, Contains(Event(1, Msg("TooManyErrors") + " Status= 3")));
    EXPECT_FALSE(Port(line).Enabled());
    Tick(kRetryTicks);
    // It is reopened after the retry delay, as a lost serial port is.
    EXPECT_EQ(Port(line).openAttempts, 2);
}

} // namespace
