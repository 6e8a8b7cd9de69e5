#include "request_engine.h"

#include "records.h"

#include <cstdlib>

namespace quorhttp {
namespace {

// Requests served on one connection before it is closed, so that kept-alive
// connections take turns with those waiting for a thread.
constexpr int kRequestsPerConnection = 20;

bool carriesBody(const httplib::Request& request)
{
    return request.has_header("Transfer-Encoding") ||
           (request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0");
}

} // namespace

// cpp-httplib's server, used for what it does per request: parse, route,
// write the answer. Connections are this library's own.
class RequestEngine::Parser final : public httplib::Server {
public:
    bool Serve(httplib::Stream& stream, bool lastRequest, bool& clientCloses,
               const std::function<void(httplib::Request&)>& inspect)
    {
        return process_request(stream, lastRequest, clientCloses, inspect);
    }
};

struct RequestEngine::Exchange {
    explicit Exchange(ConnectionStream& connection) : stream(connection) { ClearRecord(record); }

    ConnectionStream& stream;
    bool lastRequest = false;
    bool parsed = false;        // cpp-httplib read a request line and headers
    int refusal = 0;            // the status that refuses the request before its body is read
    bool closeAfter = false;
    bool lingerAfter = false;   // the client may still be sending this request
    bool clientCloses = false;
    bool badAnswer = false;
    QuorHTTPRequest record;
};

thread_local RequestEngine::Exchange* RequestEngine::sCurrent = nullptr;

RequestEngine::RequestEngine(const Limits& limits, EventSink events)
    : fLimits(limits),
      fEvents(std::move(events)),
      fParser(std::make_unique<Parser>()),
      fInspect([this](httplib::Request& request) { inspect(request); })
{
    fParser->set_payload_max_length(fLimits.bodyBytes);
    fParser->set_keep_alive_max_count(kRequestsPerConnection);
    fParser->set_keep_alive_timeout(
        std::max<time_t>(1, std::chrono::ceil<std::chrono::seconds>(fLimits.idle).count()));
    fParser->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        return route(request, response) ? httplib::Server::HandlerResponse::Handled
                                        : httplib::Server::HandlerResponse::Unhandled;
    });
    fParser->Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) { receive(request, response, reader); });
}

RequestEngine::~RequestEngine() = default;

void RequestEngine::SetHandler(const std::string& path, QuorHTTPHandlerFn handler)
{
    std::unique_lock guard(fHandlersLock);
    fHandlers[path] = handler;
}

QuorHTTPHandlerFn RequestEngine::handlerFor(const std::string& path) const
{
    std::shared_lock guard(fHandlersLock);
    const auto found = fHandlers.find(path);
    return found == fHandlers.end() ? nullptr : found->second;
}

void RequestEngine::Serve(int socket, int stopSignal)
{
    ConnectionStream stream(socket, stopSignal, fLimits);
    for (int served = 0; served < kRequestsPerConnection && stream.AwaitRequest(); ++served) {
        Exchange exchange(stream);
        exchange.lastRequest = served + 1 == kRequestsPerConnection;
        stream.BeginRequest();
        sCurrent = &exchange;
        const bool answered = fParser->Serve(stream, exchange.lastRequest, exchange.clientCloses, fInspect);
        sCurrent = nullptr;
        report(exchange);
        if (!answered || !exchange.parsed || exchange.closeAfter || exchange.clientCloses || exchange.lastRequest ||
            stream.Failed()) {
            if (exchange.lingerAfter || !exchange.parsed)
                stream.Linger();
            break;
        }
    }
}

void RequestEngine::report(const Exchange& exchange)
{
    if (!fEvents)
        return;
    std::string address;
    int port = 0;
    exchange.stream.get_remote_ip_and_port(address, port);
    if (exchange.stream.TimedOut())
        fEvents(QUORHTTP_EVENT_REQUEST_TIMEOUT, exchange.stream.StatusSent(), address, port);
    else if (exchange.badAnswer)
        fEvents(QUORHTTP_EVENT_BAD_ANSWER, 500, address, port);
    else if (exchange.refusal != 0 || (!exchange.parsed && exchange.stream.StatusSent() >= 400))
        fEvents(QUORHTTP_EVENT_REFUSED_REQUEST, exchange.stream.StatusSent(), address, port);
}

void RequestEngine::inspect(httplib::Request& request)
{
    Exchange& exchange = *sCurrent;
    exchange.parsed = true;
    exchange.refusal = FillRequestRecord(request, exchange.record);
    if (exchange.refusal == 0 && request.method == "GET" && carriesBody(request))
        exchange.refusal = 400;
    // cpp-httplib would take a form upload apart into its parts; a handler
    // gets the body as it was sent, and the record already holds the type.
    request.headers.erase("Content-Type");
    // A request without a length has no body; cpp-httplib would wait for the
    // client to close instead.
    if (request.method == "POST" && !carriesBody(request) && !request.has_header("Content-Length"))
        request.headers.emplace("Content-Length", "0");
}

bool RequestEngine::route(const httplib::Request& request, httplib::Response& response)
{
    Exchange& exchange = *sCurrent;
    if (exchange.refusal != 0) {
        response.status = exchange.refusal;
        if (exchange.refusal == 405)
            response.set_header("Allow", "GET, POST");
        exchange.closeAfter = true;
        exchange.lingerAfter = true;
        return true;
    }
    if (request.method != "GET")
        return false;
    dispatch(request, response, {});
    return true;
}

void RequestEngine::receive(const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& reader)
{
    Exchange& exchange = *sCurrent;
    std::string body;
    bool overLimit = false;
    const bool complete = reader([&](const char* data, size_t length) {
        if (body.size() + length > fLimits.bodyBytes) {
            overLimit = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (!complete) {
        exchange.refusal = overLimit || response.status == 413 ? 413 : 400;
        response.status = exchange.refusal;
        exchange.closeAfter = true;
        exchange.lingerAfter = true;
        return;
    }
    dispatch(request, response, body);
}

void RequestEngine::dispatch(const httplib::Request& request, httplib::Response& response, const std::string& body)
{
    Exchange& exchange = *sCurrent;
    const QuorHTTPHandlerFn handler = handlerFor(request.path);
    if (!handler) {
        response.status = 404;
        return;
    }
    LentBody lent(body);
    QuorHTTPResponse answer;
    ClearRecord(answer);
    int32_t verdict = QUORHTTP_CLOSE_CONNECTION;
    bool handled = lent.Allocated();
    if (handled) {
        lent.Lend(exchange.record);
        try {
            verdict = handler(nullptr, &exchange.record, &answer, nullptr);
        } catch (...) {
            handled = false;
        }
        lent.Settle(exchange.record);
    }
    std::string statusText;
    // An empty answer (status 0) is a failure behind the handler: 500 makes
    // the client post again.
    if (handled && AnswerFromRecord(answer, response, statusText)) {
        if (!statusText.empty())
            exchange.stream.ReplaceStatusText(statusText);
        exchange.closeAfter = verdict != QUORHTTP_KEEP_CONNECTION;
    } else {
        response = httplib::Response();
        response.status = 500;
        exchange.badAnswer = true;
        exchange.closeAfter = true;
    }
    std::free(answer.body);
    // cpp-httplib says "close" itself for the last request and when the
    // client asked for it.
    if (exchange.closeAfter && !exchange.lastRequest && !exchange.clientCloses) {
        response.headers.erase("Connection");
        response.set_header("Connection", "close");
    }
}

} // namespace quorhttp
