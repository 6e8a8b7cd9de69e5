// The HTTP transport library: the C entries of its contract over the server,
// the senders and the body cipher.
#include "quorvin/quorhttp.h"

#include "body_cipher.h"
#include "http_server.h"
#include "records.h"
#include "sender.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>

// The opaque key handle that C callers hold; QuorHTTP_FreeKey deletes it, and ~BodyCipher then
// wipes the key.
struct QuorHTTPKey {
    quorhttp::BodyCipher cipher;
};

namespace quorhttp {
namespace {

// Handler threads used when none are set; limitsFor then caps this at maxConnections.
constexpr int kMostHandlerThreads = 32;
constexpr std::chrono::seconds kDefaultSenderTimeout{30};

std::mutex serverLock;
std::unique_ptr<HttpServer> server;
QuorHTTPServerLimits nextLimits{};

// Zero fields keep the Limits defaults. Handler threads are capped at maxConnections:
// handlerThreads 0 with maxConnections 10 gives min(32, 10) = 10.
Limits limitsFor(const QuorHTTPServerLimits& given, uint16_t maxConnections)
{
    Limits limits;
    if (given.bodyBytes > 0)
        limits.bodyBytes = static_cast<std::size_t>(given.bodyBytes);
    if (given.requestMs > 0)
        limits.request = std::chrono::milliseconds(given.requestMs);
    if (given.idleMs > 0)
        limits.idle = std::chrono::milliseconds(given.idleMs);
    if (given.writeMs > 0)
        limits.write = std::chrono::milliseconds(given.writeMs);
    limits.handlerThreads = given.handlerThreads > 0 ? given.handlerThreads : kMostHandlerThreads;
    limits.handlerThreads = std::min<int>(limits.handlerThreads, maxConnections);
    return limits;
}

std::vector<std::string> addressesIn(const char* text)
{
    std::vector<std::string> addresses;
    std::string normalised = text ? text : "";
    std::replace(normalised.begin(), normalised.end(), ',', ' ');
    std::istringstream words(normalised);
    for (std::string word; words >> word;)
        addresses.push_back(word);
    // Null or blank input listens on loopback only.
    if (addresses.empty())
        addresses.emplace_back("127.0.0.1");
    return addresses;
}

std::chrono::seconds senderTimeout(int32_t seconds)
{
    // Zero or negative seconds fall back to 30.
    return seconds > 0 ? std::chrono::seconds(seconds) : kDefaultSenderTimeout;
}

} // namespace
} // namespace quorhttp

#define QUORHTTP_EXPORT __attribute__((visibility("default")))

extern "C" {

QUORHTTP_EXPORT int32_t QuorHTTP_StartEx(uint16_t port, uint16_t maxConnections, QuorHTTPAcceptFn accept,
                                         QuorHTTPErrorFn error, const char* bindAddresses)
{
    using namespace quorhttp;
    std::lock_guard guard(serverLock);
    // Only one server at a time: a second start fails until QuorHTTP_Stop runs, and 0 connections
    // is refused.
    if (server || maxConnections == 0)
        return 0;
    HttpServer::Settings settings;
    settings.addresses = addressesIn(bindAddresses);
    settings.port = port;
    settings.maxConnections = maxConnections;
    // nextLimits is read only here, so limits set after a start take effect at the next start.
    settings.limits = limitsFor(nextLimits, maxConnections);
    settings.accept = accept;
    settings.error = error;
    server = HttpServer::Start(settings);
    return server ? 1 : 0;
}

QUORHTTP_EXPORT int32_t QuorHTTP_SetHandler(const char* path, QuorHTTPHandlerFn handler)
{
    using namespace quorhttp;
    std::lock_guard guard(serverLock);
    // A handler path must start with '/', and a server must be running.
    if (!server || !path || path[0] != '/' || !handler)
        return 0;
    server->SetHandler(path, handler);
    return 1;
}

QUORHTTP_EXPORT void QuorHTTP_Stop(void)
{
    using namespace quorhttp;
    std::unique_ptr<HttpServer> stopping;
    {
        std::lock_guard guard(serverLock);
        // Moved out under the lock and destroyed when the function returns, after the lock is
        // released, so waiting for running handlers does not hold serverLock.
        stopping = std::move(server);
    }
}

QUORHTTP_EXPORT uint16_t QuorHTTP_ServerPort(void)
{
    using namespace quorhttp;
    std::lock_guard guard(serverLock);
    return server ? server->Port() : 0;
}

QUORHTTP_EXPORT int32_t QuorHTTP_SetServerLimits(const QuorHTTPServerLimits* limits)
{
    using namespace quorhttp;
    // A null pointer stands for all-zero limits, which limitsFor turns into defaults.
    const QuorHTTPServerLimits given = limits ? *limits : QuorHTTPServerLimits{};
    // A negative field rejects the whole call and leaves nextLimits as it was.
    if (given.bodyBytes < 0 || given.requestMs < 0 || given.idleMs < 0 || given.writeMs < 0 ||
        given.handlerThreads < 0)
        return 0;
    std::lock_guard guard(serverLock);
    nextLimits = given;
    return 1;
}

QUORHTTP_EXPORT QuorHTTPSender* QuorHTTP_CreateSender(int32_t connectSeconds, int32_t transferSeconds,
                                                      QuorHTTPCompletionFn completion)
{
    using namespace quorhttp;
    // Keeps any exception from the sender's construction from crossing the C boundary.
    try {
        return new QuorHTTPSender(senderTimeout(connectSeconds), senderTimeout(transferSeconds), completion);
    } catch (const std::exception&) {
        return nullptr;
    }
}

QUORHTTP_EXPORT void QuorHTTP_CloseSender(QuorHTTPSender* sender)
{
    if (sender)
        sender->Close();
}

QUORHTTP_EXPORT void QuorHTTP_InitRequest(QuorHTTPRequest* request)
{
    if (request)
        quorhttp::ClearRecord(*request);
}

// The two unnamed parameters are accepted and ignored.
QUORHTTP_EXPORT int32_t QuorHTTP_SendBuffer(QuorHTTPRequest* request, int32_t, int32_t, QuorHTTPSender* sender,
                                            void* context)
{
    if (!request || !sender)
        return 0;
    return sender->Submit(*request, context) ? 1 : 0;
}

QUORHTTP_EXPORT int32_t QuorHTTP_Wait(QuorHTTPSender* sender, int32_t seconds)
{
    if (!sender)
        return 0;
    // A negative wait is treated as 0 seconds.
    return sender->Wait(std::chrono::seconds(std::max(seconds, 0))) ? 1 : 0;
}

QUORHTTP_EXPORT void* QuorHTTP_GetMem(int32_t size)
{
    if (size < 0)
        return nullptr;
    // One byte over, so that 0 gives a valid pointer and a text body has
    // room for its NUL.
    return std::malloc(static_cast<std::size_t>(size) + 1);
}

QUORHTTP_EXPORT void QuorHTTP_FreeMem(void* memory)
{
    std::free(memory);
}

QUORHTTP_EXPORT QuorHTTPKey* QuorHTTP_CreateKey(const uint8_t* keyText, int32_t length)
{
    // A null keyText with a positive length is refused inside Derive.
    if (length <= 0)
        return nullptr;
    auto key = std::make_unique<QuorHTTPKey>();
    if (!key->cipher.Derive(keyText, static_cast<std::size_t>(length)))
        return nullptr;
    return key.release();
}

QUORHTTP_EXPORT int32_t QuorHTTP_CryptBuffer(void* buffer, int32_t length, int32_t decipher, int32_t,
                                             const QuorHTTPKey* key)
{
    // decipher must be 0 or 1 even though both values run the same Apply; a null buffer passes
    // only with length 0.
    if (!key || length < 0 || (length > 0 && !buffer) || (decipher != 0 && decipher != 1))
        return 0;
    key->cipher.Apply(static_cast<uint8_t*>(buffer), static_cast<std::size_t>(length));
    return 1;
}

QUORHTTP_EXPORT void QuorHTTP_FreeKey(QuorHTTPKey* key)
{
    delete key;
}

} // extern "C"
