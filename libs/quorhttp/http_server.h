#pragma once

#include "handler_pool.h"
#include "request_engine.h"
#include "unique_fd.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorhttp {

// The server: listens at the addresses it is given, takes connections up to
// its maximum and serves each on a thread of its pool.
class HttpServer {
public:
    struct Settings {
        std::vector<std::string> addresses;
        uint16_t port = 0;
        uint16_t maxConnections = 0;
        Limits limits;
        QuorHTTPAcceptFn accept = nullptr;
        QuorHTTPErrorFn error = nullptr;
    };

    // Listening at every address, or null when one cannot be bound.
    static std::unique_ptr<HttpServer> Start(const Settings& settings);
    // Stops listening, lets running handlers finish and closes every
    // connection.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void SetHandler(const std::string& path, QuorHTTPHandlerFn handler) { fEngine.SetHandler(path, handler); }
    uint16_t Port() const { return fPort; }

private:
    explicit HttpServer(const Settings& settings);
    bool listen();
    void acceptConnections();
    void take(UniqueFd socket);
    void report(int event, int status, const std::string& address, int port, int systemError) const;

    Settings fSettings;
    RequestEngine fEngine;
    UniqueFd fStopSignal;
    std::vector<UniqueFd> fListeners;
    uint16_t fPort = 0;
    std::atomic<int> fConnections{0};
    std::unique_ptr<HandlerPool> fPool;
    std::thread fAcceptor;
};

} // namespace quorhttp
