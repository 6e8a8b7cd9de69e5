/*
 * Sends framed requests over a channel and pairs each with the answer carrying its sequence
 * number, then builds three request sequences on any Requester: draining clock records from
 * terminals, sending a file in blocks and fetching one piece by piece. Exchange is the only code
 * here that touches the Channel; PumpRecords, SendFileData and FetchFileData see only
 * Requester::Request, so how a request travels is left to the Requester. DeliveredRecords is the
 * state PumpRecords keeps between its calls, behind a mutex. TimeText formats a date and time for
 * the wire.
 */
#include "conversation.h"

#include "library_env.h"

#include <QDate>
#include <QTime>

#include <algorithm>

namespace vanta {
namespace {

// Tracing is checked first so the text is built only when frame lines will be logged.
void trace(const char* direction, const QByteArray& line)
{
    if (TracingFrames())
        Log(LogLevel::Frame, QString::fromLatin1(direction) + QString::fromLatin1(line.trimmed()));
}

// Keeps the offending frame so the caller can report what the terminal actually sent.
Answer unexpected(const Frame& frame)
{
    Answer answer;
    answer.outcome = Outcome::Unexpected;
    answer.frame = frame;
    return answer;
}

} // namespace

Conversation::Conversation(std::unique_ptr<Channel> channel) : fChannel(std::move(channel)) {}

Answer Conversation::Exchange(int terminal, const QByteArray& verb, const QList<QByteArray>& fields,
                              milliseconds limit, int retries, const WakeList& wakes)
{
    // Sequence numbers run 1..kMaxSeq and then wrap to 1, so 0 is never sent.
    fLastSeq = fLastSeq % kMaxSeq + 1;
    Frame request{fLastSeq, terminal, verb, fields};
    // Encoded once, so every retry resends the same line with the same sequence number, and a late
    // answer to an earlier attempt still matches.
    const QByteArray line = EncodeFrame(request);
    Answer answer;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        // Each attempt gets the full limit again.
        const Clock::time_point deadline = Clock::now() + limit;
        trace("> ", line);
        if (!fChannel->Write(line, deadline, wakes)) {
            // A failed write counts as Aborted only when a wake was raised; otherwise the channel
            // is taken as gone.
            answer.outcome = std::any_of(wakes.begin(), wakes.end(), [](const Wake* w) { return w->Raised(); })
                ? Outcome::Aborted
                : Outcome::Closed;
            return answer;
        }
        for (;;) {
            QByteArray received;
            const ReadEnd end = fChannel->ReadLine(received, deadline, wakes);
            if (end == ReadEnd::TimedOut)
                break;
            if (end == ReadEnd::Woken) {
                answer.outcome = Outcome::Aborted;
                return answer;
            }
            if (end == ReadEnd::Closed) {
                answer.outcome = Outcome::Closed;
                return answer;
            }
            trace("< ", received);
            // A dropped call ends the request at once instead of waiting out the deadline.
            if (ClassifyModemLine(received) == ModemWord::NoCarrier) {
                answer.outcome = Outcome::NoCarrier;
                return answer;
            }
            std::optional<Frame> frame = DecodeFrame(received);
            // Lines that are not frames, and answers to requests already given up, are passed over
            // while the deadline still runs.
            if (!frame || frame->seq != request.seq)
                continue;
            answer.frame = std::move(*frame);
            if (answer.frame.verb == "ERR") {
                answer.outcome = Outcome::Refused;
                // The terminal's code is the first field and its words the second.
                answer.code = answer.frame.Field(0).toInt();
                answer.reason = answer.frame.Field(1);
            } else {
                answer.outcome = Outcome::Answered;
            }
            return answer;
        }
    }
    // Reached after retries + 1 unanswered attempts; a negative retries count sends nothing and
    // ends here.
    answer.outcome = Outcome::TimedOut;
    return answer;
}

bool DeliveredRecords::Contains(const QByteArray& id) const
{
    std::lock_guard lock(fLock);
    return fIds.contains(id);
}

void DeliveredRecords::Insert(const QByteArray& id)
{
    std::lock_guard lock(fLock);
    fIds.insert(id);
}

void DeliveredRecords::Erase(const QByteArray& id)
{
    std::lock_guard lock(fLock);
    fIds.remove(id);
}

PumpResult PumpRecords(Requester& requester, const std::vector<RecordSource>& sources, DeliveredRecords& delivered,
                       const DeliverRecord& deliver)
{
    PumpResult result;
    result.end.outcome = Outcome::Answered;
    for (const RecordSource& source : sources) {
        for (;;) {
            // Each source is drained with NEXT until it answers NONE; a failure that is neither a
            // refusal nor an answer ends the whole round.
            const Answer next = requester.Request(source.address, "NEXT", {});
            // A terminal the master does not know holds nothing to collect.
            if (next.outcome == Outcome::Refused)
                break;
            if (!next.Ok()) {
                result.end = next;
                return result;
            }
            if (next.frame.verb == "NONE")
                break;
            // A record needs its id in field 0, its flag in field 1 and its text in field 2.
            if (next.frame.verb != "CLOCK" || next.frame.fields.size() < 3 || next.frame.Field(0).isEmpty()) {
                result.end = unexpected(next.frame);
                return result;
            }
            const QByteArray id = next.frame.Field(0);
            // An id already in delivered is a record whose ACK failed earlier: it is only
            // acknowledged again, not handed over twice.
            if (!delivered.Contains(id)) {
                // A record the monitor refuses is left unacknowledged, so the terminal offers it
                // again in a later round.
                if (!deliver(source.number, next.frame.Field(2), next.frame.Field(1).toInt())) {
                    ++result.kept;
                    break;
                }
                // From here on the record is the monitor's: until the terminal
                // confirms its deletion, offering it again must not deliver it.
                delivered.Insert(id);
                ++result.taken;
            }
            // If this ACK fails the id stays in delivered and the round ends; the next round
            // deletes the record without delivering it.
            const Answer ack = requester.Request(source.address, "ACK", {id});
            if (!ack.Ok()) {
                result.end = ack;
                return result;
            }
            delivered.Erase(id);
        }
    }
    return result;
}

TransferResult SendFileData(Requester& requester, int terminal, const QByteArray& name, const QByteArray& data)
{
    TransferResult result;
    result.end = requester.Request(terminal, "FILE", {name, QByteArray::number(data.size())});
    if (!result.end.Ok())
        return result;
    // The data goes in kFileBlock pieces at their offsets; with 2.5 blocks of data, three DATA
    // requests are sent and the last carries half a block. Empty data sends only FILE and DONE.
    for (qsizetype offset = 0; offset < data.size(); offset += kFileBlock) {
        const QByteArray piece = data.mid(offset, kFileBlock);
        result.end = requester.Request(terminal, "DATA", {QByteArray::number(offset), EncodeData(piece)});
        if (!result.end.Ok())
            return result;
        ++result.blocks;
        result.acknowledged += static_cast<quint64>(piece.size());
    }
    result.end = requester.Request(terminal, "DONE", {});
    return result;
}

FetchResult FetchFileData(Requester& requester, int terminal, const QByteArray& name)
{
    FetchResult result;
    for (;;) {
        // Asks for the piece that starts at the bytes already held, so each answer must continue
        // exactly there.
        result.end = requester.Request(terminal, "GET", {name, QByteArray::number(result.data.size())});
        if (!result.end.Ok())
            return result;
        const Frame& frame = result.end.frame;
        bool offsetOk = false;
        bool sizeOk = false;
        const qint64 offset = frame.Field(0).toLongLong(&offsetOk);
        const qint64 size = frame.Field(1).toLongLong(&sizeOk);
        const std::optional<QByteArray> piece = DecodeData(frame.Field(2));
        // A piece must decode, fit within the announced size, and be non-empty until the file is
        // complete; an empty piece is accepted only when offset has reached size, as for a file of
        // size 0.
        if (frame.verb != "DATA" || !offsetOk || !sizeOk || offset != result.data.size() || size > kMaxFetch
            || !piece || result.data.size() + piece->size() > size || (piece->isEmpty() && offset < size)) {
            result.end = unexpected(frame);
            return result;
        }
        result.data += *piece;
        if (result.data.size() == size)
            return result;
    }
}

std::optional<QByteArray> TimeText(const RvDateTime& local)
{
    const QDate date(local.year, local.month, local.day);
    const QTime time(local.hour, local.minute, local.second);
    // Year, month, day, hour, minute and second are zero-padded, so month 3, day 5 and hour 7
    // become "03", "05" and "07" in the fourteen digits.
    if (!date.isValid() || !time.isValid() || local.year < 1900 || local.year > 9999)
        return std::nullopt;
    return date.toString(QStringLiteral("yyyyMMdd")).toLatin1() + time.toString(QStringLiteral("HHmmss")).toLatin1();
}

} // namespace vanta
