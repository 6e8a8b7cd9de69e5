/*
 * Binds one nonblocking listener per address, then a single acceptor thread polls them all
 * together with an eventfd stop signal. Each accepted socket is screened by the accept callback
 * and by the connection limit before it is queued on the handler pool, where RequestEngine serves
 * it. The stop signal is shared: the destructor writes it once, which wakes the acceptor and every
 * connection wait that polls it. fConnections counts connections queued or being served; it is
 * incremented on the acceptor thread and decremented when Serve returns.
 */
#include "http_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace quorhttp {
namespace {

constexpr std::string_view kTooManyConnections =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// How long the acceptor rests when the system refuses a connection, so that
// running out of descriptors does not become a busy loop.
constexpr int kAcceptPauseMs = 100;

UniqueFd bindListener(const std::string& address, uint16_t port)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return {};
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    // Nonblocking, so a poll wakeup with nothing left to accept gives EAGAIN instead of blocking
    // the acceptor.
    UniqueFd listener(socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int on = 1;
    // SO_REUSEADDR lets a restarted server bind the port while old connections are still in
    // TIME_WAIT.
    if (!listener || setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(listener.get(), found->ai_addr, found->ai_addrlen) != 0 || ::listen(listener.get(), SOMAXCONN) != 0)
        return {};
    return listener;
}

uint16_t boundPort(int listener)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    // The port sits in a different structure for IPv6 than for IPv4.
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

void peerOf(int socket, std::string& address, int& port)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        getnameinfo(reinterpret_cast<const sockaddr*>(&peer), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        address = host;
        port = std::atoi(service);
    }
}

} // namespace

std::unique_ptr<HttpServer> HttpServer::Start(const Settings& settings)
{
    // On failure the half-built server is destroyed here; its destructor copes, since no acceptor
    // was started and fPool is still null.
    std::unique_ptr<HttpServer> server(new HttpServer(settings));
    if (!server->fStopSignal || !server->listen())
        return nullptr;
    server->fPool = std::make_unique<HandlerPool>(static_cast<std::size_t>(settings.limits.handlerThreads));
    // Started last, because take enqueues into fPool, which must already exist; the raw pointer
    // stays valid because the destructor joins this thread first.
    server->fAcceptor = std::thread([s = server.get()] { s->acceptConnections(); });
    return server;
}

HttpServer::HttpServer(const Settings& settings)
    : fSettings(settings),
      fEngine(settings.limits,
              [this](int event, int status, const std::string& address, int port) {
                  report(event, status, address, port, 0);
              }),
      fStopSignal(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

HttpServer::~HttpServer()
{
    // Wakes the acceptor and any connection wait that polls this signal.
    if (fStopSignal)
        eventfd_write(fStopSignal.get(), 1);
    if (fAcceptor.joinable())
        fAcceptor.join();
    // The listeners close before the pool is joined; resetting fPool waits for queued and running
    // handlers.
    fListeners.clear();
    fPool.reset();
}

bool HttpServer::listen()
{
    uint16_t port = fSettings.port;
    for (const std::string& address : fSettings.addresses) {
        UniqueFd listener = bindListener(address, port);
        if (!listener)
            return false;
        port = boundPort(listener.get());
        fListeners.push_back(std::move(listener));
    }
    fPort = port;
    return !fListeners.empty();
}

void HttpServer::acceptConnections()
{
    std::vector<pollfd> watched;
    for (const UniqueFd& listener : fListeners)
        watched.push_back({listener.get(), POLLIN, 0});
    watched.push_back({fStopSignal.get(), POLLIN, 0});
    for (;;) {
        if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            return;
        // Stop is checked first, so connections still pending are not taken once stopping.
        if (watched.back().revents != 0)
            return;
        for (std::size_t i = 0; i + 1 < watched.size(); ++i) {
            if (watched[i].revents == 0)
                continue;
            // Accepted without SOCK_NONBLOCK; ConnectionStream makes the socket nonblocking
            // itself.
            UniqueFd socket(accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (socket) {
                take(std::move(socket));
                continue;
            }
            // Transient outcomes, including a client that gave up before accept, are passed over
            // without a report.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            report(QUORHTTP_EVENT_ACCEPT_FAILED, 0, {}, 0, errno);
            pollfd stop{fStopSignal.get(), POLLIN, 0};
            // Pauses 100 ms after a hard accept error, but returns at once if the stop signal
            // arrives.
            if (poll(&stop, 1, kAcceptPauseMs) > 0)
                return;
        }
    }
}

void HttpServer::take(UniqueFd socket)
{
    std::string address;
    int port = 0;
    peerOf(socket.get(), address, port);
    // Any answer but -1 from the accept callback refuses the connection, which is dropped
    // unserved.
    if (fSettings.accept &&
        fSettings.accept(address.c_str(), static_cast<uint16_t>(port), fPort) != -1)
        return;
    // Only the acceptor thread increments the count, so the count cannot pass the limit between
    // this check and the increment.
    if (fConnections.load() >= fSettings.maxConnections) {
        // Best effort: the client may be gone already.
        send(socket.get(), kTooManyConnections.data(), kTooManyConnections.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        report(QUORHTTP_EVENT_TOO_MANY_CONNECTIONS, 503, address, port, 0);
        return;
    }
    // An answer goes out as its head and its body: without this the body
    // waits for the client's delayed acknowledgement of the head, some 40 ms
    // on every clocking of a kept-alive connection.
    const int on = 1;
    setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ++fConnections;
    // The descriptor leaves UniqueFd here and goes to fEngine.Serve; the count drops only when
    // Serve returns.
    fPool->Enqueue([this, fd = socket.release()] {
        fEngine.Serve(fd, fStopSignal.get());
        --fConnections;
    });
}

void HttpServer::report(int event, int status, const std::string& address, int port, int systemError) const
{
    if (fSettings.error)
        fSettings.error(event, status, address.c_str(), static_cast<uint16_t>(port), systemError);
}

} // namespace quorhttp
