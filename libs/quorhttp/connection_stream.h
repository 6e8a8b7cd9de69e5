#pragma once

#include "unique_fd.h"

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace quorhttp {

using Clock = std::chrono::steady_clock;

// The limits of a server, defaults applied.
struct Limits {
    std::size_t bodyBytes = 1024 * 1024;
    std::chrono::milliseconds request{10'000};
    std::chrono::milliseconds idle{5'000};
    std::chrono::milliseconds write{10'000};
    int handlerThreads = 32;
};

// One accepted connection as cpp-httplib reads and writes it. Every wait is
// bounded: the next request must begin within the idle time, its head and
// body must arrive within the request time and a size budget, each answer
// must leave within the write time, and the server's stop signal ends any
// wait at once. A slow client therefore holds a thread for a bounded time.
class ConnectionStream final : public httplib::Stream {
public:
    // Takes the socket; stopSignal becomes readable when the server stops.
    ConnectionStream(int socket, int stopSignal, const Limits& limits);

    // False when the client closed, stayed idle too long or the server stops.
    bool AwaitRequest();
    // The request time and size budget run from here.
    void BeginRequest();
    bool TimedOut() const { return fTimedOut; }
    bool Failed() const { return fFailed; }
    // Status of the last status line written, 0 before any.
    int StatusSent() const { return fStatusSent; }
    // The next status line carries this text instead of cpp-httplib's own
    // reason phrase.
    void ReplaceStatusText(std::string text) { fStatusText = std::move(text); }
    // Ends our side and reads away what the client is still sending for a
    // short while, so that closing does not reset the connection before the
    // client has read the answer.
    void Linger();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override;

private:
    enum class Wait { Ready, TimedOut, Stopped, Failed };
    Wait await(short events, Clock::time_point deadline) const;
    bool fill();
    std::string withStatusText(std::string_view data);

    UniqueFd fSocket;
    int fStopSignal;
    Limits fLimits;
    std::string fRemoteAddress;
    int fRemotePort = 0;
    std::string fLocalAddress;
    int fLocalPort = 0;

    char fBuffer[4096];
    std::size_t fBufferStart = 0;
    std::size_t fBufferEnd = 0;
    Clock::time_point fReadDeadline;
    std::size_t fReadBudget = 0;
    bool fTimedOut = false;
    bool fFailed = false;
    int fStatusSent = 0;
    std::optional<std::string> fStatusText;
};

} // namespace quorhttp
