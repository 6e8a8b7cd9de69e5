/*
 * Exercises the QuorHTTP sender's C interface against a cpp-httplib server on loopback. Peer runs
 * that server on its own thread and can hold a handler until released, keeping an exchange in
 * flight. Outcome receives each completion through its static Complete callback, copies the
 * response under a mutex and lets tests wait for a number of calls. request and addHeader fill
 * records with body memory from QuorHTTP_GetMem. Tests cover sequential exchanges, failure codes,
 * Wait and CloseSender during exchanges, a completion closing its sender, refused records and the
 * record helpers.
 */
#include "quorvin/quorhttp.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Upper bound for every wait here, so a sender that never completes fails a test rather than
// hanging it.
constexpr std::chrono::seconds kPatience{10};

// The server end of the exchanges: cpp-httplib on loopback. Handlers can be
// held until the test lets them go, to keep an exchange in flight.
class Peer {
public:
    Peer()
    {
        // Binding before the thread starts yields the port at once, so Host is usable as soon as
        // the constructor returns.
        fPort = fServer.bind_to_any_port("127.0.0.1");
        fThread = std::thread([this] { fServer.listen_after_bind(); });
        // cpp-httplib's stop does nothing to a server that is not running
        // yet, which would leave the destructor waiting for ever.
        while (!fServer.is_running())
            std::this_thread::yield();
    }
    ~Peer()
    {
        // Release comes first because a handler still blocked in hold would keep stop and join
        // from returning.
        Release();
        fServer.stop();
        fThread.join();
    }

    httplib::Server& Server() { return fServer; }
    // GET path answers body once the test lets it go.
    void AnswerWhenReleased(const std::string& path, const std::string& body)
    {
        // body is captured by value, so the handler does not depend on the caller's string.
        fServer.Get(path, [this, body](const httplib::Request&, httplib::Response& response) {
            hold();
            response.set_content(body, "text/plain");
        });
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(fPort); }

    bool AwaitHeld()
    {
        std::unique_lock guard(fLock);
        // Returns false when no handler has entered hold within kPatience.
        return fChanged.wait_for(guard, kPatience, [this] { return fEntered; });
    }
    void Release()
    {
        std::lock_guard guard(fLock);
        // fReleased is never reset, so after one release every later held handler passes straight
        // through.
        fReleased = true;
        fChanged.notify_all();
    }

private:
    void hold()
    {
        std::unique_lock guard(fLock);
        fEntered = true;
        fChanged.notify_all();
        // fEntered is set before blocking so that AwaitHeld sees the exchange in flight; the
        // server thread then waits here until Release.
        fChanged.wait(guard, [this] { return fReleased; });
    }

    httplib::Server fServer;
    int fPort = 0;
    std::thread fThread;
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fEntered = false;
    bool fReleased = false;
};

// What the completions of one sender reported.
struct Outcome {
    // One completion as seen inside Complete, copied out so it can be checked after the callback
    // has returned.
    struct Call {
        QuorHTTPSender* sender;
        uint8_t error;
        int status;
        std::string statusText;
        std::vector<std::pair<int, std::string>> headers;
        std::string body;
        bool bodyEndsWithNul;
        bool emptyRecord;
        void* reserved;
    };

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Call> calls;
    bool closeFromCompletion = false;
    bool keepBody = false;
    char* keptBody = nullptr;

    static void Complete(QuorHTTPSender* sender, QuorHTTPResponse* response, uint8_t error, void* reserved,
                         void* context)
    {
        auto& outcome = *static_cast<Outcome*>(context);
        // emptyRecord is true when status is 0, there are no headers, body is null and endMark is
        // -1, the form every failure case expects.
        Call call{sender, error, response->status, response->statusText, {}, {}, false,
                  response->status == 0 && response->headerCount == 0 && response->body == nullptr &&
                      response->endMark == -1,
                  reserved};
        for (int i = 0; i < response->headerCount; ++i)
            call.headers.emplace_back(response->headers[i].kind, response->headers[i].value);
        if (response->body) {
            call.body.assign(response->body, static_cast<std::size_t>(response->bodyLength));
            // Reads the byte just past bodyLength to check that the body handed over ends with a
            // NUL.
            call.bodyEndsWithNul = response->body[response->bodyLength] == '\0';
        }
        std::lock_guard guard(outcome.lock);
        if (outcome.keepBody) {
            // Taking the pointer and nulling the field leaves the body with the test, which frees
            // it later with QuorHTTP_FreeMem.
            outcome.keptBody = response->body;
            response->body = nullptr;
        }
        // The call is recorded after CloseSender returns from inside its own completion, still
        // under the lock.
        if (outcome.closeFromCompletion)
            QuorHTTP_CloseSender(sender);
        outcome.calls.push_back(call);
        outcome.changed.notify_all();
    }

    std::vector<Call> Calls()
    {
        std::lock_guard guard(lock);
        // Returns a copy so callers can read it without holding the lock.
        return calls;
    }
    bool AwaitCalls(std::size_t count)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, kPatience, [&] { return calls.size() >= count; });
    }
};

// Body memory always comes from QuorHTTP_GetMem, even for an empty body, since GetMem(0) still
// gives a non-null block. callerValue is set to 1500. Host and path are copied with strcpy, so
// they must fit the record's arrays.
QuorHTTPRequest request(uint8_t method, const std::string& host, const char* path, const std::string& body = {})
{
    QuorHTTPRequest record;
    QuorHTTP_InitRequest(&record);
    record.method = method;
    std::strcpy(record.host, host.c_str());
    std::strcpy(record.path, path);
    record.callerValue = 1500;
    record.body = static_cast<char*>(QuorHTTP_GetMem(static_cast<int32_t>(body.size())));
    std::memcpy(record.body, body.data(), body.size());
    record.bodyLength = static_cast<int32_t>(body.size());
    return record;
}

void addHeader(QuorHTTPRequest& record, uint8_t kind, const char* value)
{
    // Headers fill the record's array in order, and headerCount is the number in use.
    record.headers[record.headerCount].kind = kind;
    std::strcpy(record.headers[record.headerCount].value, value);
    ++record.headerCount;
}

uint16_t closedPort()
{
    // Binding to port 0 lets the kernel pick a free loopback port. Closing the probe leaves
    // nothing listening there, so a connect to that port is expected to be refused.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

} // namespace

TEST(Sender, PostsAndGetsOneAfterTheOtherAndReportsEachAnswer)
{
    Peer peer;
    httplib::Request seen;
    peer.Server().Post("/files", [&](const httplib::Request& request, httplib::Response& response) {
        // The request is copied out of the handler so it can be checked after the sender is
        // closed.
        seen = request;
        response.set_header("Cache-Control", "no-cache");
        response.set_content("<resp><file rc=\"1\"/></resp>", "text/xml");
    });
    peer.Server().Get("/status.xml", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<status/>", "text/xml");
    });
    Outcome outcome;
    QuorHTTPSender* sender = QuorHTTP_CreateSender(10, 10, &Outcome::Complete);
    ASSERT_NE(sender, nullptr);

    QuorHTTPRequest post = request(QUORHTTP_METHOD_POST, peer.Host(), "/files", "<config>\r\n</config>\r\n");
    // A HEADER_LINE value is a whole Name: value line; the server sees it as header Nf with value
    // \rm5100.dat.
    addHeader(post, QUORHTTP_HEADER_LINE, "Nf: \\rm5100.dat");
    addHeader(post, QUORHTTP_HEADER_CONTENT_TYPE, "text/xml");
    addHeader(post, QUORHTTP_HEADER_CACHE, "no-cache");
    ASSERT_NE(QuorHTTP_SendBuffer(&post, -1, 0, sender, &outcome), 0);
    QuorHTTPRequest get = request(QUORHTTP_METHOD_GET, peer.Host(), "/status.xml");
    ASSERT_NE(QuorHTTP_SendBuffer(&get, -1, 0, sender, &outcome), 0);
    // Both exchanges are queued before this call, and Wait returns nonzero once each has
    // completed.
    EXPECT_NE(QuorHTTP_Wait(sender, 10), 0);
    QuorHTTP_CloseSender(sender);

    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.get_header_value("Nf"), "\\rm5100.dat");
    EXPECT_EQ(seen.get_header_value("Content-Type"), "text/xml");
    EXPECT_EQ(seen.get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(seen.body, "<config>\r\n</config>\r\n");

    const auto calls = outcome.Calls();
    // Completions arrive in the order sent: the POST answer first, then the GET.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].sender, sender);
    EXPECT_EQ(calls[0].reserved, nullptr);
    EXPECT_EQ(calls[0].error, QUORHTTP_COMPLETED);
    EXPECT_EQ(calls[0].status, 200);
    EXPECT_EQ(calls[0].statusText, "OK");
    EXPECT_EQ(calls[0].body, "<resp><file rc=\"1\"/></resp>");
    EXPECT_TRUE(calls[0].bodyEndsWithNul);
    const auto& headers = calls[0].headers;
    EXPECT_NE(std::find(headers.begin(), headers.end(), std::pair<int, std::string>(QUORHTTP_HEADER_CONTENT_TYPE, "text/xml")),
              headers.end());
    EXPECT_NE(std::find(headers.begin(), headers.end(), std::pair<int, std::string>(QUORHTTP_HEADER_CACHE, "no-cache")),
              headers.end());
    // Headers with a kind of their own come back as that kind, while Content-Length comes back as
    // a plain line. 27 is the length of the XML body.
    EXPECT_NE(std::find(headers.begin(), headers.end(), std::pair<int, std::string>(QUORHTTP_HEADER_LINE, "Content-Length: 27")),
              headers.end());
    EXPECT_EQ(calls[1].error, QUORHTTP_COMPLETED);
    EXPECT_EQ(calls[1].body, "<status/>");
}

namespace {

struct FailureCase {
    const char* name;
    uint8_t error;

    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class SenderFailures : public ::testing::TestWithParam<FailureCase> {};

} // namespace

TEST_P(SenderFailures, EndTheExchangeWithTheirCodeAndAnEmptyRecord)
{
    Peer peer;
    peer.AnswerWhenReleased("/late", "late");
    peer.Server().Get("/crowded", [](const httplib::Request&, httplib::Response& response) {
        // QUORHTTP_MAX_HEADERS custom headers, plus the ones cpp-httplib adds itself, exceed the
        // limit.
        for (int i = 0; i < QUORHTTP_MAX_HEADERS; ++i)
            response.set_header("X-" + std::to_string(i), "v");
        response.set_content("x", "text/plain");
    });
    peer.Server().Get("/huge", [](const httplib::Request&, httplib::Response& response) {
        // 1048577 bytes, one more than 1024 * 1024.
        response.set_content(std::string(1024 * 1024 + 1, 'h'), "text/plain");
    });
    const std::string name = GetParam().name;
    // Only ConnectionRefused aims at a port with no listener; each other case picks a path on the
    // running peer by its name.
    const std::string host = name == "ConnectionRefused" ? "127.0.0.1:" + std::to_string(closedPort()) : peer.Host();
    const char* path = name == "NoAnswerInTime" ? "/late" : name == "TooManyHeaders" ? "/crowded" : "/huge";

    Outcome outcome;
    QuorHTTPSender* sender = QuorHTTP_CreateSender(1, 1, &Outcome::Complete);
    QuorHTTPRequest get = request(QUORHTTP_METHOD_GET, host, path);
    ASSERT_NE(QuorHTTP_SendBuffer(&get, -1, 0, sender, &outcome), 0);
    EXPECT_NE(QuorHTTP_Wait(sender, 10), 0);
    // The /late handler is released only after Wait, so for NoAnswerInTime the exchange had to end
    // without an answer. The release also lets the peer's destructor finish.
    peer.Release();
    QuorHTTP_CloseSender(sender);

    const auto calls = outcome.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].error, GetParam().error);
    EXPECT_TRUE(calls[0].emptyRecord);
}

// Test names come from the case names.
INSTANTIATE_TEST_SUITE_P(Sender, SenderFailures,
                         ::testing::Values(FailureCase{"ConnectionRefused", QUORHTTP_ERROR_CONNECT},
                                           FailureCase{"NoAnswerInTime", QUORHTTP_ERROR_TRANSFER},
                                           FailureCase{"TooManyHeaders", QUORHTTP_ERROR_RESPONSE},
                                           FailureCase{"BodyOverTheLimit", QUORHTTP_ERROR_RESPONSE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sender, WaitReturnsWhenEveryExchangeHasCompleted)
{
    Peer peer;
    peer.AnswerWhenReleased("/held", "done");
    Outcome outcome;
    QuorHTTPSender* sender = QuorHTTP_CreateSender(10, 10, &Outcome::Complete);
    QuorHTTPRequest get = request(QUORHTTP_METHOD_GET, peer.Host(), "/held");
    ASSERT_NE(QuorHTTP_SendBuffer(&get, -1, 0, sender, &outcome), 0);
    // Waiting until the handler holds makes sure the exchange is in flight before Wait(sender, 0)
    // is checked.
    ASSERT_TRUE(peer.AwaitHeld());
    // A timeout of 0 returns 0 at once while an exchange is open, and no completion has run yet.
    EXPECT_EQ(QuorHTTP_Wait(sender, 0), 0);
    EXPECT_TRUE(outcome.Calls().empty());
    peer.Release();
    EXPECT_NE(QuorHTTP_Wait(sender, 10), 0);
    ASSERT_EQ(outcome.Calls().size(), 1u);
    EXPECT_EQ(outcome.Calls()[0].body, "done");
    QuorHTTP_CloseSender(sender);
}

TEST(Sender, ClosingCutsTheRunningExchangeAndEndsTheWaitingOnes)
{
    Peer peer;
    peer.AnswerWhenReleased("/held", "too late");
    Outcome outcome;
    QuorHTTPSender* sender = QuorHTTP_CreateSender(30, 30, &Outcome::Complete);
    // The first request is held by the peer, and the second waits behind it in the sender.
    for (int i = 0; i < 2; ++i) {
        QuorHTTPRequest get = request(QUORHTTP_METHOD_GET, peer.Host(), "/held");
        ASSERT_NE(QuorHTTP_SendBuffer(&get, -1, 0, sender, &outcome), 0);
    }
    ASSERT_TRUE(peer.AwaitHeld());
    // CloseSender returns only after both completions have run with QUORHTTP_ERROR_CLOSED; the
    // peer's destructor later lets the held handler go.
    QuorHTTP_CloseSender(sender);

    const auto calls = outcome.Calls();
    ASSERT_EQ(calls.size(), 2u) << "every completion has run when CloseSender returns";
    EXPECT_EQ(calls[0].error, QUORHTTP_ERROR_CLOSED);
    EXPECT_EQ(calls[1].error, QUORHTTP_ERROR_CLOSED);
}

TEST(Sender, ACompletionMayCloseItsSenderAndKeepTheBody)
{
    Peer peer;
    peer.Server().Get("/a", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("kept", "text/plain");
    });
    Outcome outcome;
    outcome.closeFromCompletion = true;
    outcome.keepBody = true;
    QuorHTTPSender* sender = QuorHTTP_CreateSender(10, 10, &Outcome::Complete);
    QuorHTTPRequest get = request(QUORHTTP_METHOD_GET, peer.Host(), "/a");
    ASSERT_NE(QuorHTTP_SendBuffer(&get, -1, 0, sender, &outcome), 0);
    // The completion has already closed the sender, so the test does not call CloseSender again.
    ASSERT_TRUE(outcome.AwaitCalls(1));
    // Holding the lock orders this read after Complete stored keptBody.
    std::lock_guard guard(outcome.lock);
    ASSERT_NE(outcome.keptBody, nullptr);
    EXPECT_STREQ(outcome.keptBody, "kept");
    QuorHTTP_FreeMem(outcome.keptBody);
}

namespace {

struct RefusedCase {
    const char* name;
    void (*spoil)(QuorHTTPRequest&);

    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedRequests : public ::testing::TestWithParam<RefusedCase> {};

} // namespace

TEST_P(RefusedRequests, AreNotSentAndLeaveTheBodyToTheCaller)
{
    Outcome outcome;
    QuorHTTPSender* sender = QuorHTTP_CreateSender(1, 1, &Outcome::Complete);
    // Port 9 is never contacted, since every spoiled record is refused before sending.
    QuorHTTPRequest record = request(QUORHTTP_METHOD_POST, "127.0.0.1:9", "/command", "pwd=tarvis");
    // Saved before spoil, which may null the field, because a refused record leaves its body for
    // the caller to free.
    char* const body = record.body;
    GetParam().spoil(record);
    EXPECT_EQ(QuorHTTP_SendBuffer(&record, -1, 0, sender, &outcome), 0);
    // Nothing was queued, so Wait with 0 returns nonzero at once and no completion runs.
    EXPECT_NE(QuorHTTP_Wait(sender, 0), 0);
    QuorHTTP_CloseSender(sender);
    EXPECT_TRUE(outcome.Calls().empty());
    QuorHTTP_FreeMem(body);
}

// Each case spoils one field of an otherwise valid POST record. The cases are: method 0 or 3, an
// empty or unterminated host, port 0, port 65536 (one past the 16-bit range), an empty port after
// [::1], and a path without a leading slash or NUL. The rest are an unknown header kind, a header
// line without a colon, CRLF inside a value, one header too many, a null body with length 10, and
// a negative length.
INSTANTIATE_TEST_SUITE_P(
    Sender, RefusedRequests,
    ::testing::Values(
        RefusedCase{"NoMethod", [](QuorHTTPRequest& r) { r.method = 0; }},
        RefusedCase{"OtherMethod", [](QuorHTTPRequest& r) { r.method = 3; }},
        RefusedCase{"NoHost", [](QuorHTTPRequest& r) { r.host[0] = '\0'; }},
        RefusedCase{"HostWithoutNul", [](QuorHTTPRequest& r) { std::memset(r.host, 'h', sizeof r.host); }},
        RefusedCase{"PortZero", [](QuorHTTPRequest& r) { std::strcpy(r.host, "127.0.0.1:0"); }},
        RefusedCase{"PortTooHigh", [](QuorHTTPRequest& r) { std::strcpy(r.host, "127.0.0.1:65536"); }},
        RefusedCase{"EmptyPort", [](QuorHTTPRequest& r) { std::strcpy(r.host, "[::1]:"); }},
        RefusedCase{"RelativePath", [](QuorHTTPRequest& r) { std::strcpy(r.path, "command"); }},
        RefusedCase{"PathWithoutNul", [](QuorHTTPRequest& r) { std::memset(r.path, 'p', sizeof r.path); }},
        RefusedCase{"UnknownHeaderKind", [](QuorHTTPRequest& r) { addHeader(r, 3, "x"); }},
        RefusedCase{"HeaderLineWithoutName", [](QuorHTTPRequest& r) { addHeader(r, QUORHTTP_HEADER_LINE, "x"); }},
        RefusedCase{"LineBreakInHeader",
                    [](QuorHTTPRequest& r) { addHeader(r, QUORHTTP_HEADER_CACHE, "no-cache\r\nX: y"); }},
        RefusedCase{"TooManyHeaders", [](QuorHTTPRequest& r) { r.headerCount = QUORHTTP_MAX_HEADERS + 1; }},
        RefusedCase{"LengthWithoutBody", [](QuorHTTPRequest& r) { r.body = nullptr; }},
        RefusedCase{"NegativeLength", [](QuorHTTPRequest& r) { r.bodyLength = -1; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sender, RefusesWithoutARequestOrSender)
{
    QuorHTTPRequest record;
    QuorHTTP_InitRequest(&record);
    record.method = QUORHTTP_METHOD_GET;
    std::strcpy(record.host, "127.0.0.1");
    // A null sender refuses the record even though method and host are set.
    EXPECT_EQ(QuorHTTP_SendBuffer(&record, -1, 0, nullptr, nullptr), 0);
    // A sender can be created with zeros and no callback, and a null request is still refused.
    QuorHTTPSender* sender = QuorHTTP_CreateSender(0, 0, nullptr);
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(QuorHTTP_SendBuffer(nullptr, -1, 0, sender, nullptr), 0);
    QuorHTTP_CloseSender(sender);
}

TEST(Records, InitRequestEmptiesTheRecord)
{
    QuorHTTPRequest record;
    // Filling with 0x5a first shows that InitRequest writes every byte, padding included:
    // afterwards only endMark is nonzero, at -1.
    std::memset(&record, 0x5a, sizeof record);
    QuorHTTP_InitRequest(&record);
    EXPECT_EQ(record.endMark, -1);
    record.endMark = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof record, [](unsigned char b) { return b == 0; }));
}

TEST(Records, BodyMemory)
{
    // A negative size gives null, while a size of 0 still gives a block that must be freed;
    // FreeMem accepts null.
    EXPECT_EQ(QuorHTTP_GetMem(-1), nullptr);
    void* empty = QuorHTTP_GetMem(0);
    EXPECT_NE(empty, nullptr);
    QuorHTTP_FreeMem(empty);
    QuorHTTP_FreeMem(nullptr);
}
