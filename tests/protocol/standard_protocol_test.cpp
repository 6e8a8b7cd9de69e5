/*
 * Tests single turns of the standard protocol for one terminal, element 7 at address 5, on the
 * RecordingLine. Start begins a turn and ReceiveFrame hands in each answer, with an empty frame
 * standing for a time-out. Each test then checks what went out (last frame, time-out, end set),
 * how the turn ended through ending(), which events were logged and what the scripted library
 * saved or discarded. Further fixtures build on it: a concentrator with sub-terminals, a handler
 * for message results and a scripted file queue put in place of the installed one.
 */
#include "protocol_fixture.h"

#include "app/controller.h"
#include "engine/file_queue.h"
#include "engine/protocol_frames.h"
#include "platform/clock.h"
#include "platform/message_result.h"

#include <map>

using frames::BuildFrame;

namespace {

// A clocking of terminal tt in the default layout.
QByteArray Record(int terminal, int badge)
{
    // Record(5, 1) is "05000001240309080101"; the "forty" case below expects two such 20-byte
    // records from a 40-byte payload.
    return QByteArray::number(terminal).rightJustified(2, '0') + QByteArray::number(badge).rightJustified(6, '0')
        + "240309080101";
}

// A data frame of terminal address a carrying payload.
QByteArray DataFrame(char a, const QByteArray& payload)
{
    // The address byte and "T1" go ahead of the payload, and BuildFrame wraps the result.
    return BuildFrame(QByteArray(1, a) + "T1" + payload);
}

class StandardProtocol : public ProtocolTest {
protected:
    // Address 5 is why frames below carry '5', and element 7 is why saves read "Save 7".
    StandardProtocol() { terminal = addTerminal(line, 7, 5); }

    void turn() { terminal->Start(); }
    void reply(const QByteArray& bytes) { terminal->ReceiveFrame(bytes); }
    // An empty frame is how this fixture stands for the reply time-out.
    void timeout() { terminal->ReceiveFrame({}); }

    tTerminal* terminal = nullptr;
};

} // namespace

// --- polls on the three kinds of line -------------------------------------

struct LineCase {
    const char* name;
    bool telephone;
    bool tcpIp;
    // Byte placed between "ss55" and 'n' in the poll.
    char pollCount;
    // Polls sent in all before the terminal is failed.
    int attempts;
};

class PollOnLine : public StandardProtocol, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PollOnLine, SendsItsPollAndGivesUpAfterItsAttempts)
{
    line->telephone = GetParam().telephone;
    line->tcpIp = GetParam().tcpIp;
    turn();
    ASSERT_EQ(line->sent.size(), 1u);
    EXPECT_EQ(line->last(), QByteArray("ss55") + GetParam().pollCount + 'n');
    EXPECT_EQ(line->sent.back().timeoutMs, 4000);
    EXPECT_EQ(line->sent.back().endSet, QByteArray("yz"));
    // Every time-out before the last one only polls again and keeps the turn open.
    for (int i = 1; i < GetParam().attempts; ++i) {
        timeout();
        EXPECT_EQ(line->ending(), QString());
    }
    // The attempt count is logged in parentheses, e.g. "(3)" on a local line.
    EXPECT_TRUE(logged(QStringLiteral("(%1)").arg(GetParam().attempts)));
    timeout();
    EXPECT_EQ(line->sent.size(), size_t(GetParam().attempts));
    EXPECT_EQ(line->ending(), QStringLiteral("TerminalFailed"));
    EXPECT_TRUE(terminal->fInError);
}

// A local line gives up after 3 polls, dial-up after 20 with poll byte 10, and TCP/IP after 10.
INSTANTIATE_TEST_SUITE_P(Lines, PollOnLine,
                         ::testing::Values(LineCase{"local", false, false, 1, 3},
                                           LineCase{"dialUp", true, false, 10, 20},
                                           LineCase{"tcpIp", false, true, 1, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a clocking's road --------------------------------------------------

TEST_F(StandardProtocol, NothingToSendPausesThenEndsTheTurnIdle)
{
    // Set first to show that a plain "z" answer clears the error.
    terminal->fInError = true;
    turn();
    reply("z");
    EXPECT_FALSE(terminal->fInError);
    // "z" means nothing to send: the terminal pauses for the line's 500 ms, and the end of that
    // pause ends the turn as PollNoAnswer.
    EXPECT_EQ(line->calls.back(), QStringLiteral("wait 500"));
    timeout();
    EXPECT_EQ(line->ending(), QStringLiteral("PollNoAnswer"));
}

TEST_F(StandardProtocol, AClockingIsSavedUnderItsTerminalThenAcknowledged)
{
    turn();
    // The two bytes ahead of the frame are skipped, and the record is still found.
    reply(QByteArray("\x00#", 2) + DataFrame('5', Record(5, 1)));
    EXPECT_EQ(libraryCalls(), QStringLiteral("Save 7 ") + Record(5, 1) + u';');
    ASSERT_EQ(line->last(), QByteArray("e"));
    // The acknowledgement waits up to GetEotTime's 400 ms for an "s".
    EXPECT_EQ(line->sent.back().endSet, QByteArray("s"));
    EXPECT_EQ(line->sent.back().timeoutMs, 400);
    reply("s");
    EXPECT_EQ(line->ending(), QStringLiteral("PollDone"));
    // The counters only change once the posted events have been processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(terminal->fReceived, 1);
    EXPECT_EQ(terminal->fSaved, 1);
}

TEST_F(StandardProtocol, AFrameCutAtALetterZAmongItsBytesIsCompletedNotTakenForNothingToSend)
{
    const QByteArray record = "0500z001240309080101";
    const QByteArray frame = DataFrame('5', record);
    // The cut falls just after the 'z' inside the record, so the first piece ends in a byte of the
    // poll's end set "yz" and must not be read as "nothing to send"; the 4000 ms wait shows the
    // frame is still being read.
    const qsizetype cut = frame.indexOf('z') + 1;
    turn();
    reply(frame.left(cut));
    EXPECT_EQ(line->calls.back(), QStringLiteral("wait 4000"));
    EXPECT_EQ(libraryCalls(), QString());
    reply(frame.mid(cut));
    EXPECT_EQ(libraryCalls(), QStringLiteral("Save 7 ") + record + u';');
    EXPECT_EQ(line->last(), QByteArray("e"));

    // Whole in one piece, the same.
    reply("s");
    turn();
    reply(frame);
    EXPECT_EQ(line->last(), QByteArray("e"));
}

TEST_F(StandardProtocol, ABadFrameIsAskedAgainThenTheTerminalFailsAfterAPause)
{
    turn();
    // A six-byte frame counts as too short ("LessThen8") and is asked again with "z", which waits
    // only for "y".
    reply(QByteArray("v5T12y", 6) + 'y');
    EXPECT_TRUE(logged(QStringLiteral("LessThen8")));
    EXPECT_EQ(line->last(), QByteArray("z"));
    EXPECT_EQ(line->sent.back().endSet, QByteArray("y"));
    QByteArray wrong = DataFrame('5', Record(5, 1));
    // One bit flipped in the second-to-last byte; the engine reports that as NotLrc2 and not
    // NotLrc1.
    wrong[wrong.size() - 2] = char(wrong[wrong.size() - 2] ^ 1);
    reply(wrong);
    EXPECT_TRUE(logged(QStringLiteral("NotLrc2")));
    EXPECT_FALSE(logged(QStringLiteral("NotLrc1")));
    reply(wrong);
    // The poll plus two "z" requests; the third bad frame sends nothing more.
    EXPECT_EQ(line->sent.size(), 3u);
    // Failed as after a time-out, but the turn ends only after the pause: a
    // terminal that answers garbage at once must not keep its line spinning.
    EXPECT_TRUE(terminal->fInError);
    EXPECT_EQ(line->calls.back(), QStringLiteral("wait 500"));
    EXPECT_EQ(line->ending(), QString());
    timeout();
    EXPECT_EQ(line->ending(), QStringLiteral("TerminalFailed"));
    EXPECT_EQ(line->sent.size(), 3u);
    EXPECT_EQ(libraryCalls(), QString());
}

TEST_F(StandardProtocol, AFrameNamingAnotherTerminalOfTheLineIsALateAnswerAndIsNotTaken)
{
    // Element 8 at address 6 on the same line, so its frame is known but not awaited.
    addTerminal(line, 8, 6);
    turn();
    // Terminal 6 answering a request it was sent earlier, after terminal 5's poll went out.
    reply(DataFrame('6', Record(6, 1)));
    EXPECT_TRUE(logged(QStringLiteral("OtherTerminal")));
    // The frame is dropped and the terminal keeps waiting out the poll's 4000 ms for its own
    // answer.
    EXPECT_EQ(line->sent.size(), 1u) << "neither acknowledged nor asked again";
    EXPECT_EQ(line->calls.back(), QStringLiteral("wait 4000"));
    EXPECT_EQ(libraryCalls(), QString());
    reply(DataFrame('5', Record(5, 1)));
    EXPECT_EQ(line->last(), QByteArray("e"));
    EXPECT_EQ(libraryCalls(), QStringLiteral("Save 7 ") + Record(5, 1) + u';');
}

struct PayloadCase {
    const char* name;
    int length;
    const char* saves;
};

class MultiRecord : public StandardProtocol, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(MultiRecord, PayloadsAreCutByTheRecordLength)
{
    line->telephone = true;
    // Cut from 45 bytes, two records and "12345"; in the saves text '#' stands for the whole
    // payload.
    const QByteArray payload = (Record(5, 1) + Record(5, 2) + "12345").left(GetParam().length);
    turn();
    reply(DataFrame('5', payload));
    EXPECT_EQ(line->last(), QByteArray("e"));
    EXPECT_EQ(libraryCalls(), QString::fromLatin1(GetParam().saves).replace(u'#', QString::fromLatin1(payload)));
    // Only lengths that are not a multiple of 20 log NotMultiple: 40 gives two saves, 45 discards
    // the whole payload.
    EXPECT_EQ(logged(QStringLiteral("NotMultiple")), GetParam().length % 20 != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, MultiRecord,
    ::testing::Values(PayloadCase{"forty", 40, "Save 7 05000001240309080101;Save 7 05000002240309080101;"},
                      PayloadCase{"fortyFive", 45, "Discard 7 # ; ** TNotFnd **;"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ResultCase {
    int32_t result;
    bool acknowledged;
};

class SaveResult : public StandardProtocol, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(SaveResult, OnlyTakenClockingsAreAcknowledged)
{
    scriptResults({GetParam().result});
    turn();
    reply(DataFrame('5', Record(5, 1)));
    if (GetParam().acknowledged) {
        EXPECT_EQ(line->last(), QByteArray("e"));
    } else {
        EXPECT_EQ(line->sent.size(), 1u);
        EXPECT_EQ(line->ending(), QStringLiteral("PollDone"));
    }
}

// Results 0, 1 and 2 are acknowledged; 3, -1 and 98 end the turn without it.
INSTANTIATE_TEST_SUITE_P(Results, SaveResult,
                         ::testing::Values(ResultCase{0, true}, ResultCase{1, true}, ResultCase{2, true},
                                           ResultCase{3, false}, ResultCase{-1, false}, ResultCase{98, false}),
                         [](const auto& info) {
                             // -1 is named result1000, since gtest names can't hold a '-'.
                             return "result" + std::to_string(info.param.result < 0 ? 1000 : info.param.result);
                         });

TEST_F(StandardProtocol, AFatalLibraryResultEndsTheProgramWithoutAcknowledging)
{
    // The threadsafe style runs the death test in a freshly started copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 0 only if result 99 left the program ending, with just the poll sent, the
    // turn open and ErrAbort shown to the operator, and if the later "z" added no line call.
    EXPECT_EXIT(
        {
            scriptResults({99});
            turn();
            reply(DataFrame('5', Record(5, 1)));
            const bool stopped = Terminating() && line->sent.size() == 1 && line->ending().isEmpty()
                && op->messages.contains(QStringLiteral("** ErrAbort **"));
            // Nothing is heard once the program is ending.
            reply("z");
            std::exit(stopped && line->calls.size() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(StandardProtocol, AnAnswerOfTheLibraryIsShownAtOnceInTheSameTurn)
{
    scriptAnswer("WELCOME");
    turn();
    reply(DataFrame('5', Record(5, 1)));
    reply("s");
    EXPECT_TRUE(terminal->fSendMsg);
    // -1 addresses the terminal itself; a concentrator puts a sub-address here, as the
    // concentrator test shows with 2.
    EXPECT_EQ(terminal->fMsgAddress, -1);
    EXPECT_EQ(line->last(), frames::AddressingFrame('5'));
    reply("e");
    EXPECT_EQ(line->last(), frames::TextFrame('5', -1, "WELCOME"));
    // After the text frame, "e", "g" or "z" ends the wait.
    EXPECT_EQ(line->sent.back().endSet, QByteArray("egz"));
}

TEST_F(StandardProtocol, AMissingEndOfTransmissionStillEndsTheExchange)
{
    turn();
    reply(DataFrame('5', Record(5, 1)));
    // "z" where "s" was due logs NotEot, sends no new frame, and the turn still ends at the next
    // time-out.
    reply("z");
    EXPECT_TRUE(logged(QStringLiteral("NotEot")));
    EXPECT_EQ(line->last(), QByteArray("e"));
    timeout();
    EXPECT_EQ(line->ending(), QStringLiteral("PollDone"));
}

// --- concentrators --------------------------------------------------------

class Concentrator : public ProtocolTest {
protected:
    Concentrator()
    {
        // Concentrator element 20 at address 3, with sub-terminals 21 and 22 at sub-addresses 1
        // and 2.
        head = addTerminal<tTalon>(line, 20, 3);
        addTerminal(head, 21, 1);
        addTerminal(head, 22, 2);
    }
    tTalon* head = nullptr;
};

TEST_F(Concentrator, ClockingsGoToTheSubTerminalNamedInTheRecord)
{
    head->Start();
    head->ReceiveFrame(DataFrame('3', Record(2, 1)));
    head->ReceiveFrame("s");
    head->Start();
    head->ReceiveFrame(DataFrame('3', Record(3, 2)));
    head->ReceiveFrame("s");
    head->Start();
    head->ReceiveFrame(DataFrame('3', Record(9, 3)));
    EXPECT_TRUE(logged(QStringLiteral("20 ** NotTerminal **")));
    EXPECT_EQ(line->last(), QByteArray("e"));
    // Record terminal 2 goes to sub-terminal 22, terminal 3 is the concentrator's own address and
    // is saved under 20, and terminal 9 matches nothing, so it is discarded and logged under 20
    // while the frame is still acknowledged.
    EXPECT_EQ(libraryCalls(), QStringLiteral("Save 22 %1;Save 20 %2;Discard 20 %3 ; ** TNotFnd **;")
                                  .arg(QString::fromLatin1(Record(2, 1)), QString::fromLatin1(Record(3, 2)),
                                       QString::fromLatin1(Record(9, 3))));
}

TEST_F(Concentrator, CompressedPayloadsAreExpandedBeforeTheLookup)
{
    head->fCompressed = true;
    const QByteArray record = Record(1, 42);
    QByteArray packed;
    // Each pair of digits becomes one byte worth its value plus 1: "01" becomes 2, "42" becomes
    // 43.
    for (qsizetype i = 0; i < record.size(); i += 2)
        packed.append(char((record[i] - '0') * 10 + (record[i + 1] - '0') + 1));
    head->Start();
    head->ReceiveFrame(DataFrame('3', packed));
    EXPECT_EQ(libraryCalls(), QStringLiteral("Save 21 ") + record + u';');
}

TEST_F(Concentrator, AnAnswerForASubTerminalTravelsThroughTheConcentrator)
{
    scriptAnswer("HI");
    head->Start();
    head->ReceiveFrame(DataFrame('3', Record(2, 1)));
    head->ReceiveFrame("s");
    EXPECT_TRUE(head->fSendMsg);
    EXPECT_EQ(head->fMsgAddress, 2);
    head->ReceiveFrame("e");
    EXPECT_EQ(line->last(), frames::TextFrame('3', 2, "HI"));
}

TEST_F(Concentrator, SixteenStatusBytesReportSubAddressesUpToSeventeenWithoutFifteen)
{
    // With 1 and 2, sub-addresses 1 to 17 exist; 16 status bytes of 0x01 put every sub-terminal
    // but 15 and the concentrator in error, and 0x02 clears them all.
    for (int address = 4; address <= 17; ++address)
        addTerminal(head, 20 + address, address);
    head->fSendInfo = true;
    head->Start();
    EXPECT_EQ(line->last(), frames::StatusRequestFrame('3'));
    head->ReceiveFrame(BuildFrame(QByteArray("3S") + QByteArray(16, '\x01')));
    for (tElement* sub : head->fChildren)
        EXPECT_EQ(sub->fInError, sub->GetAddress() != 15) << sub->GetAddress();
    EXPECT_TRUE(head->fInError);
    EXPECT_FALSE(head->fSendInfo);
    EXPECT_EQ(line->ending(), QStringLiteral("PollDone"));

    head->fSendInfo = true;
    head->Start();
    head->ReceiveFrame(BuildFrame(QByteArray("3S") + QByteArray(16, '\x02')));
    for (tElement* sub : head->fChildren)
        EXPECT_FALSE(sub->fInError) << sub->GetAddress();
    EXPECT_FALSE(head->fInError);
}

// --- messages -------------------------------------------------------------

class Messages : public StandardProtocol {
protected:
    Messages()
    {
        // Records each result as "owner id OK|KO"; the message queued below has owner 9, so
        // showing it on element 7 reads "9 7 OK".
        SetMessageResultHandler([this](tClientHandle owner, int32_t id, bool ok) {
            results << QStringLiteral("%1 %2 %3").arg(owner).arg(id).arg(ok ? "OK" : "KO");
        });
        terminal->QueueMessage(9, QStringLiteral("\x01Hello"));
    }
    ~Messages() override { SetMessageResultHandler({}); }
    QStringList results;
};

TEST_F(Messages, AShownMessageIsReportedToItsOwnerOnce)
{
    turn();
    reply("e");
    EXPECT_EQ(line->last(), frames::TextFrame('5', -1, "\x01Hello"));
    reply("e");
    // After the text is taken, the terminal waits 200 ms before its turn goes on.
    EXPECT_EQ(line->calls.back(), QStringLiteral("wait 200"));
    QCoreApplication::processEvents();
    EXPECT_EQ(results, QStringList{QStringLiteral("9 7 OK")});
    // A message already reported isn't reported again when cancelled.
    terminal->CancelMessages();
    QCoreApplication::processEvents();
    EXPECT_EQ(results.size(), 1);
    timeout();
    // Once the message is done, the next turn step is the plain poll.
    EXPECT_EQ(line->last(), frames::PollFrame('5', 1));
}

TEST_F(Messages, ABusyTerminalIsAddressedAgainWithoutUsingAttemptsUntilStopped)
{
    turn();
    for (int i = 0; i < 5; ++i) {
        reply("e");
        reply("g");
        ASSERT_EQ(line->last(), frames::AddressingFrame('5')) << i;
    }
    // Every "g" (busy) answer readdresses the terminal without using up its three tries.
    EXPECT_EQ(terminal->fProtocol->fTries, 3);
    terminal->Stop();
    reply("e");
    reply("g");
    EXPECT_EQ(line->ending(), QStringLiteral("PollDone"));
    QCoreApplication::processEvents();
    EXPECT_EQ(results, QStringList{QStringLiteral("9 7 KO")});
    EXPECT_FALSE(terminal->fSendMsg);
}

TEST_F(Messages, ATerminalBusyForEverGivesTheMessageUpAndFreesItsLine)
{
    turn();
    // kMaxBusyAnswers busy answers are still answered by addressing again; the next one gives the
    // message up with KO.
    for (int i = 0; i < tStandardProtocol::kMaxBusyAnswers; ++i) {
        reply("e");
        reply("g");
        ASSERT_EQ(line->last(), frames::AddressingFrame('5')) << i;
    }
    reply("e");
    reply("g");
    EXPECT_EQ(line->ending(), QStringLiteral("PollDone"));
    QCoreApplication::processEvents();
    EXPECT_EQ(results, QStringList{QStringLiteral("9 7 KO")});
    EXPECT_FALSE(terminal->fSendMsg);
}

TEST_F(Messages, StopDuringAMessageLetsItFinish)
{
    turn();
    reply("e");
    // Stopped between addressing and text: the text still goes out, and the turn ends at the next
    // time-out.
    terminal->Stop();
    reply("e");
    EXPECT_FALSE(terminal->fSendMsg);
    timeout();
    EXPECT_EQ(line->ending(), QStringLiteral("PollDone"));
    EXPECT_EQ(line->sent.size(), 2u);
}

TEST_F(StandardProtocol, StopDuringThePauseEndsTheTurnAtOnceAndOnlyOnce)
{
    turn();
    reply("z");
    terminal->Stop();
    EXPECT_EQ(line->ending(), QStringLiteral("PollNoAnswer"));
    const qsizetype calls = line->calls.size();
    // The pause's time-out arrives after the turn has already ended and adds no call.
    timeout();
    EXPECT_EQ(line->calls.size(), calls);
}

// --- time, daylight saving, priorities -------------------------------------

TEST_F(StandardProtocol, TheDateAndTimeAreSentAfterAddressing)
{
    // Frozen so the date frame is known in advance; UseSystemTime at the end lets the clock run
    // again.
    platform::Clock::Freeze(platform::EncodeDateTime({2024, 3, 9}, {14, 5, 7}));
    terminal->fSendTime = true;
    turn();
    EXPECT_EQ(line->last(), frames::AddressingFrame('5'));
    reply("e");
    EXPECT_EQ(line->last(), frames::DateTimeFrame('5', {2024, 3, 9}, {14, 5, 7}));
    EXPECT_TRUE(logged(QStringLiteral("SendTime 14:05:07")));
    // "z" to the date frame logs NakOk and sends the same frame again.
    reply("z");
    EXPECT_TRUE(logged(QStringLiteral("NakOk")));
    EXPECT_EQ(line->last(), frames::DateTimeFrame('5', {2024, 3, 9}, {14, 5, 7}));
    reply("e");
    EXPECT_EQ(line->last(), QByteArray("s"));
    EXPECT_EQ(line->sent.back().endSet, QByteArray("z"));
    // The flag stays set until the turn ends at the time-out after "s".
    EXPECT_TRUE(terminal->fSendTime);
    timeout();
    EXPECT_FALSE(terminal->fSendTime);
    EXPECT_EQ(line->ending(), QStringLiteral("PollDone"));
    platform::Clock::UseSystemTime();
}

TEST_F(StandardProtocol, PendingWorkGoesInItsOrderBeforeThePoll)
{
    // Values for the legal-time frame: day, switch time and new time.
    Options().LegalDay = platform::EncodeDate(2025, 10, 26);
    Options().LegalTime = platform::EncodeTime(3, 0, 0);
    Options().LegalNewTime = platform::EncodeTime(2, 0, 0);
    terminal->QueueMessage(0, QStringLiteral("M"));
    terminal->fSendLegal = true;
    terminal->fSendTime = true;
    terminal->fSendInfo = true;
    // The order expected across turns: message, legal time, date and time after addressing, status
    // request, then the poll.
    const std::vector<QByteArray> expected{frames::TextFrame('5', -1, "M"),
                                           frames::LegalFrame('5', {2025, 10, 26}, {3, 0}, {2, 0}),
                                           frames::AddressingFrame('5'), frames::StatusRequestFrame('5'),
                                           frames::PollFrame('5', 1)};
    turn();
    reply("e");
    EXPECT_EQ(line->last(), expected[0]);
    reply("e");
    timeout();
    EXPECT_EQ(line->last(), frames::AddressingFrame('5'));
    reply("e");
    EXPECT_EQ(line->last(), expected[1]);
    reply("e");
    // "z" ends the legal-time exchange and clears its flag; the next turn starts with the date and
    // time.
    reply("z");
    EXPECT_FALSE(terminal->fSendLegal);
    turn();
    EXPECT_EQ(line->last(), expected[2]);
    reply("e");
    reply("e");
    timeout();
    turn();
    EXPECT_EQ(line->last(), expected[3]);
    // "z" means nothing to report, and fSendInfo is cleared all the same.
    reply("z");
    EXPECT_EQ(line->ending(), QStringLiteral("PollDone"));
    EXPECT_FALSE(terminal->fSendInfo) << "nothing to report now: asked again at the next status countdown";
    turn();
    EXPECT_EQ(line->last(), expected[4]);
}

// --- announcements and lost connections -------------------------------------

TEST_F(StandardProtocol, AnAnnouncedTerminalIsPolledNextOnlyWhileNothingElseIsAwaited)
{
    turn();
    // A code that arrives while the poll waits for its answer adds no line call.
    terminal->ReceiveCode(3);
    EXPECT_EQ(line->calls.size(), 1) << "ignored while a poll is answered";
    reply("z");
    terminal->ReceiveCode(3);
    // During the pause the timer is stopped and terminal 3 is polled next; -1 asks for all
    // terminals.
    EXPECT_EQ(line->calls.mid(line->calls.size() - 2),
              (QStringList{QStringLiteral("stop timer"), QStringLiteral("PollAddress 3")}));
    terminal->ReceiveCode(-1);
    EXPECT_EQ(line->calls.back(), QStringLiteral("PollAll"));
}

struct AbortCase {
    const char* name;
    void (*prepare)(tTerminal*);
    const char* ending;
    bool inError;
};

class AbortIn : public StandardProtocol, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortIn, EndsTheExchangeAsItsStateRequires)
{
    GetParam().prepare(terminal);
    // A poll in progress fails the line and marks the terminal, a message ends the turn as
    // PollDone, and an idle terminal does nothing.
    terminal->ReplyTimeout();
    EXPECT_EQ(line->ending(), QString::fromLatin1(GetParam().ending));
    EXPECT_EQ(terminal->fInError, GetParam().inError);
}

INSTANTIATE_TEST_SUITE_P(
    States, AbortIn,
    ::testing::Values(AbortCase{"poll", [](tTerminal* t) { t->Start(); }, "LineFailed", true},
                      AbortCase{"message",
                                [](tTerminal* t) {
                                    t->QueueMessage(0, QStringLiteral("M"));
                                    t->Start();
                                },
                                "PollDone", false},
                      AbortCase{"idle", [](tTerminal*) {}, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- rows from the file queue ------------------------------------------------

namespace {

// A file queue under the test's control: rows per element id, where NextRow only looks at the
// first row and take() moves the queue on.
class ScriptedFiles : public tFileQueue {
public:
    std::map<int32_t, QStringList> rows;
    QStringList calls;
    QString NextRow(int32_t id) override
    {
        // operator[] adds an empty entry for an unknown id, which then gives an empty row.
        QStringList& list = rows[id];
        return list.isEmpty() ? QString() : list.first();
    }
    void Done(int32_t id) override
    {
        // Done and Failed log the call and forget all rows of that id.
        calls << QStringLiteral("Done %1").arg(id);
        rows.erase(id);
    }
    void Failed(int32_t id) override
    {
        calls << QStringLiteral("Failed %1").arg(id);
        rows.erase(id);
    }
    void Rescan() override {}
};

} // namespace

class FileRows : public Concentrator {
protected:
    FileRows()
    {
        auto made = std::make_unique<ScriptedFiles>();
        files = made.get();
        // Installing returns the queue it replaces, and the destructor puts it back.
        previous = InstallFileQueue(std::move(made));
    }
    ~FileRows() override { InstallFileQueue(std::move(previous)); }
    // The terminal took the row: the queue moves on.
    void take(int32_t id) { files->rows[id].removeFirst(); }

    ScriptedFiles* files = nullptr;
    std::unique_ptr<tFileQueue> previous;
};

TEST_F(FileRows, ASubTerminalsFileIsSentRowByRowThroughTheConcentrator)
{
    // Rows for sub-terminal 22, each after a 15-character prefix; after the last row,
    // kFileQueueEof leads to "Done 22".
    files->rows[22] = {QStringLiteral("123456789012345") + "07ROW1", QStringLiteral("123456789012345") + "0201b41",
                       kFileQueueEof};
    head->Start();
    EXPECT_EQ(line->last(), frames::AddressingFrame('3'));
    head->ReceiveFrame("e");
    EXPECT_EQ(line->last(), frames::TextFrame('3', 2, QByteArray("\x07ROW1")));
    take(22);
    head->ReceiveFrame("g");
    EXPECT_EQ(line->last(), frames::AddressingFrame('3')) << "busy: the same row again";
    head->ReceiveFrame("e");
    head->ReceiveFrame("e");
    head->ReceiveFrame("e");
    // After a busy "g", the next row goes out only after addressing and the answers that follow
    // it.
    EXPECT_EQ(line->last(), frames::TextFrame('3', 2, QByteArray("\x02\x01" "A")));
    take(22);
    head->ReceiveFrame("e");
    EXPECT_EQ(files->calls, QStringList{QStringLiteral("Done 22")});
    EXPECT_EQ(line->ending(), QStringLiteral("PollDone"));
}

TEST_F(FileRows, ABadRowGivesTheFileUp)
{
    // A row for the concentrator itself that fails with StringErr gives the file up before
    // anything is sent, and the turn ends as TerminalFailed.
    files->rows[20] = {QStringLiteral("123456789012345") + "07b4"};
    head->Start();
    EXPECT_TRUE(logged(QStringLiteral("StringErr")));
    EXPECT_EQ(files->calls, QStringList{QStringLiteral("Failed 20")});
    EXPECT_EQ(line->ending(), QStringLiteral("TerminalFailed"));
    EXPECT_TRUE(line->sent.empty());
}
