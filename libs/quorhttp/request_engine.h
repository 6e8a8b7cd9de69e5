#pragma once

#include "connection_stream.h"
#include "quorvin/quorhttp.h"

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

namespace quorhttp {

// Serves connections: cpp-httplib reads each request, the handler of its path
// gets it as a record, and the handler's answer goes back. Requests that do
// not fit a record or the limits are refused before any handler sees them.
class RequestEngine {
public:
    // One QUORHTTP_EVENT_ with the status sent, the client's address and port.
    using EventSink = std::function<void(int event, int status, const std::string& address, int port)>;

    RequestEngine(const Limits& limits, EventSink events);
    ~RequestEngine();
    RequestEngine(const RequestEngine&) = delete;
    RequestEngine& operator=(const RequestEngine&) = delete;

    void SetHandler(const std::string& path, QuorHTTPHandlerFn handler);
    // Serves the connection until it ends, then closes the socket.
    void Serve(int socket, int stopSignal);

private:
    class Parser;
    struct Exchange;

    void inspect(httplib::Request& request);
    bool route(const httplib::Request& request, httplib::Response& response);
    void receive(const httplib::Request& request, httplib::Response& response,
                 const httplib::ContentReader& reader);
    void dispatch(const httplib::Request& request, httplib::Response& response, const std::string& body);
    void report(const Exchange& exchange);
    QuorHTTPHandlerFn handlerFor(const std::string& path) const;

    // The request being served on this thread. cpp-httplib's callbacks carry
    // no data of their own, and a connection is served from start to end on
    // one thread.
    static thread_local Exchange* sCurrent;

    Limits fLimits;
    EventSink fEvents;
    std::unique_ptr<Parser> fParser;
    const std::function<void(httplib::Request&)> fInspect;
    mutable std::shared_mutex fHandlersLock;
    std::map<std::string, QuorHTTPHandlerFn, std::less<>> fHandlers;
};

} // namespace quorhttp
