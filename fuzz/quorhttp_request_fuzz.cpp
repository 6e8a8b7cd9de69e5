// Any bytes a client sends the HTTP transport library's server end in
// answers or a closed connection; whatever reaches a handler is a record
// that keeps the contract (fields ended within their sizes, at most ten
// headers of known kinds, a NUL after the body). The handler answers with
// parts of the request, so the way back is fed odd answers too.

#include "request_engine.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Large enough for any input the fuzzer is given (-max_len), so that writing
// it all before serving cannot block.
constexpr std::size_t kLargestInput = 65536;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool endsWithin(const char* field, std::size_t size)
{
    return std::memchr(field, '\0', size) != nullptr;
}

int32_t answerWithParts(void*, QuorHTTPRequest* request, QuorHTTPResponse* response, void*)
{
    require(request->method == QUORHTTP_METHOD_GET || request->method == QUORHTTP_METHOD_POST);
    require(endsWithin(request->path, sizeof request->path) && endsWithin(request->host, sizeof request->host));
    require(request->headerCount <= QUORHTTP_MAX_HEADERS);
    for (int i = 0; i < request->headerCount; ++i) {
        const uint8_t kind = request->headers[i].kind;
        require(kind == QUORHTTP_HEADER_LINE || kind == QUORHTTP_HEADER_CONNECTION || kind == QUORHTTP_HEADER_CACHE ||
                kind == QUORHTTP_HEADER_CONTENT_TYPE);
        require(endsWithin(request->headers[i].value, sizeof request->headers[i].value));
    }
    require(request->bodyLength >= 0 && request->body && request->body[request->bodyLength] == '\0');
    require(request->endMark == -1);

    response->status = static_cast<int16_t>(request->bodyLength > 1 ? 100 + (static_cast<unsigned char>(request->body[0]) << 1) : 200);
    std::strncpy(response->statusText, request->path + 1, sizeof response->statusText - 1);
    response->headerCount = request->headerCount;
    std::memcpy(response->headers, request->headers, sizeof response->headers);
    response->body = static_cast<char*>(std::malloc(static_cast<std::size_t>(request->bodyLength) + 1));
    std::memcpy(response->body, request->body, static_cast<std::size_t>(request->bodyLength));
    response->bodyLength = request->bodyLength;
    return request->bodyLength % 2 ? QUORHTTP_KEEP_CONNECTION : QUORHTTP_CLOSE_CONNECTION;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static quorhttp::RequestEngine served(
        [] {
            quorhttp::Limits limits;
            limits.bodyBytes = 4096;
            limits.request = std::chrono::milliseconds(200);
            limits.idle = std::chrono::milliseconds(200);
            limits.write = std::chrono::milliseconds(200);
            return limits;
        }(),
        nullptr);
    static const bool handlersSet = [] {
        served.SetHandler("/t", &answerWithParts);
        served.SetHandler("/", &answerWithParts);
        return true;
    }();
    static const int stopSignal = eventfd(0, EFD_CLOEXEC);
    require(handlersSet && stopSignal >= 0);

    int ends[2];
    if (size > kLargestInput || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    const int buffer = 4 * kLargestInput;
    setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(ends[0], data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    shutdown(ends[0], SHUT_WR);
    served.Serve(ends[1], stopSignal);
    close(ends[0]);
    return 0;
}
