/*
 * Tests the tModem dial-up line: how modem answers are classified, the call sequence (port opened,
 * test command, one-second pause, init string, dial, CONNECT, pause, polling of the entry's
 * terminals), failed attempts and retries, stopping, hanging up, what arrives during a call, start
 * checks, texts, and handing remote-driver entries to a dial-up worker. The fixture's in-memory
 * port drives it all. Arrive delivers bytes at once, Wait, Tick and Second move virtual time, and
 * TakeWritten drains what the line sent. Events and the journal record what the line reported.
 */
#include "remote/modem_fixture.h"

#include "remote/modem_answer.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// ---------------------------------------------------------------- answers

TEST(ModemAnswer, WordsAndCodesAsTheModemSendsThem)
{
    // The first complete answer decides, so "OK" then "ERROR" is Ok, and any command echo in front
    // is skipped. A word without its CRLF, or one the line does not know (NO DIALTONE), is
    // Incomplete. Numeric codes need a trailing CR; "6\r" maps to nothing and stays Incomplete.
    const std::pair<const char*, tModemAnswer> cases[] = {
        {"\r\nOK\r\n", tModemAnswer::Ok},
        {"\r\nOK\r\n\r\nERROR\r\n", tModemAnswer::Ok},
        {"ATE0\r\r\nOK\r\n", tModemAnswer::Ok},
        {"\r\nERROR\r\n", tModemAnswer::Error},
        {"\r\nBUSY\r\n", tModemAnswer::Busy},
        {"\r\nNO CARRIER\r\n", tModemAnswer::NoCarrier},
        {"\r\nCONNECT 9600\r\n", tModemAnswer::Connect},
        {"ATDT5551001\r\r\nCONNECT 2400\r\n", tModemAnswer::Connect},
        {"\r\nCONNECT 9600", tModemAnswer::Incomplete},
        {"\r\nNO DIALTONE\r\n", tModemAnswer::Incomplete},
        {"ATDT5551001\r", tModemAnswer::Incomplete},
        {"", tModemAnswer::Incomplete},
        // Numeric answers (V0), with and without the echo of the command.
        {"0\r", tModemAnswer::Ok},
        {"ATE0\r0\r", tModemAnswer::Ok},
        {"12\r", tModemAnswer::Connect},
        {"1\r", tModemAnswer::Connect},
        {"3\r", tModemAnswer::NoCarrier},
        {"4\r", tModemAnswer::Error},
        {"7\r", tModemAnswer::Busy},
        {"6\r", tModemAnswer::Incomplete},
        {"12", tModemAnswer::Incomplete},
    };
    for (const auto& [received, answer] : cases)
        EXPECT_EQ(ClassifyModemAnswer(QByteArray(received)), answer) << QByteArray(received).toPercentEncoding().data();
    // Printable text drops the CR and LF characters, so the echo and the answer run together.
    EXPECT_EQ(PrintableAnswer("ATDT1\r\r\nCONNECT 2400\r\n"), "ATDT1CONNECT 2400");
}

// ---------------------------------------------------------------- a call

TEST_F(ModemTest, CallsTheDueEntryAndPollsItsTerminalsOverTheCall)
{
    // Starting alone leaves the line waiting with its port closed; the port opens only once an
    // entry is to be called.
    tTelephon* site = AddEntry(51, "5551001", {1, 2});
    NetRoot()->Start();
    EXPECT_EQ(modem->fState, ModemState::msWaitEntry);
    EXPECT_FALSE(Port().Enabled());

    site->Connect();
    Wait(1000);
    // The port opened is "Com2", the fixture's port 2.
    EXPECT_THAT(Port().openedDevices, ElementsAre("Com2"));
    // The answers are split over several Arrive calls to show the line waits for the full
    // CRLF-ended word. The dial command ends in a bare CR, while the test and init commands end in
    // CRLF.
    EXPECT_EQ(Port().TakeWritten(), "ATE0\r\n");
    Port().Arrive("\r\nOK\r\n");
    Wait(1000);
    EXPECT_EQ(Port().TakeWritten(), "ATE0V1X4\r\n");
    Port().Arrive("\r\nOK\r");
    Port().Arrive("\n");
    Wait(1000);
    EXPECT_EQ(Port().TakeWritten(), "ATDT5551001\r");
    Port().Arrive("\r\nCONN");
    Port().Arrive("ECT 9600\r\n");
    Wait(1000);
    EXPECT_EQ(modem->fState, ModemState::msOnline);
    // After CONNECT and its one-second pause, the first terminal's request goes out.
    EXPECT_EQ(Port().TakeWritten(), "P1");
    EXPECT_THAT(ModemEvents(),
                ElementsAre(Logged("OpenComm", "2"), Logged("OpenOk"), Logged("SendTest"), Logged("Oktest"),
                            Logged("Start1sec"), Logged("End1Sec"), Logged("SendInit"), Logged("OkInit"),
                            Logged("Start1Sec"), Logged("End1Sec"), Logged("CompNum", "5551001"),
                            Logged("TimeoutMd", "30"), QStringLiteral("5 CONNECT 9600"), Logged("Start1Sec"),
                            Logged("End1Sec"), Logged("StartPoll")));

    // The entry's task polls as on a serial line, its replies cut at the
    // letters the exchange waits for.
    Port().Arrive("v1da");
    // The reply reaches the terminal as one frame only when it is complete; then terminal 2 is
    // polled. While the call lasts, the entry counts as connected and cannot be called again.
    Port().Arrive("tay");
    EXPECT_THAT(Term(site, 0).frames, ElementsAre("v1datay"));
    EXPECT_EQ(Port().TakeWritten(), "P2");
    EXPECT_TRUE(site->IsConnectedNow());
    EXPECT_FALSE(site->CanConnectNow());
}

TEST_F(ModemTest, FifthIdleAnswerEndsTheCallWhichHangsUpAndLooksForTheNextEntry)
{
    tTelephon* site = AddEntry(51, "5551001", {1});
    CallUp(site);
    Port().TakeWritten();
    TakeEvents();
    // Each "z" reply is followed by a Tick, which lets the next poll out. The fifth reply ends the
    // call, so only four more "P1" are written after the drained first one.
    for (int i = 0; i < 5; ++i) {
        Port().Arrive("z");
        Tick();
    }
    // Hanging up takes DTR low, then a second later DTR high, then a second later the port is
    // closed and the line waits again. A completed call uses up the schedule and the allowance
    // without marking an error.
    EXPECT_EQ(modem->fState, ModemState::msDtrLow);
    EXPECT_FALSE(Port().dtr);
    EXPECT_THAT(TakeEvents(), Contains(QStringLiteral("51 ") + Msg("CommEnded")));
    Wait(1000);
    EXPECT_EQ(modem->fState, ModemState::msDtrHigh);
    EXPECT_TRUE(Port().dtr);
    Wait(1000);
    EXPECT_EQ(modem->fState, ModemState::msWaitEntry);
    EXPECT_FALSE(Port().Enabled()) << "closing the port is a hang-up too";
    EXPECT_EQ(Port().TakeWritten(), "P1P1P1P1") << "nothing goes out once the call is over";
    EXPECT_FALSE(site->fScheduled);
    EXPECT_EQ(site->fAllowance, 0);
    EXPECT_FALSE(site->InError());
}

// ---------------------------------------------------------------- failed attempts

struct FailureCase {
    const char* name;
    ModemState stage;
    const char* answer;
    const char* key;
    // A timeoutSeconds of 0 means the answer fails the attempt at once.
    int timeoutSeconds; // the failure comes after this wait, not before
    int connectTimeout = 30;
};

class ModemFailure : public ModemTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ModemFailure, FailsTheAttemptHangsUpAndWaitsTheIntervalBeforeTheNext)
{
    const FailureCase& c = GetParam();
    modem->fConnectTimeout = c.connectTimeout;
    tTelephon* site = AddEntry(51, "5551001", {1});
    NetRoot()->Start();
    site->Connect();
    Wait(1000);
    // The loop walks the set-up stages, answering OK until the case's stage is reached; dial cases
    // pass through both msTest and msInit.
    for (const ModemState reached : {ModemState::msTest, ModemState::msInit}) {
        if (modem->fState == c.stage)
            break;
        ASSERT_EQ(modem->fState, reached);
        Port().Arrive("\r\nOK\r\n");
        Wait(1000);
    }
    ASSERT_EQ(modem->fState, c.stage);
    Port().Arrive(c.answer);
    // The line is ticked to one tick short of the time-out to prove it does not fail early, and
    // then one more tick. For DialAnsweredOk, 30 * kSecondTicks - 1 ticks leave it in msDial, and
    // the next one fails it with ToCall.
    if (c.timeoutSeconds > 0) {
        Tick(c.timeoutSeconds * kSecondTicks - 1);
        ASSERT_EQ(modem->fState, c.stage) << "failed before its time-out";
        Tick();
    }
    EXPECT_EQ(modem->fState, ModemState::msDtrLow);
    EXPECT_THAT(ModemEvents(), Contains(Logged(c.key)));
    EXPECT_TRUE(site->InError());

    // Two seconds cover DTR low and DTR high. The entry then waits the 5 s interval with 2 of its
    // 3 attempts left.
    Wait(2000);
    EXPECT_EQ(site->fWait, 5);
    EXPECT_EQ(site->fAttemptsLeft, 2);
    EXPECT_THAT(TakeEvents(), Contains(QStringLiteral("51 ") + Msg("InitWait")));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ModemFailure,
    ::testing::Values(FailureCase{"TestError", ModemState::msTest, "\r\nERROR\r\n", "RecError", 0},
                      FailureCase{"InitError", ModemState::msInit, "\r\nERROR\r\n", "RecError", 0},
                      FailureCase{"Busy", ModemState::msDial, "\r\nBUSY\r\n", "RecBusy", 0},
                      FailureCase{"NumericBusy", ModemState::msDial, "7\r", "RecBusy", 0},
                      FailureCase{"NoCarrier", ModemState::msDial, "\r\nNO CARRIER\r\n", "RecNoCarrier", 0},
                      FailureCase{"TestSilent", ModemState::msTest, "", "ToTest", 3},
                      FailureCase{"LeftOverConnection", ModemState::msTest, "\r\nCONNECT 9600\r\n", "ToTest", 3},
                      FailureCase{"InitSilent", ModemState::msInit, "", "ToInit", 3},
                      FailureCase{"DialAnsweredOk", ModemState::msDial, "\r\nOK\r\n", "ToCall", 30},
                      FailureCase{"ConnectWithoutCr", ModemState::msDial, "\r\nCONNECT 9600", "ToCall", 30},
                      FailureCase{"NoDialtone", ModemState::msDial, "\r\nNO DIALTONE\r\n", "ToCall", 30},
                      FailureCase{"ShortestTimeout", ModemState::msDial, "", "ToCall", 30, 30},
                      FailureCase{"LongestTimeout", ModemState::msDial, "", "ToCall", 65, 65}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Seconds since the start of the run at which each dial command went out.
class ModemRetries : public ModemTest, public ::testing::WithParamInterface<int> {
protected:
    // Runs the line for seconds, answering every dial with answer and every
    // other command with OK.
    std::vector<int> Run(int seconds, const QByteArray& answer, const QByteArray& number = "5551001")
    {
        // Once every virtual second, the port is drained. A dial of number records that second and
        // gets answer, a dial of any other number gets CONNECT, and any other AT command gets OK.
        // After that the clock and timers move on.
        std::vector<int> dials;
        for (int s = 0; s < seconds; ++s) {
            const QByteArray written = Port().TakeWritten();
            if (written.startsWith("ATD")) {
                if (written.contains(number))
                    dials.push_back(s);
                Port().Arrive(written.contains(number) ? answer : QByteArray("\r\nCONNECT 9600\r\n"));
            } else if (written.startsWith("AT")) {
                Port().Arrive("\r\nOK\r\n");
            }
            Second();
        }
        return dials;
    }
};

TEST_P(ModemRetries, BusyNumberIsDialledRetriesTimesIntervalApartPerScheduledCall)
{
    modem->fRetries = GetParam();
    tTelephon* busy = AddEntry(51, "5551001", {1});
    NetRoot()->Start();
    busy->Connect();
    const std::vector<int> dials = Run(120, "\r\nBUSY\r\n");
    // With 1 or 3 retries, the busy number is dialled exactly that many times within 120 s. The
    // schedule then ends with EndSched, and the line waits for another entry.
    ASSERT_EQ(dials.size(), size_t(GetParam()));
    for (size_t i = 1; i < dials.size(); ++i)
        EXPECT_GE(dials[i] - dials[i - 1], modem->fRetryInterval) << "attempt " << i + 1;
    EXPECT_FALSE(busy->fScheduled);
    EXPECT_THAT(TakeEvents(), Contains(QStringLiteral("51 ") + Msg("EndSched")));
    EXPECT_EQ(modem->fState, ModemState::msWaitEntry);
}

INSTANTIATE_TEST_SUITE_P(Allowance, ModemRetries, ::testing::Values(1, 3));

TEST_F(ModemTest, LineGoesOnWithTheNextDueEntryWhileAFailedOneWaits)
{
    tTelephon* busy = AddEntry(51, "5551001", {1});
    tTelephon* site = AddEntry(52, "5551002", {1});
    Dialling({busy, site});
    // The whole set-up appears in one drain: the test command, the init string and the dial of the
    // first due entry.
    EXPECT_EQ(Port().TakeWritten(), "ATE0\r\nATE0V1X4\r\nATDT5551001\r");
    Port().Arrive("\r\nBUSY\r\n");
    Wait(2000);
    // After the 2 s hang-up, the line moves to the second entry while the busy one waits its 5 s.
    // The port is opened a second time for that call.
    EXPECT_EQ(modem->CurrentEntry(), site);
    EXPECT_EQ(busy->fWait, 5);
    EXPECT_EQ(Port().openAttempts, 2) << "each call opens the port anew";
}

// ---------------------------------------------------------------- stopping

struct StopCase {
    const char* name;
    ModemState state;
    // Virtual seconds after the stop before the line reports it.
    int seconds;
};

class ModemStop : public ModemTest, public ::testing::WithParamInterface<StopCase> {
protected:
    // Drives the line to the given state using the fixture's helpers. msIdle needs nothing. For
    // msDtrLow, a BUSY answer right after dialling hangs up at once, and msDtrHigh is one second
    // later.
    void Reach(ModemState state, tTelephon* site)
    {
        if (state == ModemState::msIdle)
            return;
        if (state == ModemState::msOnline) {
            CallUp(site);
            return;
        }
        if (state == ModemState::msWaitEntry || state == ModemState::msTest) {
            NetRoot()->Start();
            if (state == ModemState::msTest) {
                site->Connect();
                Wait(1000);
            }
            return;
        }
        Dialling({site});
        if (state == ModemState::msDial)
            return;
        Port().Arrive("\r\nBUSY\r\n");
        if (state == ModemState::msDtrHigh)
            Wait(1000);
    }
};

TEST_P(ModemStop, EveryStopEndsWithThePortClosedAndTheLineReportedStoppedOnce)
{
    const StopCase& c = GetParam();
    tTelephon* site = AddEntry(51, "5551001", {1});
    Reach(c.state, site);
    ASSERT_EQ(modem->fState, c.state);
    // Online, the reply is delivered first, so the stop lands between exchanges.
    if (c.state == ModemState::msOnline)
        Port().Arrive("z");
    TakeJournal();
    TakeEvents();
    NetRoot()->Stop();
    // The stop must not be reported before c.seconds virtual seconds, and then exactly once. For
    // example, DtrLow needs 2 s (DTR high, then close), DtrHigh needs 1 s, and idle or waiting
    // lines report at once.
    for (int s = 0; s < c.seconds; ++s) {
        EXPECT_THAT(journal, Not(Contains("acquisition stopped"))) << "stopped " << s << " s after the stop";
        Wait(1000);
    }
    EXPECT_EQ(journal.count("acquisition stopped"), 1);
    EXPECT_EQ(modem->fState, ModemState::msIdle);
    EXPECT_FALSE(Port().Enabled());
    const QStringList events = ModemEvents();
    EXPECT_EQ(events.value(0), Logged("StopReq"));
    // AlreadyInactive is logged only when the line was idle.
    EXPECT_EQ(events.contains(Logged("AlreadyInactive")), c.state == ModemState::msIdle);
    // Thirty more seconds bring neither a second report nor a new call.
    Wait(30000);
    EXPECT_EQ(journal.count("acquisition stopped"), 1);
    EXPECT_EQ(modem->fState, ModemState::msIdle) << "nothing is called after the stop";
}

INSTANTIATE_TEST_SUITE_P(States, ModemStop,
                         ::testing::Values(StopCase{"Idle", ModemState::msIdle, 0},
                                           StopCase{"WaitingForAnEntry", ModemState::msWaitEntry, 0},
                                           StopCase{"Testing", ModemState::msTest, 2},
                                           StopCase{"Dialling", ModemState::msDial, 2},
                                           StopCase{"OnlineBetweenExchanges", ModemState::msOnline, 2},
                                           StopCase{"DtrLow", ModemState::msDtrLow, 2},
                                           StopCase{"DtrHigh", ModemState::msDtrHigh, 1}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(ModemTest, StopDuringACallLetsTheExchangeFinishThenHangsUp)
{
    tTelephon* site = AddEntry(51, "5551001", {1});
    CallUp(site);
    Port().TakeWritten();
    TakeEvents();
    NetRoot()->Stop();
    // The outstanding poll keeps the line online until its reply arrives; then it hangs up without
    // sending anything more, and the port is closed.
    EXPECT_EQ(modem->fState, ModemState::msOnline) << "the poll under way is answered first";
    EXPECT_THAT(ModemEvents(), ElementsAre(Logged("StopReq"), Logged("StopOnline")));
    Port().Arrive("v1datay");
    EXPECT_EQ(modem->fState, ModemState::msDtrLow);
    Wait(2000);
    EXPECT_THAT(journal, Contains("acquisition stopped"));
    EXPECT_TRUE(Port().TakeWritten().isEmpty());
    EXPECT_THAT(ModemEvents(), Contains(Logged("CloseComm", "2")));
}

// ---------------------------------------------------------------- ending a call

TEST_F(ModemTest, OperatorDisconnectStopsThePollingBeforeHangingUp)
{
    tTelephon* site = AddEntry(51, "5551001", {1, 2});
    CallUp(site);
    EXPECT_TRUE(Port().TakeWritten().endsWith("P1"));
    TakeEvents();
    // Disconnecting lets terminal 1's outstanding exchange finish, but terminal 2 is never polled.
    site->Disconnect();
    EXPECT_EQ(modem->fState, ModemState::msOnline) << "the exchange under way ends over the call";
    Port().Arrive("v1datay");
    EXPECT_EQ(modem->fState, ModemState::msDtrLow);
    EXPECT_TRUE(Port().TakeWritten().isEmpty()) << "terminal 2 is not polled";
    EXPECT_THAT(TakeEvents(), Contains(Logged("SconnTel")));
    Wait(2000);
    EXPECT_EQ(modem->fState, ModemState::msWaitEntry);
    EXPECT_FALSE(site->fScheduled);
    // The entry is no longer scheduled, so twenty more seconds send nothing.
    Wait(20000);
    EXPECT_TRUE(Port().TakeWritten().isEmpty()) << "nothing reaches the port after the hang-up";
}

TEST_F(ModemTest, EntryDisabledWhileItIsDialledIsNotHandedTheLine)
{
    tTelephon* site = AddEntry(51, "5551001", {1});
    Dialling({site});
    // Disabling the entry mid-dial hangs up at once, and the late CONNECT is ignored. After
    // re-enabling, six seconds cover the 5 s interval, and the attempt starts again from the test
    // command.
    site->Disable();
    EXPECT_EQ(modem->fState, ModemState::msDtrLow);
    Port().Arrive("\r\nCONNECT 9600\r\n");
    Wait(2000);
    EXPECT_EQ(modem->fState, ModemState::msWaitEntry);
    Port().TakeWritten();
    site->Enable();
    Second(6);
    EXPECT_EQ(Port().TakeWritten(), "ATE0\r\n") << "the interrupted attempt counts as one";
}

TEST_F(ModemTest, CallWhoseLastTerminalIsDisabledEnds)
{
    tTelephon* site = AddEntry(51, "5551001", {1});
    CallUp(site);
    Port().Arrive("z");
    // Disabling the only terminal after its reply leaves nothing to poll, so the call ends.
    // Calling the entry again then does not dial.
    Term(site, 0).Disable();
    Tick();
    Wait(2000);
    EXPECT_EQ(modem->fState, ModemState::msWaitEntry);
    site->Connect();
    Wait(5000);
    EXPECT_EQ(modem->fState, ModemState::msWaitEntry) << "an entry with nothing to poll is not called";
}

// ---------------------------------------------------------------- what arrives during a call

TEST_F(ModemTest, CarrierLossDuringACallAbortsTheExchange)
{
    tTelephon* site = AddEntry(51, "5551001", {1});
    CallUp(site);
    TakeJournal();
    TakeEvents();
    // Carrier loss reported through the RLSD event aborts the terminal's exchange and logs
    // ChgCarrier.
    Port().carrier = false;
    Port().OnRLSD();
    EXPECT_THAT(TakeJournal(), ElementsAre("1 aborted"));
    EXPECT_THAT(ModemEvents(), ElementsAre(Logged("ChgCarrier")));
}

TEST_F(ModemTest, ModemsNoCarrierInTheMiddleOfAFrameAbortsTheExchange)
{
    tTelephon* site = AddEntry(51, "5551001", {1});
    CallUp(site);
    TakeJournal();
    TakeEvents();
    // The NO CARRIER inside a frame takes effect only once its CRLF arrives.
    Port().Arrive("v1da\r\nNO CAR");
    EXPECT_THAT(TakeJournal(), IsEmpty());
    Port().Arrive("RIER\r\n");
    EXPECT_THAT(TakeJournal(), ElementsAre("1 aborted"));
    EXPECT_THAT(ModemEvents(), ElementsAre(Logged("RecNoCarrier")));
}

TEST_F(ModemTest, CarrierChangeWhileTheModemIsSetUpFailsTheAttempt)
{
    tTelephon* site = AddEntry(51, "5551001", {1});
    NetRoot()->Start();
    site->Connect();
    Wait(1000);
    // An RLSD event during set-up fails the attempt and marks the entry in error.
    Port().OnRLSD();
    EXPECT_EQ(modem->fState, ModemState::msDtrLow);
    EXPECT_TRUE(site->InError());
}

TEST_F(ModemTest, ReadsAtMost254BytesAnEventAndTheRestOnTheTimeout)
{
    tTelephon* site = AddEntry(51, "5551001", {1});
    // Each read event takes only kReadLimit bytes and leaves the rest queued. The remainder is
    // read when the data time-out expires, and the terminal gets all 300 bytes as one frame.
    modem->fDataTime = 1000;
    CallUp(site);
    Port().Arrive(QByteArray(300, '1'));
    EXPECT_EQ(Port().InQueue(), 300 - tModem::kReadLimit);
    EXPECT_THAT(Term(site, 0).frames, IsEmpty());
    Wait(1000);
    ASSERT_EQ(Term(site, 0).frames.size(), 1);
    EXPECT_EQ(Term(site, 0).frames[0], QByteArray(300, '1'));
}

TEST_F(ModemTest, ShortLineEndedByCrIsNoCodeDuringACall)
{
    tTelephon* site = AddEntry(51, "5551001", {1});
    CallUp(site);
    // "3\r" would be a numeric NO CARRIER during set-up; online it is plain data and reaches the
    // terminal together with the next byte.
    Port().Arrive("3\r");
    EXPECT_THAT(Term(site, 0).codes, IsEmpty());
    EXPECT_THAT(Term(site, 0).frames, IsEmpty());
    Port().Arrive("y");
    EXPECT_THAT(Term(site, 0).frames, ElementsAre("3\ry"));
}

TEST_F(ModemTest, DataAfterConnectPostponesTheHandOverUntilASecondOfSilence)
{
    tTelephon* site = AddEntry(51, "5551001", {1});
    Dialling({site});
    Port().Arrive("\r\nCONNECT 9600\r\n");
    // Bytes every 800 ms after CONNECT keep the line in msConnectPause. It needs a full second of
    // silence: 800 ms after the last byte it is still pausing, and after 200 ms more it goes
    // online.
    for (int i = 0; i < 3; ++i) {
        Wait(800);
        Port().Arrive("~");
    }
    EXPECT_EQ(modem->fState, ModemState::msConnectPause);
    Wait(800);
    EXPECT_EQ(modem->fState, ModemState::msConnectPause);
    Wait(200);
    EXPECT_EQ(modem->fState, ModemState::msOnline);
    EXPECT_EQ(Port().TakeWritten().right(2), "P1") << "the line noise was not taken for a reply";
}

// ---------------------------------------------------------------- ports and starts

TEST_F(ModemTest, PortThatCannotBeOpenedIsAFailedAttemptWithItsReason)
{
    tTelephon* site = AddEntry(51, "5551001", {1});
    // The refused open fails the attempt and logs the system's text for the error. Once open is
    // allowed again, the hang-up and the 5 s interval pass, the second open succeeds and the test
    // command goes out.
    Port().refuseOpen = true;
    NetRoot()->Start();
    site->Connect();
    Wait(1000);
    EXPECT_EQ(modem->fState, ModemState::msDtrLow);
    EXPECT_THAT(ModemEvents(), Contains(Logged("ErrOpenComm", QStringLiteral(" ") + SystemErrorText(2))));
    EXPECT_TRUE(site->InError());
    Port().refuseOpen = false;
    Wait(2000);
    Second(6);
    EXPECT_EQ(Port().openAttempts, 2);
    EXPECT_EQ(Port().TakeWritten(), "ATE0\r\n");
}

TEST_F(ModemTest, StartNeedsAnEnabledLineWithEntries)
{
    // A line with no entries logs NoTermDef, and a disabled line logs ModemNotEnabled; both stay
    // idle.
    NetRoot()->Start();
    EXPECT_THAT(ModemEvents(), ElementsAre(Logged("NoTermDef")));
    EXPECT_EQ(modem->fState, ModemState::msIdle);

    AddEntry(51, "5551001", {1});
    modem->Disable();
    NetRoot()->Start();
    EXPECT_THAT(ModemEvents(), ElementsAre(Logged("ModemNotEnabled")));
    EXPECT_EQ(modem->fState, ModemState::msIdle);
}

TEST_F(ModemTest, StartGivesEveryEntryItsAttemptsAndClearsTheSchedules)
{
    tTelephon* first = AddEntry(51, "5551001", {1});
    tTelephon* second = AddEntry(52, "5551002", {1});
    first->Connect();
    first->ResetCallState();
    second->Connect();
    // Starting resets every entry's allowance to the line's 3 retries and clears any schedule,
    // even for an entry that was already connected.
    NetRoot()->Start();
    for (tTelephon* entry : {first, second}) {
        EXPECT_EQ(entry->fAllowance, 3);
        EXPECT_FALSE(entry->fScheduled);
    }
}

// ---------------------------------------------------------------- texts

TEST_F(ModemTest, DisplayAndIdentityTexts)
{
    tTelephon* site = AddEntry(51, "5551001", {1, 2});
    // The display text and SerialSetupText give the same serial setup in two formats.
    EXPECT_EQ(modem->GetDisplayText(), QStringLiteral(" 5 MODEM 2 2400 O 7 1 Dial-up"));
    EXPECT_EQ(site->GetDisplayText(), QStringLiteral(" 51 TELEPHON 5551001 Site 51"));
    EXPECT_EQ(modem->SerialSetupText(), QStringLiteral("2400,7O1"));
    const QString block = QStringLiteral("  <terminal quorvin_id=\"%1\" rv_id=\"1\">\r\n"
                                         "    <phonenumber>5551001</phonenumber>\r\n"
                                         "    <serial_setup>2400,7O1</serial_setup>\r\n"
                                         "    <modem_init>ATE0V1X4</modem_init>\r\n"
                                         "    <tvrv_timeout>10</tvrv_timeout>\r\n"
                                         "    <idle_retries>3</idle_retries>\r\n"
                                         "    <idle_timeout></idle_timeout>\r\n"
                                         "  </terminal>\r\n");
    // One block is made per terminal, 511 and 512, each carrying the entry's number, the serial
    // setup and the init string.
    EXPECT_EQ(modem->GetDriverIdXml(), block.arg(511) + block.arg(512));
    EXPECT_TRUE(modem->GetDriverXml(true, false).isEmpty());
}

// ---------------------------------------------------------------- remote-driver entries

// Stands where the drivers' dial-up worker goes: records what it was asked
// and finishes when the test says.
class RecordingWorkers final : public tDialUpWorkers {
public:
    // Each abort is counted in the owning recorder.
    class Work final : public tDialUpWork {
    public:
        explicit Work(RecordingWorkers& owner) : fOwner(owner) {}
        void AbortTask() override { ++fOwner.aborts; }

    private:
        RecordingWorkers& fOwner;
    };

    // Records the entry's id and whether the line's port was open at that moment, and keeps the
    // done callback so the test decides when the work ends.
    std::unique_ptr<tDialUpWork> StartFullWork(tModem& modem, tTelephon& entry, std::function<void()> done) override
    {
        started << entry.fId;
        portOpenAtStart = modem.fPort->Enabled();
        finish = std::move(done);
        return std::make_unique<Work>(*this);
    }

    QList<int32_t> started;
    bool portOpenAtStart = true;
    int aborts = 0;
    std::function<void()> finish;
};

class RemoteDriverEntry : public ModemTest {
protected:
    // The recording workers are installed and the previous ones kept for the destructor. Entry 51
    // has no script terminals, only an element typed VANTAREMOTE; entry 52 is an ordinary entry.
    RemoteDriverEntry()
    {
        auto owned = std::make_unique<RecordingWorkers>();
        workers = owned.get();
        fPrevious = InstallDialUpWorkers(std::move(owned));
        remote = AddEntry(51, "5551001", {});
        remote->AddChild(std::make_unique<tElement>(remote, 511, QStringLiteral("Remote"), QStringLiteral("VANTAREMOTE")));
        site = AddEntry(52, "5551002", {1});
    }
    ~RemoteDriverEntry() override
    {
        // The root is freed before the previous workers are put back.
        FreeNetRoot();
        InstallDialUpWorkers(std::move(fPrevious));
    }

    RecordingWorkers* workers = nullptr;
    tTelephon* remote = nullptr;
    tTelephon* site = nullptr;

private:
    std::unique_ptr<tDialUpWorkers> fPrevious;
};

TEST_F(RemoteDriverEntry, IsHandedToTheWorkerWithThePortClosedAndTheLineGoesOnAfterIt)
{
    tTelephon* other = site;
    // A normal call on the other entry is ended by five idle replies first, so the remote entry is
    // reached after a hang-up, with the port closed.
    CallUp(other);
    Port().TakeWritten();
    for (int i = 0; i < 5; ++i) {
        Port().Arrive("z");
        Tick();
    }
    remote->Connect();
    Wait(2000);
    EXPECT_EQ(modem->fState, ModemState::msVanta);
    EXPECT_THAT(workers->started, ElementsAre(51));
    EXPECT_FALSE(workers->portOpenAtStart) << "the library opens the device itself";
    EXPECT_FALSE(remote->fScheduled);
    // Once the work has started, the entry is no longer scheduled and waits 10.
    EXPECT_EQ(remote->fWait, 10);
    EXPECT_THAT(TakeEvents(), Contains(QStringLiteral("51 ") + Msg("VantaStarted")));

    other->Connect();
    // The work's end moves the line on to the next due entry, which opens the port again.
    workers->finish();
    EXPECT_EQ(modem->CurrentEntry(), other);
    EXPECT_TRUE(Port().Enabled()) << "the next call opens the port again";
}

TEST_F(RemoteDriverEntry, StopAbortsTheWorkerAndReportsTheLineStopped)
{
    NetRoot()->Start();
    remote->Connect();
    Wait(1000);
    ASSERT_EQ(modem->fState, ModemState::msVanta);
    // Stopping during msVanta aborts the work once and reports the line stopped right away; a
    // finish that comes later starts nothing.
    NetRoot()->Stop();
    EXPECT_EQ(workers->aborts, 1);
    EXPECT_THAT(journal, Contains("acquisition stopped"));
    const QStringList events = TakeEvents();
    EXPECT_THAT(events, Contains(QStringLiteral("51 ") + Msg("VantaStop")));
    EXPECT_THAT(events, Contains(QStringLiteral("51 ") + Msg("VantaStopped")));
    workers->finish();
    EXPECT_EQ(modem->fState, ModemState::msIdle) << "the worker's late end starts nothing";
}

TEST_F(RemoteDriverEntry, WithoutAWorkerTheCallCannotBeMadeAndTheLineGoesOn)
{
    // With no workers installed, the remote entry logs VantaCommOpenError and the line goes on to
    // the other entry; the workers are put back at the end.
    std::unique_ptr<tDialUpWorkers> installed = InstallDialUpWorkers(nullptr);
    NetRoot()->Start();
    remote->Connect();
    site->Connect();
    Wait(1000);
    EXPECT_THAT(TakeEvents(), Contains(QStringLiteral("51 ") + Msg("VantaCommOpenError")));
    EXPECT_EQ(modem->CurrentEntry(), site);
    InstallDialUpWorkers(std::move(installed));
}

} // namespace
