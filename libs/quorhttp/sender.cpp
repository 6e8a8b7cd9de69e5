/*
 * Runs a QuorHTTPSender's outgoing exchanges one at a time on its own worker thread. Submit
 * converts a record into a Job and queues it; run takes jobs in order, exchange performs each with
 * cpp-httplib's ClientImpl, and complete hands the result record to the completion callback. fLock
 * guards the queue, the pending count, the state and the second descriptor of the running socket,
 * and fChanged wakes both the worker and Wait. Close either joins the worker and deletes the
 * sender, or, when called from a completion on that thread, marks the state so that run deletes
 * the sender.
 */
#include "sender.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <sys/socket.h>

#include <cstdlib>
#include <optional>

namespace {

// Largest answer body a sender takes.
constexpr std::size_t kAnswerBodyLimit = 1024 * 1024;

// Failing to reach the server is a connect error; every other cpp-httplib error, timeouts after
// connecting among them, is a transfer error.
uint8_t errorFor(httplib::Error error)
{
    switch (error) {
    case httplib::Error::Connection:
    case httplib::Error::BindIPAddress:
    case httplib::Error::ConnectionTimeout:
        return QUORHTTP_ERROR_CONNECT;
    default:
        return QUORHTTP_ERROR_TRANSFER;
    }
}

} // namespace

QuorHTTPSender::QuorHTTPSender(std::chrono::seconds connectTimeout, std::chrono::seconds transferTimeout,
                               QuorHTTPCompletionFn completion)
    : fConnectTimeout(connectTimeout), fTransferTimeout(transferTimeout), fCompletion(completion)
{
    // Started after every other member is set, since run reads them at once.
    fThread = std::thread([this] { run(); });
}

bool QuorHTTPSender::Submit(QuorHTTPRequest& record, void* context)
{
    Job job;
    job.context = context;
    // Converted before locking, so an invalid record returns false with its body still the
    // caller's; the Job holds its own copy of the body.
    if (!quorhttp::RequestFromRecord(record, job.destination, job.request))
        return false;
    {
        std::lock_guard guard(fLock);
        if (closing())
            return false;
        fQueue.push_back(std::move(job));
        // Counted here and decremented only after the completion returns, so Wait also covers
        // completions.
        ++fPending;
    }
    fChanged.notify_all();
    // Freed only once the job is accepted; on either false return the body stays with the caller.
    std::free(record.body);
    record.body = nullptr;
    return true;
}

bool QuorHTTPSender::Wait(std::chrono::seconds limit)
{
    std::unique_lock guard(fLock);
    // From a completion the current job is still pending, so waiting here could never end; the
    // count is reported at once instead.
    if (onOwnThread())
        return fPending == 0;
    return fChanged.wait_for(guard, limit, [this] { return fPending == 0; });
}

void QuorHTTPSender::Close()
{
    std::unique_lock guard(fLock);
    // A completion cannot join its own thread, so it only marks the state and run frees the
    // sender.
    if (onOwnThread()) {
        changeState(State::ClosingFromItsCompletion);
        return;
    }
    changeState(State::Closing);
    // Shutting down the second descriptor breaks a blocked connect or read, so join does not wait
    // out the timeouts.
    if (fInFlight)
        shutdown(fInFlight.get(), SHUT_RDWR);
    // Unlocked before join because run needs fLock to finish its remaining jobs.
    guard.unlock();
    fChanged.notify_all();
    fThread.join();
    delete this;
}

void QuorHTTPSender::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock guard(fLock);
            // Queued jobs are still taken while closing, so each one still gets its completion,
            // reporting closed.
            fChanged.wait(guard, [this] { return !fQueue.empty() || closing(); });
            // Only a close from a completion ends with self-deletion; a plain Closing returns and
            // leaves deletion to Close after its join.
            if (fQueue.empty() && fState == State::ClosingFromItsCompletion)
                break;
            if (fQueue.empty())
                return;
            job = std::move(fQueue.front());
            fQueue.pop_front();
        }
        QuorHTTPResponse record;
        quorhttp::ClearRecord(record);
        std::string body;
        const uint8_t error = exchange(job, record, body);
        complete(job, error, record, body);
        {
            std::lock_guard guard(fLock);
            --fPending;
        }
        fChanged.notify_all();
    }
    // Detached first because destroying a joinable std::thread terminates the program.
    fThread.detach();
    delete this;
}

uint8_t QuorHTTPSender::exchange(Job& job, QuorHTTPResponse& record, std::string& body)
{
    httplib::ClientImpl client(job.destination.host, job.destination.port);
    client.set_connection_timeout(fConnectTimeout);
    client.set_read_timeout(fTransferTimeout);
    client.set_write_timeout(fTransferTimeout);
    // A second descriptor of the socket lets Close cut the exchange short
    // from another thread, in the connect as well, without ever touching a
    // descriptor number that the system may have handed out again.
    client.set_socket_options([this](socket_t socket) {
        // A request's head and body go out without waiting for each other.
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard guard(fLock);
        // Replacing the held descriptor closes the one kept from an earlier connection attempt.
        fInFlight.reset(dup(socket));
        // A close that came before the socket existed shuts it down at once.
        if (closing())
            shutdown(socket, SHUT_RDWR);
    });
    {
        std::lock_guard guard(fLock);
        // A job taken while closing ends as closed without connecting.
        if (closing())
            return QUORHTTP_ERROR_CLOSED;
    }
    bool overLimit = false;
    // Stops the transfer once the collected body would pass kAnswerBodyLimit; chunks adding up
    // past 1 MiB end it.
    job.request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        if (body.size() + length > kAnswerBodyLimit) {
            overLimit = true;
            return false;
        }
        body.append(data, length);
        return true;
    };
    httplib::Response answer;
    httplib::Error error = httplib::Error::Success;
    const bool answered = client.send(job.request, answer, error);
    {
        std::lock_guard guard(fLock);
        fInFlight.reset();
        // Closing overrides only failures; an answer received while closing is still reported.
        if (closing() && !answered)
            return QUORHTTP_ERROR_CLOSED;
    }
    // Checked before answered, so an oversized answer reports a response error whatever send
    // returned.
    if (overLimit)
        return QUORHTTP_ERROR_RESPONSE;
    if (!answered)
        return errorFor(error);
    return quorhttp::FillResponseRecord(answer, record) ? QUORHTTP_COMPLETED : QUORHTTP_ERROR_RESPONSE;
}

// Failed exchanges pass a cleared record, so the callback sees no partial answer; failing to copy
// the body turns success into a response error. After the callback a body set to NULL belongs to
// it; otherwise LentBody frees it.
void QuorHTTPSender::complete(Job& job, uint8_t error, QuorHTTPResponse& record, const std::string& body)
{
    std::optional<quorhttp::LentBody> lent;
    if (error == QUORHTTP_COMPLETED) {
        lent.emplace(body);
        if (lent->Allocated()) {
            lent->Lend(record);
        } else {
            error = QUORHTTP_ERROR_RESPONSE;
        }
    }
    if (error != QUORHTTP_COMPLETED)
        quorhttp::ClearRecord(record);
    if (fCompletion) {
        try {
            fCompletion(this, &record, error, nullptr, job.context);
        } catch (...) {
            // A completion that throws must not end the sender's thread.
        }
    }
    if (lent)
        lent->Settle(record);
}
