/*
 * Drives one network card as a state machine on the Qt event loop. Work goes to a tCardWorker as
 * posted tCardJob values. Results come back as tCardOutcomeEvent and rest periods end with
 * tTimerMessage, and event routes both by the current state: a test outcome to CardTested, an
 * exchange outcome to CommandAnswered, a timer only while Resting. These paths lead back to
 * NextCommand, which stops, waits for a card, retests it, rests while the network is disabled, or
 * sends the front of fQueue. An empty queue is first filled with a file row, a data-library row, a
 * status query or a poll.
 */
#include "engine/lk_task.h"

#include "config/messages.h"
#include "config/options.h"
#include "delivery/data_library.h"
#include "delivery/interface_library.h"
#include "delivery/save_clockings.h"
#include "delivery/save_lock.h"
#include "engine/card_access.h"
#include "engine/card_frames.h"
#include "engine/engine_log.h"
#include "engine/file_queue.h"
#include "engine/protocol.h"
#include "engine/timer_manager.h"
#include "model/element.h"
#include "model/net.h"
#include "platform/acquisition_context.h"
#include "platform/operator_service.h"

#include <exception>

namespace {

constexpr int kTestDrainMs = 200;
constexpr int kTestReplyMs = 1000;
// At its opening the card may still hold replies meant for somebody else.
constexpr int kOpeningDrainMs = 2 * kTestDrainMs;
constexpr int kIdentityLength = 7;

// Any nonzero SinglePassLimit means an unattended pass.
bool SinglePass()
{
    return Switches().SinglePassLimit != 0;
}

// The terminals of the network's enabled lines, in order.
template <typename Visit>
bool ForEachEnabledTerminal(tElement& network, Visit visit)
{
    for (tElement* line : network.fChildren) {
        if (!line->IsLine() || !line->EnabledInTree())
            continue;
        for (tElement* terminal : line->fChildren) {
            if (terminal->EnabledInTree() && visit(*line, *terminal))
                return true;
        }
    }
    return false;
}

} // namespace

const char* LkStateName(tLkState state)
{
    switch (state) {
    case tLkState::NotStarted:
        return "NotStarted";
    case tLkState::Resting:
        return "Resting";
    case tLkState::TestingCard:
        return "TestingCard";
    case tLkState::Exchanging:
        return "Exchanging";
    case tLkState::NoCard:
        return "NoCard";
    case tLkState::Stopped:
        return "Stopped";
    }
    return "?";
}

tLkTask::tLkTask(tElement& network) : fNetwork(network) {}

tLkTask::~tLkTask()
{
    // Cancels any pending rest, so no timer message reaches a destroyed task.
    CancelVirtualTimer(this);
    // The worker goes first: nothing it posts may outlive the task.
    fWorker.reset();
}

void tLkTask::SetState(tLkState state)
{
    // Only real transitions are logged, but the state is assigned either way.
    if (state != fState)
        qCDebug(lcTask).noquote() << fNetwork.fId << LkStateName(fState) << "->" << LkStateName(state);
    fState = state;
}

void tLkTask::Log(LogLevel level, const QString& text) const
{
    fNetwork.LogEvent(level, fNetwork.fId, text);
}

void tLkTask::Queue(std::unique_ptr<tLkCommand> command)
{
    fQueue.push_back(std::move(command));
}

// Every line number the card knows is disabled first, whether or not a line exists for it. Then
// the enabled terminals of each enabled line are switched on one by one, so the card ends with
// only what the tree enables.
void tLkTask::QueueInitial()
{
    for (int lineNo = 0; lineNo < card_frames::kLines; ++lineNo) {
        tElement* line = fNetwork.FindLine(lineNo);
        Queue(MakeDisableLine(lineNo));
        if (!line || !line->EnabledInTree())
            continue;
        for (int address = 0; address < card_frames::kAddresses; ++address) {
            const tElement* terminal = line->FindTerminal(address);
            if (terminal && terminal->Enabled())
                Queue(MakeEnable(lineNo, address));
        }
    }
}

bool tLkTask::OpenCard()
{
    // The access holds either a port, or no port and a refusal text.
    tCardAccess access = OpenCardAccess(fNetwork.GetCardNumber());
    if (!access.port) {
        Log(LogLevel::Error, access.refusal);
        fNetwork.SetInError();
        return false;
    }
    fWorker = std::make_unique<tCardWorker>(std::move(access.port), std::move(access.clock),
                                            fNetwork.GetCardNumber(), this);
    // Makes the next test drain longer than the later ones.
    fOpeningDrainMs = kOpeningDrainMs;
    return true;
}

void tLkTask::CloseCard()
{
    fWorker.reset();
    // Clearing fCardOk forces a test before any command once a worker exists again.
    fCardOk = false;
    // A task that never started, or has stopped, keeps its state.
    if (fState != tLkState::NotStarted && fState != tLkState::Stopped)
        SetState(tLkState::NoCard);
}

void tLkTask::Start()
{
    CancelVirtualTimer(this);
    fIdleCount = 0;
    fReadAux = true;
    // An open card is kept across restarts; only a missing one is opened.
    if (!fWorker && !OpenCard()) {
        SetState(tLkState::NoCard);
        // In a single pass an unreachable card fails the run, and NextCommand then stops the task.
        // Otherwise the task stays in NoCard until the next Start.
        if (EndsThePass()) {
            MarkRunFailed();
            NextCommand();
        }
        return;
    }
    // A disabled network queues no initial switching; NextCommand still tests an unproven card
    // before it rests.
    if (fNetwork.EnabledInTree()) {
        QueueInitial();
        TestCard();
        return;
    }
    NextCommand();
}

void tLkTask::Stop()
{
    fIdleCount = 0;
    fStopRequested = true;
    // Nothing would come back to act on the request.
    if (fState == tLkState::NotStarted || fState == tLkState::NoCard || fState == tLkState::Stopped) {
        SetState(tLkState::Stopped);
        fNetwork.ChildStopped();
    }
}

void tLkTask::ClearStop()
{
    fStopRequested = false;
}

void tLkTask::Resume()
{
    if (fState != tLkState::Resting)
        return;
    CancelVirtualTimer(this);
    // Zeroing fArming makes any timer message already posted stale.
    fArming = 0;
    NextCommand();
}

void tLkTask::SecondTick()
{
    // StatusInterval 0 turns the status query off. Otherwise a query is requested when the
    // countdown is at zero, then every interval+1 ticks: with 3, the ticks count 3, 2, 1 between
    // requests.
    const int interval = Options().StatusInterval;
    if (interval == 0)
        return;
    if (fStatusCountdown > 0) {
        --fStatusCountdown;
        return;
    }
    fStatusCountdown = interval;
    // This only sets a flag; NextCommand sends the query when the queue is empty and no row is
    // waiting.
    fStatusPending = true;
}

// An unattended pass cannot wait for a card it cannot reach. A disabled
// network is not counted by the pass, so it does not end it either.
bool tLkTask::EndsThePass() const
{
    return SinglePass() && fNetwork.EnabledInTree();
}

void tLkTask::MarkRunFailed()
{
    if (tNet* root = NetRoot())
        root->fFailed = true;
    // Failing the run also stops this task at its next NextCommand.
    fStopRequested = true;
}

void tLkTask::Rest(int ms)
{
    SetState(tLkState::Resting);
    // The returned arming identifies this timer; event ignores messages carrying any other.
    fArming = SetVirtualTimer(this, ms);
}

void tLkTask::NextCommand()
{
    const int limit = Switches().SinglePassLimit;
    // More idle polls in a row than SinglePassLimit fail the run: with a limit of 3, the fourth
    // empty reply does it.
    if (limit != 0 && limit < fIdleCount)
        MarkRunFailed();
    // A stop request wins over everything below, including queued commands.
    if (fStopRequested) {
        SetState(tLkState::Stopped);
        fNetwork.ChildStopped();
        return;
    }
    if (!fWorker) {
        SetState(tLkState::NoCard);
        return;
    }
    if (!fCardOk) {
        TestCard();
        return;
    }
    if (!fNetwork.EnabledInTree()) {
        Rest(kDisabledRetryMs);
        return;
    }
    // Commands already queued go first. Only an empty queue takes a file row, then a data-library
    // row, then a status query or, failing those, a poll. The two row functions return true only
    // when something actually landed in the queue.
    if (fQueue.empty() && !QueueFileRow() && !QueueDbRow()) {
        if (fStatusPending)
            Queue(MakeStatus());
        else
            Queue(MakePoll(fReadAux));
    }
    RunFirst();
}

void tLkTask::TestCard()
{
    Log(LogLevel::Summary, Msg("TestLk"));
    SetState(tLkState::TestingCard);
    tCardJob job;
    // The opening drain is added to the first test only and then used up: 200 + 400 = 600 ms, and
    // 200 ms for later tests.
    job.drainMs = kTestDrainMs + std::exchange(fOpeningDrainMs, 0);
    job.bytes = card_frames::Identify();
    job.replyMs = kTestReplyMs;
    fWorker->Post(std::move(job));
}

void tLkTask::LogTurn(const tCardOutcome& outcome) const
{
    if (outcome.dropped > 0)
        Log(LogLevel::Detail, MsgFormat("StaleInput", {outcome.dropped}));
    if (outcome.error != 0)
        Log(LogLevel::Error, MsgFormat("LkPortErr", {SystemErrorText(outcome.error)}));
}

void tLkTask::CardTested(const tCardOutcome& outcome)
{
    LogTurn(outcome);
    // Only an answer of exactly kIdentityLength bytes proves the card.
    const bool ok = outcome.answered && outcome.reply.size() == kIdentityLength;
    Log(LogLevel::Summary, ok ? Msg("Testok") : Msg("TestNotOk"));
    if (ok) {
        fCardOk = true;
        fNetwork.ClearError();
        NextCommand();
        return;
    }
    fNetwork.SetInError();
    if (EndsThePass()) {
        MarkRunFailed();
        NextCommand();
        return;
    }
    // Outside a single pass the test is repeated after kCardRetryMs.
    Rest(kCardRetryMs);
}

void tLkTask::RunFirst()
{
    // The queue is not empty here, because NextCommand fills it before calling.
    tLkCommand& command = *fQueue.front();
    tCardJob job;
    job.bytes = command.Execute(*this);
    job.waitMs = command.fWait;
    job.replyMs = command.fTimeout;
    SetState(tLkState::Exchanging);
    fWorker->Post(std::move(job));
}

void tLkTask::CommandAnswered(const tCardOutcome& outcome)
{
    LogTurn(outcome);
    fReply = outcome.reply;
    // -1 marks an unanswered exchange, which ApplyStatus can never match against the reply's size.
    fReplyLength = outcome.answered ? outcome.length : -1;
    // A failed exchange still completes its command: the command is dequeued and handed its reply,
    // and CardSilent makes NextCommand retest the card.
    if (outcome.error != 0 || !outcome.sent || !outcome.answered)
        CardSilent();
    // Dequeued before HandleReply runs, so any command the handler queues, such as a delete, lands
    // behind those already waiting, while this command stays alive until the end of the call.
    std::unique_ptr<tLkCommand> command = std::move(fQueue.front());
    fQueue.pop_front();
    command->HandleReply(*this);
    NextCommand();
}

// A card that stopped answering is reported once and tested until it answers again.
void tLkTask::CardSilent()
{
    if (!fCardOk)
        return;
    fCardOk = false;
    Log(LogLevel::Error, Msg("TestNotOk"));
    fNetwork.SetInError();
}

bool tLkTask::QueueFileRow()
{
    return ForEachEnabledTerminal(fNetwork, [this](tElement& line, tElement& terminal) {
        // An empty text means this terminal has no row; the end marker finishes the file and ends
        // the walk without queueing anything.
        const QString text = FileQueueNextRow(terminal.fId);
        if (text.isEmpty())
            return false;
        if (text == kFileQueueEof) {
            FileQueueDone(terminal.fId);
            return true;
        }
        QByteArray row;
        // Returning true after the first terminal with something to send means each call queues at
        // most one row.
        QueueRow(kFileRows, frames::ParseFileRow(text.toLatin1(), row), row, line, terminal);
        return true;
    }) && !fQueue.empty();
}

bool tLkTask::QueueDbRow()
{
    return ForEachEnabledTerminal(fNetwork, [this](tElement& line, tElement& terminal) {
        QByteArray text;
        // As for file rows, the first terminal with data available ends the walk.
        if (!DataAvailable(terminal.fId, text))
            return false;
        QByteArray row;
        QueueRow(kDataRows, frames::ParseDbRow(text, row), row, line, terminal);
        return true;
    }) && !fQueue.empty();
}

// A row longer than one command carries would reach the terminal cut short.
void tLkTask::QueueRow(const tRowSource& source, frames::tRowResult result, const QByteArray& row,
                       const tElement& line, const tElement& terminal)
{
    // A row that fails to parse or is longer than kMaxData is logged and handed to the source's
    // abandoned handler instead of being queued.
    if (result == frames::tRowResult::Ready && row.size() <= card_frames::kMaxData) {
        Queue(MakeRowMessage(source, line.GetLineNumber(), terminal.GetAddress(), row, terminal.fId));
        return;
    }
    Log(LogLevel::Error, Msg("StringErr"));
    Log(LogLevel::Error, Msg(QString::fromLatin1(source.discardedKey)));
    source.abandoned(terminal.fId);
}

void tLkTask::TakeClocking(bool auxiliary)
{
    using Kind = card_frames::tPollReply::Kind;
    const card_frames::tPollReply poll = card_frames::ReadPoll(fReplyLength, fReply);
    switch (poll.kind) {
    case Kind::Unanswered:
        // Nothing to read: CommandAnswered has already dealt with the failed exchange.
        return;
    case Kind::Cut:
        // Cut off by the time: the card offers the same clocking again.
        Log(LogLevel::Error, Msg("TooShort"));
        return;
    case Kind::Empty:
        Log(LogLevel::Detail, Msg("BufEmpty"));
        ++fIdleCount;
        if (auxiliary)
            fReadAux = false;
        return;
    case Kind::TooShort:
        Log(LogLevel::Error, Msg("TooShort"));
        Queue(MakeDelete());
        return;
    case Kind::Clocking:
        break;
    }
    // A real clocking ends the idle run that SinglePassLimit counts.
    fIdleCount = 0;
    tElement* line = fNetwork.FindLine(poll.line);
    tElement* terminal = line ? line->FindTerminal(poll.address) : nullptr;
    // A record for an unknown terminal is built with true as the compression argument instead of a
    // terminal's own setting.
    if (terminal)
        DeliverClocking(*terminal, card_frames::Record(poll.data, poll.line, terminal->IsCompressed()));
    else
        DiscardUnknown(card_frames::Record(poll.data, poll.line, true));
}

void tLkTask::DeliverClocking(tElement& terminal, const QByteArray& record)
{
    int32_t number = terminal.fId;
    QByteArray answer;
    int32_t result = 0;
    {
        // The save lock is held only for the save itself; queueing and the answer to the terminal
        // run outside it.
        tSaveLockGuard lock(SaveLock());
        result = SaveClockings(number, record, static_cast<int>(record.size()), 1, answer);
    }
    // Saved, problem and discarded records are all followed by a delete; only a saved one may send
    // an answer back to the terminal.
    switch (result) {
    case save_result::kSaved:
        Queue(MakeDelete());
        if (!answer.isEmpty())
            InviaRisposta(number, QString::fromLatin1(answer));
        return;
    case save_result::kProblem:
    case save_result::kDiscarded:
        Queue(MakeDelete());
        return;
    default:
        // Left on the card: the next poll offers it again.
        return;
    }
}

void tLkTask::DiscardUnknown(const QByteArray& record)
{
    // The raw record is logged under id 0, since no terminal claims it.
    fNetwork.LogEvent(LogLevel::Summary, 0, QString::fromLatin1(record));
    Log(LogLevel::Error, Msg("TNotFnd"));
    {
        tSaveLockGuard lock(SaveLock());
        int32_t number = 0;
        DiscardClocking(number, record, QStringLiteral("; ") + Msg("TNotFnd"));
    }
    Log(LogLevel::Error, Msg("TranDiscarded"));
    Queue(MakeDelete());
}

void tLkTask::ApplyStatus()
{
    fStatusPending = false;
    Log(LogLevel::Detail, Msg("CheckStatus"));
    // A reply cut short or longer than announced is as wrong as one of the wrong length.
    const auto answering = fReplyLength == fReply.size() ? card_frames::ReadStatus(fReply) : std::nullopt;
    if (!answering) {
        Log(LogLevel::Error, Msg("StatusErr"));
        return;
    }
    for (int lineNo = 0; lineNo < card_frames::kLines; ++lineNo) {
        tElement* line = fNetwork.FindLine(lineNo);
        if (!line)
            continue;
        for (int address = 0; address < card_frames::kAddresses; ++address) {
            tElement* terminal = line->FindTerminal(address);
            if (!terminal)
                continue;
            // Terminals whose bit is clear are marked in error, and the others are cleared.
            if (answering->test(static_cast<size_t>(lineNo * card_frames::kAddresses + address)))
                terminal->ClearError();
            else
                terminal->SetInError();
        }
    }
}

bool tLkTask::event(QEvent* e)
{
    const bool timer = e->type() == tTimerMessage::MessageType();
    const bool outcome = e->type() == tCardOutcomeEvent::MessageType();
    if (!timer && !outcome)
        return QObject::event(e);
    // Nobody above the event loop could handle a failure: the operator is
    // told, as of any failed event.
    try {
        if (timer) {
            // A message posted before the timer was re-armed or cancelled is stale.
            if (static_cast<tTimerMessage*>(e)->Arming() != fArming || fState != tLkState::Resting)
                return true;
            fArming = 0;
            NextCommand();
        } else if (fState == tLkState::TestingCard) {
            CardTested(static_cast<tCardOutcomeEvent*>(e)->Outcome());
        } else if (fState == tLkState::Exchanging) {
            CommandAnswered(static_cast<tCardOutcomeEvent*>(e)->Outcome());
        }
    } catch (const std::exception& error) {
        Operator().ShowMessage(QString::fromStdString(error.what()));
    }
    // Both event types are always reported as handled, even when stale or when handling failed.
    return true;
}
