/*
 * Tests the acquisition task that drives a simulated card. Each test opens the card with a
 * configuration string, builds a tree of lines and terminals, starts the task and runs the event
 * loop until a condition holds. It then checks the card's JSON report, the calls made to the data
 * library and the logged events. CardTask adds a two-line tree and a helper that runs until every
 * buffer is empty, and parameterised suites vary the save result, the length of a status reply and
 * the terminal a display message is for. Deleted, Saved and Held turn the report and the library
 * calls into strings and counts, so that what was filed can be matched entry by entry against what
 * the card deleted.
 */
#include "lk8800/card_fixture.h"

#include "delivery/data_library.h"
#include "engine/file_queue.h"
#include "engine/protocol.h"
#include "platform/clock.h"
#include "platform/message_result.h"

#include <gmock/gmock.h>

#include <QTimer>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

namespace {

// What the card deleted, as "element record" of the tree's terminals: line L,
// address A is terminal 10 × (L + 1) + A.
QStringList Deleted(const QJsonObject& report)
{
    QStringList deleted;
    for (const QJsonValue& c : report["deleted"].toArray())
        deleted << QStringLiteral("%1 %2")
                       .arg(10 * (c["line"].toInt() + 1) + c["terminal"].toInt())
                       .arg(c["record"].toString());
    return deleted;
}

// Keeps only library calls of the form "Save <element> <record>" and strips the five-character
// prefix, so each entry reads "element record" like those of Deleted; Discard and every other call
// are dropped.
QStringList Saved(const QStringList& calls)
{
    QStringList saved;
    for (const QString& call : calls) {
        if (call.startsWith(u"Save "))
            saved << call.mid(5);
    }
    return saved;
}

// Counts clockings still on the card: the entries of the copy and auxiliary buffers plus each
// terminal's held count, so zero means nothing is left to read.
qsizetype Held(const QJsonObject& report)
{
    qsizetype held = report["copy"].toArray().size() + report["auxiliary"].toArray().size();
    for (const QJsonValue& t : report["terminals"].toArray())
        held += t["held"].toInt();
    return held;
}

class CardTask : public CardTest {
protected:
    // Lines 0 and 1: terminals 11, 12 (compressed) and 21.
    void TwoLines()
    {
        tLine* first = AddLine(10, 0);
        AddTerminal(first, 11, 1);
        // The final true matches the c flag that the filing test gives terminal 0/2 in its card
        // configuration.
        AddTerminal(first, 12, 2, true);
        AddTerminal(AddLine(20, 1), 21, 1);
    }

    // Returns false when RunUntil stops before the task is quiet and no clocking is held anywhere,
    // which the callers assert against.
    bool RunUntilEmpty()
    {
        return RunUntil([this] { return Quiet() && Held(Report()) == 0; });
    }
};

TEST_F(CardTask, StartTellsTheCardWhichTerminalsItPolls)
{
    // Terminal 3/4 sits on a line that the tree built below does not have.
    OpenCard("terminal=0/1 terminal=0/2 terminal=1/1 terminal=3/4");
    tLine* first = AddLine(10, 0);
    AddTerminal(first, 11, 1);
    AddTerminal(first, 12, 2)->fEnabled = false;
    tLine* second = AddLine(20, 1);
    AddTerminal(second, 21, 1);
    second->fEnabled = false;
    Start();
    // Waiting for ReadAux lets the start commands finish before the card's per-terminal state is
    // read.
    ASSERT_TRUE(RunUntil([this] { return Logged(NetworkEvent("ReadAux")); }));

    // The fixture records each card number it opens; the task opens card 0 and only once.
    EXPECT_THAT(opened, ElementsAre(0));
    EXPECT_TRUE(Logged(NetworkEvent("Testok")));
    EXPECT_FALSE(network->InError());
    // Only 0/1 is enabled both on its own and on an enabled line: 0/2 is off by its own flag, and
    // 1/1 is off because its line is.
    EXPECT_TRUE(CardTerminal(0, 1)["enabled"].toBool());
    EXPECT_FALSE(CardTerminal(0, 2)["enabled"].toBool());
    EXPECT_FALSE(CardTerminal(1, 1)["enabled"].toBool());
    EXPECT_FALSE(CardTerminal(3, 4)["enabled"].toBool()) << "a line the tree lacks is disabled";
}

TEST_F(CardTask, ClockingsOfTwoLinesAreFiledOnceAndDeletedOnlyAfterFiling)
{
    // Three clockings at 0/1, two at 0/2, two at 1/1 and one in the auxiliary buffer give the 3 +
    // 2 + 2 + 1 = 8 deletions checked below.
    OpenCard("terminal=0/1:3 terminal=0/2:2:c terminal=1/1:2 aux=0/1:01999999240308070001");
    TwoLines();
    Start();
    ASSERT_TRUE(RunUntilEmpty());

    const QJsonObject report = Report();
    const QStringList deleted = Deleted(report);
    EXPECT_EQ(deleted.size(), 8);
    // Every clocking deleted was filed before, once, under its terminal.
    EXPECT_THAT(Saved(LibraryCalls()), UnorderedElementsAreArray(deleted));
    EXPECT_THAT(deleted, Contains(QStringLiteral("11 01999999240308070001")))
        << "the auxiliary buffer is read first";
    // The per-terminal counters agree: terminal 12 filed both of its clockings and terminal 21
    // received both of its.
    EXPECT_EQ(network->FindById(12)->fSaved, 2);
    EXPECT_EQ(network->FindById(21)->fReceived, 2);
}

// One row of the save-result table: the library's result code, the answer text it returns, whether
// the delete follows straight after the first save, and the message key logged for that result.
struct SaveCase {
    const char* name;
    int32_t result;
    const char* answer;
    bool deleted;  // after the first save
    const char* logKey;
};

// Lets gtest name each instance by its case name instead of dumping the struct's bytes.
void PrintTo(const SaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveResult : public CardTask, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveResult, DecidesWhetherTheClockingLeavesTheCard)
{
    const SaveCase& c = GetParam();
    OpenCard("terminal=0/1 clocking=0/1:01000777240309080001");
    AddTerminal(AddLine(10, 0), 11, 1);
    // Only one result is scripted, so when the first save keeps the clocking on the card, a later
    // save is the one that leads to its single delete.
    ScriptResults({c.result});
    ScriptAnswer(c.answer);
    Start();
    ASSERT_TRUE(RunUntil([this] { return Count(QStringLiteral("11 01000777240309080001")) == 1; }));
    // Right after the save: the command under way is the delete, or already the next poll.
    ASSERT_FALSE(Task().fQueue.empty());
    // Results 0, 1 and 2 put the delete at the front of the queue; 99 and 7 keep the clocking, so
    // the front is the next poll instead.
    EXPECT_EQ(Task().fQueue.front()->fCode == card_frames::kDelete, c.deleted);
    // Result 7 has no key in the table, so its log line carries the code itself through the
    // DllKept format.
    const QString log = c.result == 7 ? MsgFormat("DllKept", {7}) : Msg(QString::fromLatin1(c.logKey));
    EXPECT_TRUE(Logged(QStringLiteral("11 ") + log));

    // Whatever the result, the clocking is filed in the end and deleted once.
    ScriptAnswer("");
    ASSERT_TRUE(RunUntilEmpty());
    EXPECT_EQ(Report()["deleted"].toArray().size(), 1);
    // A kept clocking is saved twice, once with the scripted result and once more when it is read
    // back; a deleted one is saved once.
    EXPECT_EQ(Saved(LibraryCalls()).size(), c.deleted ? 1 : 2);
    const QJsonArray messages = CardTerminal(0, 1)["messages"].toArray();
    // Only the SavedWithAnswer case has a non-empty answer.
    if (*c.answer)
        EXPECT_EQ(messages, QJsonArray{QString::fromLatin1(c.answer)}) << "the answer goes to the display";
    else
        EXPECT_TRUE(messages.isEmpty());
}

// The lambda turns each case's name into the instance name, for example
// Results/SaveResult.DecidesWhetherTheClockingLeavesTheCard/NotSaved.
INSTANTIATE_TEST_SUITE_P(
    Results, SaveResult,
    ::testing::Values(SaveCase{"SavedWithAnswer", 0, "Welcome", true, "TransSaved"},
                      SaveCase{"NotSaved", 1, "", true, "TransProb"},
                      SaveCase{"Discarded", 2, "", true, "DllDiscarded"},
                      SaveCase{"SevereError", 99, "", false, "DllProb"},
                      SaveCase{"UnknownResult", 7, "", false, "DllKept"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardTask, AClockingOfATerminalOutsideTheTreeIsDiscardedAndDeleted)
{
    OpenCard("terminal=2/3 clocking=2/3:35000777240309080001");
    AddLine(10, 0);
    Start();
    ASSERT_TRUE(RunUntilEmpty());
    EXPECT_THAT(Saved(LibraryCalls()), IsEmpty());
    // Unknown, the terminal is taken for a compressed one, its number 35 written in.
    const QByteArray record = card_frames::Record("35000777240309080001", 2, true);
    EXPECT_TRUE(record.startsWith("35"));
    EXPECT_THAT(LibraryCalls(), Contains(QStringLiteral("Discard 0 ") + QString::fromLatin1(record) + u' '));
    EXPECT_TRUE(Logged(NetworkEvent("TranDiscarded")));
    EXPECT_EQ(Report()["deleted"].toArray().size(), 1);
}

TEST_F(CardTask, ADiagnosticRecordIsReportedNotSavedAndDeleted)
{
    Options().UseDiagnostics = true;
    Options().DiagPosition = 19;
    // The first clocking is the diagnostic one: it is logged as DiagReceived and deleted without a
    // save, while the second is saved as usual; both count in the two deletions.
    OpenCard("terminal=0/1 clocking=0/1:01000111240309080009 clocking=0/1:01000123240309080001");
    AddTerminal(AddLine(10, 0), 11, 1);
    Start();
    ASSERT_TRUE(RunUntilEmpty());
    EXPECT_TRUE(Logged(QStringLiteral("11 ") + Msg("DiagReceived")));
    EXPECT_THAT(Saved(LibraryCalls()), ElementsAre(QStringLiteral("11 01000123240309080001")))
        << "the clocking behind it is not blocked";
    EXPECT_EQ(Report()["deleted"].toArray().size(), 2);
}

TEST_F(CardTask, AReplyCutShortIsReadAgainNotFiledHalf)
{
    // The card is set to cut replies short and raise a fault code, so some polls are answered
    // incompletely.
    OpenCard("terminal=0/1:4 cut=3 fault-every=2 fault-code=12");
    AddTerminal(AddLine(10, 0), 11, 1);
    Start();
    ASSERT_TRUE(RunUntilEmpty());
    EXPECT_TRUE(Logged(NetworkEvent("TooShort")));
    const QStringList saved = Saved(LibraryCalls());
    EXPECT_EQ(saved.size(), 4);
    for (const QString& s : saved)
        EXPECT_EQ(s.size(), 3 + 20) << s.toStdString();
    EXPECT_THAT(saved, UnorderedElementsAreArray(Deleted(Report())));
}

// fault is appended to the card configuration; applied says whether the status reply is expected
// to change the terminals' error states.
struct StatusCase {
    const char* name;
    QByteArray fault;
    bool applied;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusReply : public CardTask, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusReply, SetsTheTerminalsStatesOnlyWithNinetyOneBytes)
{
    const StatusCase& c = GetParam();
    // Terminal 0/2 is configured with the f flag; when the reply is accepted, it is the terminal
    // that ends up in error.
    OpenCard("terminal=0/1 terminal=0/2:0:f " + c.fault);
    tLine* line = AddLine(10, 0);
    // Terminal 11 starts in error so that an accepted reply can be seen clearing it.
    AddTerminal(line, 11, 1)->SetInError();
    AddTerminal(line, 12, 2);
    Options().StatusInterval = 5;
    Start();
    network->SecondTick();
    ASSERT_TRUE(RunUntil([this] { return Logged(NetworkEvent("CheckStatus")); }));
    EXPECT_FALSE(Task().fStatusPending);
    // A reply of the wrong length logs StatusErr and leaves both terminals as they were: 11 in
    // error, 12 not.
    EXPECT_EQ(Logged(NetworkEvent("StatusErr")), !c.applied);
    EXPECT_EQ(network->FindById(11)->InError(), !c.applied);
    EXPECT_EQ(network->FindById(12)->InError(), c.applied) << "a terminal that does not answer the card";

    // The countdown runs from the interval again.
    for (int second = 0; second < 5; ++second)
        network->SecondTick();
    EXPECT_FALSE(Task().fStatusPending);
    network->SecondTick();
    EXPECT_TRUE(Task().fStatusPending);
}

// length=-1 and length=1 make the reply one byte short of 91 and one byte past it; only 91 is
// applied.
INSTANTIATE_TEST_SUITE_P(Lengths, StatusReply,
                         ::testing::Values(StatusCase{"NinetyOne", "", true},
                                           StatusCase{"Ninety", "length=-1 fault-code=3", false},
                                           StatusCase{"NinetyTwo", "length=1 fault-code=3", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardTask, ABytePastTheStatusReplyIsDroppedBeforeTheNextCommand)
{
    OpenCard("terminal=0/1:1 length=-1 fault-code=3");
    AddTerminal(AddLine(10, 0), 11, 1);
    // The flag is set by hand before Start so that a status request is already pending when the
    // task begins.
    Task().fStatusPending = true;
    Start();
    ASSERT_TRUE(RunUntilEmpty());
    // The log names one dropped byte, and the single clocking is still filed exactly once
    // afterwards.
    EXPECT_TRUE(Logged(QStringLiteral("1 ") + MsgFormat("StaleInput", {1})));
    EXPECT_EQ(Saved(LibraryCalls()).size(), 1);
}

// Which terminal the display message is for, by line and address, and whether the card is expected
// to deliver it.
struct MessageCase {
    const char* name;
    int line;
    int address;
    bool delivered;
};

void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DisplayMessage : public CardTask, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(DisplayMessage, ReachesTheTerminalByItsFullAddressAndItsOwnerHearsTheOutcome)
{
    const MessageCase& c = GetParam();
    OpenCard("terminal=2/5 terminal=0/1:0:f");
    AddTerminal(AddLine(10, 0), 11, 1);
    AddTerminal(AddLine(30, 2), 35, 5);
    std::vector<std::tuple<tClientHandle, int32_t, bool>> replies;
    SetMessageResultHandler([&](tClientHandle owner, int32_t id, bool ok) { replies.emplace_back(owner, id, ok); });
    tElement* terminal = network->FindLine(c.line)->FindTerminal(c.address);
    // The address comes from the terminal's own full address; 77 is the client handle that must
    // come back in the reply.
    network->fMsgAddress = terminal->GetFullAddress();
    network->QueueMessage(77, QStringLiteral("\x01Hello"));
    Start();
    ASSERT_TRUE(RunUntil([&] { return !replies.empty(); }));
    // Clearing the handler keeps later code from writing through the lambda's reference to the
    // local replies vector after the test ends.
    SetMessageResultHandler({});

    // The reply carries the owner's handle, the terminal's id and the outcome; terminal 0/1 is
    // configured with the f flag, gets false and shows nothing.
    EXPECT_EQ(replies.front(), std::make_tuple(tClientHandle(77), terminal->fId, c.delivered));
    EXPECT_TRUE(Logged(NetworkEvent(c.delivered ? "AnsOk" : "AnsNotOk")));
    const QJsonArray shown = CardTerminal(c.line, c.address)["messages"].toArray();
    EXPECT_EQ(shown, c.delivered ? QJsonArray{QStringLiteral("\x01Hello")} : QJsonArray{});
}

INSTANTIATE_TEST_SUITE_P(Terminals, DisplayMessage,
                         ::testing::Values(MessageCase{"FullAddress37", 2, 5, true},
                                           MessageCase{"TerminalThatDoesNotAnswer", 0, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardTask, TimeAndDaylightSavingChangeReachTheCard)
{
    OpenCard("terminal=0/1");
    AddTerminal(AddLine(10, 0), 11, 1);
    // The clock is frozen so the time the card receives can be compared to the second.
    platform::Clock::Freeze(platform::EncodeDateTime({2024, 3, 9}, {8, 5, 7, 0}));
    // The daylight-saving change falls on 31 March and moves the clock from 02:00 to 03:00; the
    // report splits it into month, day and hours.
    Options().LegalDay = platform::EncodeDate(2024, 3, 31);
    Options().LegalTime = platform::EncodeTime(2, 0, 0);
    Options().LegalNewTime = platform::EncodeTime(3, 0, 0);
    NetRoot()->RequestSendTime();
    NetRoot()->RequestSendLegal();
    EXPECT_FALSE(network->FindById(11)->fSendTime) << "the card sends the time, not each terminal";
    Start();
    // Two AnsOk events are awaited, one for the time and one for the daylight-saving change.
    ASSERT_TRUE(RunUntil([this] { return Count(NetworkEvent("AnsOk")) == 2; }));

    const QJsonObject report = Report();
    EXPECT_EQ(report["time"].toString(), QStringLiteral("2024-03-09 08:05:07"));
    EXPECT_EQ(report["legal"].toObject(), (QJsonObject{{"month", 3}, {"day", 31}, {"hour", 2}, {"minute", 0},
                                                        {"newHour", 3}, {"newMinute", 0}}));
    EXPECT_TRUE(Logged(NetworkEvent("LkSendTime")));
    EXPECT_TRUE(Logged(QStringLiteral("1 ") + MsgFormat("SendLegal", {3, 31, 2, 0, 24, 3, 31, 3, 0})));
}

TEST_F(CardTask, SwitchingTerminalsAndLinesReachesTheCardInOrder)
{
    OpenCard("terminal=0/1 terminal=0/2");
    tLine* line = AddLine(10, 0);
    tTerminal* gate = AddTerminal(line, 11, 1);
    AddTerminal(line, 12, 2)->fEnabled = false;
    Start();
    // Reaching ReadAux means the start is done and a command is under way when the switches below
    // are queued.
    ASSERT_TRUE(RunUntil([this] { return Logged(NetworkEvent("ReadAux")); }));

    // Queued one after the other while a command is under way: the line's
    // disabling comes last and wins.
    gate->Disable();
    gate->Enable();
    line->Disable();
    // Four entries: the poll under way and the three switches, which keep their order so the
    // line's disabling applies last.
    ASSERT_EQ(Task().fQueue.size(), 4u) << "behind the poll under way";
    ASSERT_TRUE(RunUntil([this] { return Quiet(); }));
    EXPECT_FALSE(CardTerminal(0, 1)["enabled"].toBool());
    EXPECT_FALSE(CardTerminal(0, 2)["enabled"].toBool());

    // Enabling the line again brings back 0/1, whose own switch ended enabled, but not 0/2,
    // disabled since the start.
    line->Enable();
    ASSERT_TRUE(RunUntil([this] { return Quiet(); }));
    EXPECT_TRUE(CardTerminal(0, 1)["enabled"].toBool());
    EXPECT_FALSE(CardTerminal(0, 2)["enabled"].toBool()) << "its own switch is off";
    EXPECT_TRUE(Logged(QStringLiteral("1 ") + MsgFormat("DisabLine", {0})));
    EXPECT_TRUE(Logged(QStringLiteral("1 ") + MsgFormat("AbTerm", {1, 0})));
}

TEST_F(CardTask, StopWhileACommandWaitsLetsItFinishAndCommandsQueuedWhileStoppedGoAtTheNextStart)
{
    OpenCard("terminal=0/1");
    AddTerminal(AddLine(10, 0), 11, 1);
    Start();
    // Waits until the only queued command is a copy-buffer poll being exchanged, so Stop arrives
    // while the card still owes an answer.
    ASSERT_TRUE(RunUntil([this] {
        return Task().State() == tLkState::Exchanging && Task().fQueue.size() == 1
            && Task().fQueue.front()->fCode == card_frames::kPollCopy;
    }));
    NetRoot()->Stop();
    // Stop does not end the run at once: nothing is logged until the exchange in progress
    // completes.
    EXPECT_FALSE(Logged(QStringLiteral("acquisition stopped")));
    // The condition is never met, so RunUntil returns false; by then the task has stopped after
    // the answer came in.
    ASSERT_FALSE(RunUntil([this] { return false; }));
    EXPECT_EQ(Task().State(), tLkState::Stopped);
    EXPECT_TRUE(Task().fQueue.empty()) << "the command under way was answered";
    EXPECT_EQ(Count(QStringLiteral("acquisition stopped")), 1);

    network->RequestSendTime();
    network->Enable();
    // The requests made while stopped stay queued instead of being sent, leaving one command for
    // the next Start.
    EXPECT_EQ(Task().fQueue.size(), 1u) << "nothing goes out while stopped";
    Start();
    ASSERT_TRUE(RunUntil([this] { return Logged(NetworkEvent("LkSendTime")); }));
    EXPECT_EQ(opened.size(), 1) << "the card stays open between runs";
}

TEST_F(CardTask, ACardThatStopsAnsweringIsReportedAndTestedUntilItAnswersAgain)
{
    OpenCard("terminal=0/1:1");
    AddTerminal(AddLine(10, 0), 11, 1);
    Start();
    ASSERT_TRUE(RunUntilEmpty());
    // Reconfiguring the card as absent in the middle of the run makes every later card test fail.
    Configure("absent=1");
    // Three failed tests in a row show that the task keeps testing the card instead of giving up.
    ASSERT_TRUE(RunUntil([this] { return Count(NetworkEvent("TestNotOk")) >= 3; }));
    EXPECT_TRUE(network->InError());
    EXPECT_EQ(Task().State(), tLkState::Resting) << "between two tests of the card";

    Configure("absent=0 clocking=0/1:01000555240309080001");
    ASSERT_TRUE(RunUntilEmpty());
    EXPECT_FALSE(network->InError());
    // The clocking filed before the card went silent plus the one added now give 1 + 1 = 2 saves.
    EXPECT_EQ(Saved(LibraryCalls()).size(), 2);
}

// A card whose every look at a port waits until the test lets it go.
class GatedCard final : public platform::tCardPort {
public:
    explicit GatedCard(QuorvinCardPort* card) : fCard(card) {}
    int32_t Read(uint16_t port) override
    {
        // Blocks the calling worker thread inside the port access while the test thread stays
        // free.
        Wait();
        return fCard.Read(port);
    }
    int32_t Write(uint16_t port, uint8_t value) override
    {
        Wait();
        return fCard.Write(port, value);
    }
    // The flag is set under the lock before notifying, so a waiter that checks the predicate
    // cannot miss the wake-up.
    void Open()
    {
        {
            std::lock_guard guard(fLock);
            fOpen = true;
        }
        fOpened.notify_all();
    }
    // Atomic so the test thread can spin on it without the lock while the worker sets it.
    bool Waited() const { return fWaited; }

private:
    void Wait()
    {
        std::unique_lock lock(fLock);
        // Set before blocking, so the test learns that the worker has reached the card.
        fWaited = true;
        fOpened.wait(lock, [this] { return fOpen; });
    }

    SimCardPort fCard;
    std::mutex fLock;
    std::condition_variable fOpened;
    bool fOpen = false;
    std::atomic<bool> fWaited{false};
};

TEST_F(CardTask, TheMainThreadGoesOnWhileTheCardTakesItsTime)
{
    OpenCard("terminal=0/1:1");
    AddTerminal(AddLine(10, 0), 11, 1);
    GatedCard* gate = nullptr;
    // The factory replaces the port and clock the task gets; the previous factory is kept and put
    // back at the end for the other tests.
    auto previous = SetCardAccessFactory([&](int) -> tCardAccess {
        auto port = std::make_unique<GatedCard>(card.get());
        gate = port.get();
        return {std::move(port), std::make_unique<StepClock>(), {}};
    });
    Start();
    ASSERT_NE(gate, nullptr);
    // Spins until the worker is inside a port call; only then does checking the main thread's
    // events mean anything.
    while (!gate->Waited())
        std::this_thread::yield();
    // The card holds its worker; the main thread's events still run.
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
    // The task is still in its card test because its very first port access is being held.
    EXPECT_EQ(Task().State(), tLkState::TestingCard);
    network->RequestSendTime();
    // A time request made now goes to the back of the queue as a message command.
    EXPECT_EQ(Task().fQueue.back()->fCode, card_frames::kMessage) << "commands queue up meanwhile";

    gate->Open();
    ASSERT_TRUE(RunUntilEmpty());
    EXPECT_TRUE(Logged(NetworkEvent("LkSendTime")));
    SetCardAccessFactory(std::move(previous));
}

TEST_F(CardTask, ACardThatNeverTakesABytePassesNoTest)
{
    // never-ready=1 gives a card that never takes a byte, so each card test fails and no Testok is
    // logged.
    OpenCard("never-ready=1");
    AddLine(10, 0);
    Start();
    ASSERT_TRUE(RunUntil([this] { return Count(NetworkEvent("TestLk")) == 2; }));
    EXPECT_TRUE(network->InError());
    EXPECT_EQ(Count(NetworkEvent("Testok")), 0);
    NetRoot()->Stop();
    ASSERT_FALSE(RunUntil([this] { return false; }));
    EXPECT_EQ(Count(QStringLiteral("acquisition stopped")), 1) << "stopped at the next look";
}

TEST_F(CardTask, ACardThatCannotBeOpenedMarksTheNetworkAndStopsAtOnce)
{
    // Without OpenCard the fixture provides no card, so Start fails at once and the loop is never
    // run.
    AddLine(10, 0);
    Start();
    EXPECT_EQ(Task().State(), tLkState::NoCard);
    EXPECT_TRUE(network->InError());
    EXPECT_TRUE(Logged(QStringLiteral("1 no card here")));
    NetRoot()->Stop();
    // Stop logs the end of acquisition once, although the task never ran.
    EXPECT_EQ(Count(QStringLiteral("acquisition stopped")), 1);
}

TEST_F(CardTask, ASinglePassEndsOnItsIdleCardAndFails)
{
    // SinglePassLimit makes the run end by itself instead of polling forever.
    Switches().SinglePassLimit = 2;
    OpenCard("terminal=0/1:2");
    AddTerminal(AddLine(10, 0), 11, 1);
    Start();
    ASSERT_FALSE(RunUntil([this] { return false; }));
    EXPECT_EQ(Count(QStringLiteral("acquisition stopped")), 1);
    // An idle card ends the single pass as a failure even though both clockings were saved.
    EXPECT_TRUE(NetRoot()->fFailed);
    EXPECT_EQ(Saved(LibraryCalls()).size(), 2);
    // The auxiliary buffer, then three empty looks at the copy buffer.
    EXPECT_EQ(Count(NetworkEvent("BufEmpty")), 1 + 3);
}

TEST_F(CardTask, ASinglePassEndsOnACardThatDoesNotAnswer)
{
    Switches().SinglePassLimit = 2;
    // Here the pass ends because the card never answers, and the network is marked in error as
    // well.
    OpenCard("absent=1");
    AddLine(10, 0);
    Start();
    ASSERT_FALSE(RunUntil([this] { return false; }));
    EXPECT_EQ(Count(QStringLiteral("acquisition stopped")), 1);
    EXPECT_TRUE(NetRoot()->fFailed);
    EXPECT_TRUE(network->InError());
}

// Rows of files queued for terminals, handed out one at a time.
class RowQueue : public tFileQueue {
public:
    // Rows waiting for each element number; NextRow removes and returns the first, or an empty
    // string once that element's list is used up.
    std::map<int32_t, QStringList> rows;
    QStringList notices;

    QString NextRow(int32_t elementNo) override
    {
        QStringList& list = rows[elementNo];
        return list.isEmpty() ? QString() : list.takeFirst();
    }
    // Done and Failed record notices in call order for the test to compare.
    void Done(int32_t elementNo) override { notices << QStringLiteral("Done %1").arg(elementNo); }
    void Failed(int32_t elementNo) override { notices << QStringLiteral("Failed %1").arg(elementNo); }
    void Rescan() override {}
};

TEST_F(CardTask, RowsOfQueuedFilesReachTheirTerminals)
{
    auto owned = std::make_unique<RowQueue>();
    RowQueue& queue = *owned;
    // Fifteen characters before the code; "01" and a text without the mode
    // letters a, b and c is sent as it is.
    const QString prefix(15, u' ');
    // Terminal 11 gets two good rows and then the end-of-queue marker, which brings the single
    // Done for it.
    queue.rows[11] = {prefix + QStringLiteral("01First"), prefix + QStringLiteral("01SECOND"), kFileQueueEof};
    // A bad hexadecimal pair, then a row longer than one command carries.
    queue.rows[12] = {prefix + QStringLiteral("01b4G"), prefix + QStringLiteral("01") + QString(300, u'X')};
    // InstallFileQueue returns the queue it replaces, which is put back at the end of the test.
    auto previous = InstallFileQueue(std::move(owned));
    OpenCard("terminal=0/1 terminal=0/2");
    tLine* line = AddLine(10, 0);
    AddTerminal(line, 11, 1);
    AddTerminal(line, 12, 2);
    Start();
    ASSERT_TRUE(RunUntil([&] { return queue.notices.size() == 3; }));

    // Each of terminal 12's two bad rows brings its own Failed notice and StringErr event, and
    // nothing reaches its display.
    EXPECT_THAT(queue.notices,
                ElementsAre(QStringLiteral("Done 11"), QStringLiteral("Failed 12"), QStringLiteral("Failed 12")));
    EXPECT_EQ(CardTerminal(0, 1)["messages"].toArray(),
              (QJsonArray{QStringLiteral("\x01""First"), QStringLiteral("\x01SECOND")}));
    EXPECT_TRUE(CardTerminal(0, 2)["messages"].toArray().isEmpty());
    EXPECT_EQ(Count(NetworkEvent("StringErr")), 2);
    // Only terminal 11's two rows were sent, so two TestRow events.
    EXPECT_EQ(Count(NetworkEvent("TestRow")), 2);
    InstallFileQueue(std::move(previous));
}

TEST_F(CardTask, RowsOfTheDataLibraryReachTheirTerminals)
{
    folder.installDelivered(QStringLiteral("Quordat.so"));
    // One row for element 21 in the data library's folder; the library loaded from the delivered
    // plugin serves it.
    folder.write(QStringLiteral("QUORDAT/21.txt"), "01Row one\r\n");
    LoadDataLibrary();
    ASSERT_TRUE(DataLibraryReady());
    OpenCard("terminal=1/1");
    AddTerminal(AddLine(20, 1), 21, 1);
    Start();
    ASSERT_TRUE(RunUntil([this] { return Logged(NetworkEvent("TestDbRow")) && Quiet(); }));
    FreeDataLibrary();
    EXPECT_EQ(CardTerminal(1, 1)["messages"].toArray(), QJsonArray{QStringLiteral("\x01Row one")});
    EXPECT_TRUE(folder.read(QStringLiteral("QUORDAT/21.txt")).trimmed().isEmpty()) << "the row was taken";
}

} // namespace
