/*
 * Runs exchanges with the network card on a thread of its own. Post queues a tCardJob, and Serve
 * takes the jobs in order and runs each through tCardExchange::Run. Each outcome goes back to the
 * receiver as a tCardOutcomeEvent. Run always takes the same steps: drop the bytes already
 * waiting, drain for a while, send, wait, then read a reply. A negative port result ends the
 * exchange with its errno.
 */
#include "engine/card_worker.h"

#include "quorvin/card_port.h"

#include <QCoreApplication>

#include <cerrno>
#include <chrono>

namespace {

class tSteadyCardClock final : public tCardClock {
public:
    int64_t NowMs() override
    {
        // The steady clock keeps the waits unaffected by changes to the wall clock.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Short against every wait of the exchange, long enough that a card which
    // is slow or absent does not keep a processor busy.
    void Pause() override { std::this_thread::sleep_for(std::chrono::microseconds(100)); }
};

bool Ready(int32_t status)
{
    return (status & QUORVIN_CARD_STATUS_BUSY) == 0;
}

bool ByteWaiting(int32_t status)
{
    return (status & QUORVIN_CARD_STATUS_EMPTY) == 0;
}

// A port access that failed ends the turn with its errno.
bool Failed(int32_t result, tCardOutcome& outcome)
{
    if (result >= 0)
        return false;
    // For example, a result of -5 records errno 5.
    outcome.error = -result;
    return true;
}

} // namespace

std::unique_ptr<tCardClock> SteadyCardClock()
{
    return std::make_unique<tSteadyCardClock>();
}

tCardExchange::tCardExchange(platform::tCardPort& port, int cardNo, tCardClock& clock)
    : fPort(port), fClock(clock), fDataPort(QUORVIN_CARD_DATA_PORT(cardNo)),
      fStatusPort(QUORVIN_CARD_STATUS_PORT(cardNo))
{
}

int32_t tCardExchange::Status()
{
    return fPort.Read(fStatusPort);
}

// Each step after the first is skipped once an error is recorded, but Wait runs in any case. sent
// is false if sending hit its limit or a stop.
tCardOutcome tCardExchange::Run(const tCardJob& job, std::stop_token stop)
{
    tCardOutcome outcome;
    DropWaiting(outcome);
    if (outcome.error == 0)
        Drain(job.drainMs, outcome, stop);
    if (outcome.error == 0 && !job.bytes.isEmpty())
        outcome.sent = SendBytes(job.bytes, outcome, stop);
    Wait(job.waitMs, stop);
    if (outcome.error == 0 && job.replyMs >= 0)
        ReceiveReply(job.replyMs, outcome, stop);
    return outcome;
}

// One time limit covers the whole frame, not each byte, and before each byte the card must stop
// showing busy.
bool tCardExchange::SendBytes(const QByteArray& bytes, tCardOutcome& outcome, std::stop_token stop)
{
    const int64_t start = fClock.NowMs();
    for (const char byte : bytes) {
        for (;;) {
            if (stop.stop_requested() || fClock.NowMs() - start > kSendLimitMs)
                return false;
            const int32_t status = Status();
            if (Failed(status, outcome))
                return false;
            if (Ready(status))
                break;
            fClock.Pause();
        }
        if (Failed(fPort.Write(fDataPort, static_cast<uint8_t>(byte)), outcome))
            return false;
    }
    return true;
}

void tCardExchange::DropWaiting(tCardOutcome& outcome)
{
    // A card that shows a byte waiting for ever must not hold the turn.
    for (int i = 0; i < kMaxDropped; ++i) {
        const int32_t status = Status();
        if (Failed(status, outcome) || !ByteWaiting(status) || Failed(fPort.Read(fDataPort), outcome))
            return;
        ++outcome.dropped;
    }
}

// Every byte that arrives within ms is read and counted as dropped.
void tCardExchange::Drain(int ms, tCardOutcome& outcome, std::stop_token stop)
{
    const int64_t start = fClock.NowMs();
    while (!stop.stop_requested() && fClock.NowMs() - start < ms) {
        const int32_t status = Status();
        if (Failed(status, outcome))
            return;
        if (!ByteWaiting(status))
            fClock.Pause();
        else if (Failed(fPort.Read(fDataPort), outcome))
            return;
        else
            ++outcome.dropped;
    }
}

void tCardExchange::Wait(int ms, std::stop_token stop)
{
    const int64_t start = fClock.NowMs();
    while (!stop.stop_requested() && fClock.NowMs() - start < ms)
        fClock.Pause();
}

// The first byte read is the length and the rest make up the reply. The read ends once the reply
// has that many bytes, so a length of 0 ends it right after that first byte. If time runs out
// first, the reply is left short.
void tCardExchange::ReceiveReply(int ms, tCardOutcome& outcome, std::stop_token stop)
{
    const int64_t start = fClock.NowMs();
    while (!stop.stop_requested() && fClock.NowMs() - start < ms) {
        const int32_t status = Status();
        if (Failed(status, outcome))
            return;
        if (!ByteWaiting(status)) {
            fClock.Pause();
            continue;
        }
        const int32_t byte = fPort.Read(fDataPort);
        if (Failed(byte, outcome))
            return;
        if (!outcome.answered) {
            outcome.answered = true;
            outcome.length = byte;
        } else {
            outcome.reply += static_cast<char>(byte);
        }
        if (outcome.reply.size() >= outcome.length)
            return;
    }
}

QEvent::Type tCardOutcomeEvent::MessageType()
{
    // The event type is registered once, on the first call.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

tCardWorker::tCardWorker(std::unique_ptr<platform::tCardPort> port, std::unique_ptr<tCardClock> clock, int cardNo,
                         QObject* receiver)
    : fPort(std::move(port)), fClock(std::move(clock)), fExchange(*fPort, cardNo, *fClock), fReceiver(receiver),
      fThread([this](std::stop_token stop) { Serve(stop); })
{
}

tCardWorker::~tCardWorker()
{
    // The stop request wakes the wait in Serve and ends the loops of an exchange that is running;
    // join then waits for the thread to finish.
    fThread.request_stop();
    fThread.join();
}

void tCardWorker::Post(tCardJob job)
{
    {
        std::lock_guard guard(fLock);
        fJobs.push_back(std::move(job));
    }
    // The notify is sent after the lock is released.
    fJobsWaiting.notify_one();
}

void tCardWorker::Serve(std::stop_token stop)
{
    for (;;) {
        tCardJob job;
        {
            std::unique_lock lock(fLock);
            // The wait returns false only when a stop arrives with no job queued. If jobs remain
            // when the stop comes, one is taken, Run ends early and Serve returns below.
            if (!fJobsWaiting.wait(lock, stop, [this] { return !fJobs.empty(); }))
                return;
            job = std::move(fJobs.front());
            fJobs.pop_front();
        }
        tCardOutcome outcome = fExchange.Run(job, stop);
        // The outcome of an exchange cut short by a stop is not posted.
        if (stop.stop_requested())
            return;
        // Qt takes ownership of the event and delivers it on the receiver's thread.
        QCoreApplication::postEvent(fReceiver, new tCardOutcomeEvent(std::move(outcome)));
    }
}
