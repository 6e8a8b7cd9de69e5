/*
 * Supplies the program's transport and backend for the XML client's exchanges: a UDP state
 * request, an HTTP exchange through the HTTP library with a completion callback, and pauses. Each
 * exchange handed to the thread backend runs on its own thread with its own transport. All of
 * these threads share one tEnding, so Stop can cut their waits short before joining them. The
 * backend is made on first use and can be swapped with InstallXmlBackend. The transport made for
 * the caller's thread uses an ending that is never ended.
 */
#include "xml/xml_transport.h"

#include "xml/http_library.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

namespace {

// Lets every exchange know when the program ends, and wakes its pauses.
class tEnding {
public:
    // fEnded is atomic so Ended can be read without the lock by the exchanges' wait loops.
    bool Ended() const { return fEnded; }
    void End()
    {
        {
            // The flag is set under the lock so that a Sleep between its check and its wait cannot
            // miss the wake-up.
            std::lock_guard guard(fLock);
            fEnded = true;
        }
        fWake.notify_all();
    }
    // Reset is called by each Run, so exchanges started after a Stop are not cut short at once.
    void Reset() { fEnded = false; }
    // False when the program ended meanwhile.
    bool Sleep(int ms)
    {
        std::unique_lock guard(fLock);
        // The predicate makes a spurious wake-up go back to waiting. Sleep returns only on
        // time-out or on End.
        fWake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return fEnded.load(); });
        return !fEnded;
    }

private:
    std::atomic<bool> fEnded{false};
    std::mutex fLock;
    std::condition_variable fWake;
};

// How often a waiting exchange looks whether the program is ending.
constexpr int kSliceMs = 100;

// What a sender's completion leaves for the exchange that waits for it.
struct tCompletion {
    std::mutex lock;
    bool done = false;
    uint8_t error = 0;
    int status = 0;
    QByteArray body;
};

// This callback is called by the HTTP library and fills the completion under its lock. Status and
// body are kept only for a completed exchange, and the body is copied out of the response.
void onCompletion(QuorHTTPSender*, QuorHTTPResponse* response, uint8_t error, void*, void* context)
{
    auto* completion = static_cast<tCompletion*>(context);
    std::lock_guard guard(completion->lock);
    completion->done = true;
    completion->error = error;
    if (response && error == QUORHTTP_COMPLETED) {
        completion->status = response->status;
        if (response->body && response->bodyLength > 0)
            completion->body = QByteArray(response->body, response->bodyLength);
    }
}

class tProgramTransport final : public tXmlTransport {
public:
    explicit tProgramTransport(tEnding& ending) : fEnding(ending) {}

    std::optional<QByteArray> StateRequest(const QString& address, int port, const QByteArray& message,
                                           int waitMs) override
    {
        // A numeric address is used as it is; otherwise the name is looked up and its first
        // address is used. A name with no address gives nothing.
        QHostAddress host(address);
        if (host.isNull()) {
            const QList<QHostAddress> found = QHostInfo::fromName(address).addresses();
            if (found.isEmpty())
                return std::nullopt;
            host = found.first();
        }
        QUdpSocket socket;
        // A datagram written only in part counts as a network error.
        if (socket.writeDatagram(message, host, static_cast<quint16>(port)) != message.size())
            return std::nullopt;
        // The wait runs in slices of at most 100 ms so that an ending program is noticed quickly.
        // For example, waitMs 250 gives slices of 100, 100 and 50.
        for (int waited = 0; waited < waitMs && !fEnding.Ended(); waited += kSliceMs) {
            if (!socket.waitForReadyRead(std::min(kSliceMs, waitMs - waited))) {
                // A time-out, or the unknown error that can come with it, only ends the slice; any
                // other socket error ends the request with nothing.
                if (socket.error() != QAbstractSocket::SocketTimeoutError
                    && socket.error() != QAbstractSocket::UnknownSocketError)
                    return std::nullopt;
                continue;
            }
            if (!socket.hasPendingDatagrams())
                continue;
            // The buffer is sized to the pending datagram, and a negative size is taken as 0. An
            // empty datagram then reads 0 bytes and gives nothing.
            QByteArray reply(static_cast<qsizetype>(std::max<qint64>(socket.pendingDatagramSize(), 0)), '\0');
            const qint64 read = socket.readDatagram(reply.data(), reply.size());
            if (read <= 0)
                return std::nullopt;
            reply.truncate(read);
            return reply;
        }
        // An empty reply means none came in time, which also covers a wait cut short by the ending
        // program.
        return QByteArray();
    }

    tHttpOutcome Http(const tHttpCall& call) override
    {
        tHttpOutcome outcome;
        const tHttpEntries* http = HttpLibrary();
        // A missing library or a blank address is refused before any sender is made.
        if (!http || call.address.trimmed().isEmpty()) {
            outcome.end = tHttpOutcome::End::Refused;
            return outcome;
        }
        tCompletion completion;
        // Both time-outs of the sender are set from timeoutSeconds.
        QuorHTTPSender* sender = http->CreateSender(call.timeoutSeconds, call.timeoutSeconds, &onCompletion);
        if (!sender) {
            outcome.end = tHttpOutcome::End::Refused;
            return outcome;
        }
        QuorHTTPRequest request;
        http->InitRequest(&request);
        request.method = call.post ? QUORHTTP_METHOD_POST : QUORHTTP_METHOD_GET;
        // qstrncpy cuts a path or host that is too long for the request's fixed buffer and always
        // terminates it.
        qstrncpy(request.path, call.path.constData(), sizeof request.path);
        const QByteArray host = call.address.toUtf8() + ':' + QByteArray::number(call.port);
        qstrncpy(request.host, host.constData(), sizeof request.host);
        request.callerValue = 1500;
        for (const auto& [kind, value] : call.headers) {
            // Headers beyond the library's maximum are dropped without notice.
            if (request.headerCount >= QUORHTTP_MAX_HEADERS)
                break;
            QuorHTTPHeader& header = request.headers[request.headerCount++];
            header.kind = kind;
            qstrncpy(header.value, value.constData(), sizeof header.value);
        }
        if (call.post) {
            request.body = LibraryBuffer(call.body);
            request.bodyLength = static_cast<int32_t>(call.body.size());
        }
        // When SendBuffer returns 0 the exchange never started, so the body buffer and the sender
        // are released here.
        if (http->SendBuffer(&request, -1, 0, sender, &completion) == 0) {
            if (request.body)
                http->FreeMem(request.body);
            http->CloseSender(sender);
            outcome.end = tHttpOutcome::End::Refused;
            return outcome;
        }
        // The wait goes in one-second steps up to waitSeconds. A nonzero Wait result ends it
        // early. With the defaults of 6 s against 10 s time-outs, the sender may still be running
        // when it is closed.
        for (int waited = 0; waited < call.waitSeconds && !fEnding.Ended(); ++waited) {
            if (http->Wait(sender, 1) != 0)
                break;
        }
        // Closing cuts an exchange still running short; its completion has
        // run once this returns.
        http->CloseSender(sender);
        // The completion is read under its lock. If it never ran, the outcome keeps the NoEnd it
        // started with.
        std::lock_guard guard(completion.lock);
        if (!completion.done)
            return outcome;
        outcome.error = completion.error;
        // Only the library's completed code counts as Completed; any other code is Failed, with
        // the code kept in error.
        outcome.end = completion.error == QUORHTTP_COMPLETED ? tHttpOutcome::End::Completed
                                                             : tHttpOutcome::End::Failed;
        outcome.status = completion.status;
        outcome.body = completion.body;
        return outcome;
    }

    bool Pause(int ms) override { return fEnding.Sleep(ms); }

private:
    tEnding& fEnding;
};

// One thread per exchange. Finished threads are joined when the next one
// starts, and all of them at program end.
class tThreadBackend final : public tXmlBackend {
public:
    // The destructor stops and joins every worker, so no thread outlives the backend it captured.
    ~tThreadBackend() override { Stop(); }

    void Run(std::function<void(tXmlTransport&)> exchange) override
    {
        std::lock_guard guard(fLock);
        // Finished threads are joined under the same lock that guards the list, before a new
        // thread is added.
        reap();
        fEnding.Reset();
        auto& worker = fWorkers.emplace_back();
        // The finished flag is shared, so the thread sets its own copy and never touches the list
        // entry.
        worker.finished = std::make_shared<std::atomic<bool>>(false);
        worker.thread = std::thread([this, exchange = std::move(exchange), finished = worker.finished] {
            tProgramTransport transport(fEnding);
            // The exchange gets a transport made on its own thread around the shared ending. The
            // flag is set only after the exchange returns, so reap never blocks on a join.
            exchange(transport);
            *finished = true;
        });
    }

    void Stop() override
    {
        // The ending is set before the lock is taken, so every pause and wait under way returns.
        // Then all workers, finished or not, are joined.
        fEnding.End();
        std::lock_guard guard(fLock);
        for (tWorker& worker : fWorkers)
            worker.thread.join();
        fWorkers.clear();
    }

private:
    struct tWorker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void reap()
    {
        for (auto it = fWorkers.begin(); it != fWorkers.end();) {
            if (*it->finished) {
                it->thread.join();
                it = fWorkers.erase(it);
            } else {
                ++it;
            }
        }
    }

    tEnding fEnding;
    std::mutex fLock;
    std::list<tWorker> fWorkers;
};

std::unique_ptr<tXmlBackend>& installed()
{
    // There is a single backend for the whole program, created only when XmlBackend first asks for
    // it.
    static std::unique_ptr<tXmlBackend> backend;
    return backend;
}

tEnding& callerEnding()
{
    static tEnding never;
    return never;
}

} // namespace

tXmlBackend& XmlBackend()
{
    // When no backend was installed, the program's thread backend is created here.
    if (!installed())
        installed() = std::make_unique<tThreadBackend>();
    return *installed();
}

std::unique_ptr<tXmlBackend> InstallXmlBackend(std::unique_ptr<tXmlBackend> backend)
{
    // The previous backend, possibly null, is handed back so that a test can put it in place
    // again.
    std::swap(backend, installed());
    return backend;
}

std::unique_ptr<tXmlTransport> MakeCallerTransport()
{
    // This ending is never ended, so pauses and waits on the caller's thread always run their full
    // length.
    return std::make_unique<tProgramTransport>(callerEnding());
}
