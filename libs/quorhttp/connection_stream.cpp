/*
 * Adapts one nonblocking socket to cpp-httplib's Stream. Reads go through a 4 KiB buffer that fill
 * refills, and writes loop until every byte is sent. Every wait goes through await, which polls
 * the socket together with the server's stop signal against a deadline. BeginRequest sets the read
 * deadline and the byte budget that fill spends, so it has to run before each request is read, and
 * AwaitRequest bounds the gap between requests by the idle time. Once fFailed is set, fill and
 * write report failure for good and Linger does nothing.
 */
#include "connection_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorhttp {
namespace {

// Head of a request on top of its body, with room for chunk framing.
constexpr std::size_t kHeadAllowance = 64 * 1024;
// What Linger reads away at most, and for how long.
constexpr std::size_t kLingerBytes = 64 * 1024;
constexpr std::chrono::milliseconds kLingerTime{1'000};

void numericAddress(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port)
{
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

} // namespace

ConnectionStream::ConnectionStream(int socket, int stopSignal, const Limits& limits)
    : fSocket(socket), fStopSignal(stopSignal), fLimits(limits)
{
    // Nonblocking, so recv and send never wait past the deadlines that await enforces.
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        numericAddress(address, length, fRemoteAddress, fRemotePort);
    length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        numericAddress(address, length, fLocalAddress, fLocalPort);
}

ConnectionStream::Wait ConnectionStream::await(short events, Clock::time_point deadline) const
{
    for (;;) {
        // Rounded up, so a remainder under a millisecond still waits 1 ms instead of timing out
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Wait::TimedOut;
        pollfd watched[2] = {{fSocket.get(), events, 0}, {fStopSignal, POLLIN, 0}};
        // A single poll waits at most 60 s; the loop recomputes what is left, so a longer deadline
        // takes several rounds.
        const int ready = poll(watched, 2, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready < 0 && errno != EINTR)
            return Wait::Failed;
        // An interrupted or empty poll only recomputes the time left.
        if (ready <= 0)
            continue;
        // The stop signal wins over a ready socket. Hangup or error on the socket counts as Ready,
        // so the recv or send that follows reports it.
        if (watched[1].revents != 0)
            return Wait::Stopped;
        if (watched[0].revents & POLLNVAL)
            return Wait::Failed;
        return Wait::Ready;
    }
}

bool ConnectionStream::AwaitRequest()
{
    if (fFailed)
        return false;
    // Bytes already buffered are the start of a pipelined request, so there is nothing to wait
    // for.
    if (fBufferStart < fBufferEnd)
        return true;
    return await(POLLIN, Clock::now() + fLimits.idle) == Wait::Ready;
}

void ConnectionStream::BeginRequest()
{
    fReadDeadline = Clock::now() + fLimits.request;
    // With the default 1 MiB body: 2 × 1,048,576 + 65,536 = 2,162,688 bytes may be received for
    // this request.
    fReadBudget = 2 * fLimits.bodyBytes + kHeadAllowance;
    fTimedOut = false;
    fStatusSent = 0;
    fStatusText.reset();
}

bool ConnectionStream::fill()
{
    // A spent budget fails the connection instead of reading further.
    if (fReadBudget == 0)
        fFailed = true;
    if (fFailed)
        return false;
    for (;;) {
        switch (await(POLLIN, fReadDeadline)) {
        case Wait::Ready:
            break;
        case Wait::TimedOut:
            fTimedOut = true;
            fFailed = true;
            return false;
        case Wait::Stopped:
        case Wait::Failed:
            fFailed = true;
            return false;
        }
        // Asks for no more than the budget left, so the subtraction below cannot go below zero.
        const ssize_t n = recv(fSocket.get(), fBuffer, std::min(sizeof fBuffer, fReadBudget), 0);
        if (n > 0) {
            fBufferStart = 0;
            fBufferEnd = static_cast<std::size_t>(n);
            fReadBudget -= fBufferEnd;
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        // n == 0 means the client closed; any other error is final as well.
        fFailed = true;
        return false;
    }
}

bool ConnectionStream::is_readable() const
{
    if (fBufferStart < fBufferEnd)
        return true;
    pollfd watched{fSocket.get(), POLLIN, 0};
    // Zero timeout: only reports whether the socket already has data.
    return !fFailed && poll(&watched, 1, 0) > 0;
}

bool ConnectionStream::is_writable() const
{
    return !fFailed;
}

ssize_t ConnectionStream::read(char* ptr, size_t size)
{
    if (fBufferStart == fBufferEnd && !fill())
        return -1;
    const std::size_t n = std::min(size, fBufferEnd - fBufferStart);
    std::memcpy(ptr, fBuffer + fBufferStart, n);
    fBufferStart += n;
    return static_cast<ssize_t>(n);
}

std::string ConnectionStream::withStatusText(std::string_view data)
{
    // cpp-httplib writes the head of an answer in one piece, status line
    // first: "HTTP/1.1 200 OK\r\n" and the headers. An interim "100
    // Continue" may come before it.
    constexpr std::string_view kPrefix = "HTTP/1.1 ";
    constexpr std::size_t kCodeEnd = kPrefix.size() + 3;
    const std::size_t lineEnd = data.find("\r\n");
    // Unchanged once a final status has gone out in this request, or when the chunk does not begin
    // with a complete status line.
    if (fStatusSent != 0 || !data.starts_with(kPrefix) || lineEnd == std::string_view::npos || lineEnd < kCodeEnd)
        return std::string(data);
    const int status = std::atoi(std::string(data.substr(kPrefix.size(), 3)).c_str());
    // An interim 1xx such as 100 Continue is neither recorded nor given the replacement text.
    if (status < 200)
        return std::string(data);
    fStatusSent = status;
    if (!fStatusText)
        return std::string(data);
    // With text "Accepted", "HTTP/1.1 200 OK\r\n..." becomes "HTTP/1.1 200" + " Accepted" +
    // "\r\n...", since kCodeEnd is 9 + 3 = 12.
    std::string head(data.substr(0, kCodeEnd));
    head += ' ';
    head += *fStatusText;
    head += data.substr(lineEnd);
    // The replacement serves one status line only.
    fStatusText.reset();
    return head;
}

ssize_t ConnectionStream::write(const char* ptr, size_t size)
{
    if (fFailed)
        return -1;
    const std::string data = withStatusText(std::string_view(ptr, size));
    // Each call to write gets a deadline of its own, counted from now.
    const auto deadline = Clock::now() + fLimits.write;
    std::size_t sent = 0;
    while (sent < data.size()) {
        if (await(POLLOUT, deadline) != Wait::Ready) {
            fFailed = true;
            return -1;
        }
        const ssize_t n = send(fSocket.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n < 0) {
            fFailed = true;
            return -1;
        }
        sent += static_cast<std::size_t>(n);
    }
    // Returns the byte count the caller passed in, even when the rewritten head has a different
    // length.
    return static_cast<ssize_t>(size);
}

void ConnectionStream::Linger()
{
    // After a failure no answer went out that the client could miss.
    if (fFailed)
        return;
    // Ends our sending side while the reading side stays open to drain what the client still
    // sends.
    shutdown(fSocket.get(), SHUT_WR);
    const auto deadline = Clock::now() + kLingerTime;
    std::size_t drained = 0;
    char sink[4096];
    // Stops after 64 KiB, after one second, when the client closes or on a hard error.
    while (drained < kLingerBytes && await(POLLIN, deadline) == Wait::Ready) {
        const ssize_t n = recv(fSocket.get(), sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break;
        if (n > 0)
            drained += static_cast<std::size_t>(n);
    }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    ip = fRemoteAddress;
    port = fRemotePort;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    ip = fLocalAddress;
    port = fLocalPort;
}

socket_t ConnectionStream::socket() const
{
    return fSocket.get();
}

} // namespace quorhttp
