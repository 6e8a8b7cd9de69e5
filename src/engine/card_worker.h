#pragma once

#include "platform/card_port.h"

#include <QByteArray>
#include <QEvent>
#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// How the exchange with the card measures its waits. The program's clock is
// the monotonic one and pauses a moment between two looks at a card that is
// not ready; a test's clock moves by itself at each pause, so nothing sleeps.
class tCardClock {
public:
    virtual ~tCardClock() = default;
    virtual int64_t NowMs() = 0;
    // Between two looks at the status port that found nothing to do.
    virtual void Pause() = 0;
};
std::unique_ptr<tCardClock> SteadyCardClock();

// One turn of the card: bytes already waiting belong to an exchange that is
// over and are dropped; then what comes for a while may be dropped too, a
// command goes out and its reply is read. Each part but the first is optional.
struct tCardJob {
    int drainMs = 0;      // read and drop whatever comes within this time (0: skip)
    QByteArray bytes;     // sent byte by byte (empty: nothing sent)
    int waitMs = 0;       // then left to the card for this time
    int replyMs = -1;     // then read a reply for up to this time (negative: none read)
};

struct tCardOutcome {
    bool sent = true;       // the card took every byte
    bool answered = false;  // a reply's length byte came
    int length = 0;         // ... and announced this many bytes
    QByteArray reply;       // the bytes after the length byte, short when cut off by the time
    int error = 0;          // errno of a failed port access, which ended the turn
    int dropped = 0;        // stale bytes read and dropped before the command
};

// The card's side of the exchange, run synchronously on the thread that owns
// the port: the card takes a byte when both busy bits of the status port are
// clear and has one waiting when both empty bits are.
class tCardExchange {
public:
    static constexpr int kSendLimitMs = 200;
    static constexpr int kMaxDropped = 4096;

    tCardExchange(platform::tCardPort& port, int cardNo, tCardClock& clock);

    // Ends early, with what it has, once stop is requested.
    tCardOutcome Run(const tCardJob& job, std::stop_token stop = {});

private:
    // Each byte once the card is ready for it; gives up, the rest unsent,
    // once more than kSendLimitMs have passed.
    bool SendBytes(const QByteArray& bytes, tCardOutcome& outcome, std::stop_token stop);
    // A length byte, then that many bytes, for up to ms.
    void ReceiveReply(int ms, tCardOutcome& outcome, std::stop_token stop);
    // Reads and drops what is waiting now.
    void DropWaiting(tCardOutcome& outcome);
    // Reads and drops whatever comes for ms.
    void Drain(int ms, tCardOutcome& outcome, std::stop_token stop);
    void Wait(int ms, std::stop_token stop);
    // The status byte, or a negative errno.
    int32_t Status();

    platform::tCardPort& fPort;
    tCardClock& fClock;
    uint16_t fDataPort;
    uint16_t fStatusPort;
};

// Carries a finished turn to the object that asked for it, on its thread.
class tCardOutcomeEvent : public QEvent {
public:
    explicit tCardOutcomeEvent(tCardOutcome outcome) : QEvent(MessageType()), fOutcome(std::move(outcome)) {}
    static QEvent::Type MessageType();
    const tCardOutcome& Outcome() const { return fOutcome; }

private:
    tCardOutcome fOutcome;
};

// The one thread that talks to a card. It owns the port; jobs run one after
// the other, and each outcome is posted to the receiver as a
// tCardOutcomeEvent. Destroying the worker ends the job under way at its next
// look at the card and waits for the thread.
class tCardWorker {
public:
    tCardWorker(std::unique_ptr<platform::tCardPort> port, std::unique_ptr<tCardClock> clock, int cardNo,
                QObject* receiver);
    ~tCardWorker();
    tCardWorker(const tCardWorker&) = delete;
    tCardWorker& operator=(const tCardWorker&) = delete;

    void Post(tCardJob job);

private:
    void Serve(std::stop_token stop);

    std::unique_ptr<platform::tCardPort> fPort;
    std::unique_ptr<tCardClock> fClock;
    tCardExchange fExchange;
    QObject* fReceiver;
    std::mutex fLock;
    std::condition_variable_any fJobsWaiting;
    std::deque<tCardJob> fJobs;
    std::jthread fThread;  // last: it starts once everything it uses exists
};
