#pragma once

#include "channel.h"
#include "wire.h"

#include "quorvin/vanta_types.h"

#include <QSet>

#include <functional>
#include <memory>
#include <mutex>

namespace vanta {

// How one request ended.
enum class Outcome {
    Answered,   // the terminal answered as asked
    Refused,    // it answered ERR with a code
    Unexpected, // it answered something else
    TimedOut,
    Unreachable, // no connection could be made
    Closed,     // the connection or the port went away
    NoCarrier,  // the modem reported the call dropped
    Aborted,    // a wake ended the wait
};

struct Answer {
    Outcome outcome = Outcome::Closed;
    Frame frame;
    int code = 0;      // the terminal's code when Refused
    QByteArray reason; // its words when Refused

    bool Ok() const { return outcome == Outcome::Answered; }
};

// Requests and answers over one channel, paired by their sequence number; an
// answer that comes after its request was given up is passed over.
class Conversation {
public:
    explicit Conversation(std::unique_ptr<Channel> channel);

    // Sends the request and waits up to limit for its answer; a request left
    // unanswered is sent again, retries times (the requests are such that a
    // repeated one does no harm).
    Answer Exchange(int terminal, const QByteArray& verb, const QList<QByteArray>& fields, milliseconds limit,
                    int retries, const WakeList& wakes);

    Channel& Line() { return *fChannel; }

private:
    std::unique_ptr<Channel> fChannel;
    int fLastSeq = 0;
};

// Something that carries one request to a terminal and brings its answer.
class Requester {
public:
    virtual ~Requester() = default;
    virtual Answer Request(int terminal, const QByteArray& verb, const QList<QByteArray>& fields) = 0;
};

// Records taken by the monitor whose deletion did not reach the terminal, by
// the terminal's record id: offered again, they are deleted, not delivered.
class DeliveredRecords {
public:
    bool Contains(const QByteArray& id) const;
    void Insert(const QByteArray& id);
    void Erase(const QByteArray& id);

private:
    mutable std::mutex fLock;
    QSet<QByteArray> fIds;
};

struct RecordSource {
    int address;  // on the wire
    int number;   // the monitor's element number
};

// true: the monitor took the record.
using DeliverRecord = std::function<bool(int number, const QByteArray& record, int flag)>;

struct PumpResult {
    Answer end;     // Answered when every terminal was asked to the end
    int taken = 0;
    int kept = 0;       // records the monitor left in the terminal
};

// Hands every record of the sources to deliver, in the terminal's order, and
// deletes each from the terminal only once deliver took it. A source whose
// record was left is not asked again in this round.
PumpResult PumpRecords(Requester& requester, const std::vector<RecordSource>& sources, DeliveredRecords& delivered,
                       const DeliverRecord& deliver);

struct TransferResult {
    Answer end;               // Answered when the terminal has the whole file
    int blocks = 0;           // data blocks the terminal acknowledged
    quint64 acknowledged = 0; // their bytes
};

TransferResult SendFileData(Requester& requester, int terminal, const QByteArray& name, const QByteArray& data);

struct FetchResult {
    Answer end;
    QByteArray data;
};

constexpr qint64 kMaxFetch = 64 * 1024 * 1024;
FetchResult FetchFileData(Requester& requester, int terminal, const QByteArray& name);

// "YYYYMMDDhhmmss"; nothing when the record is not a valid date and time.
std::optional<QByteArray> TimeText(const RvDateTime& local);

} // namespace vanta
