/*
 * Drives the server started by ServerTest through RawClient connections on loopback and checks the
 * outcome from three sides: the reply on the wire, the requests the handler recorded and the
 * events the server reported. Most groups are parameterised tables, and each row is printed by
 * name through its PrintTo. The tables probe the edges of what the server accepts: sizes that just
 * fit and one byte past them, malformed requests and handler answers, and slow or surplus clients.
 * Other tests cover thread start-up, binding, start and stop rules and the accept callback.
 */
#include "server_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

namespace {

using Headers = std::vector<std::pair<int, std::string>>;

// Turns the header slots into (kind, value) pairs and sorts them. Together with `sorted` on the
// expected list, this makes the comparison ignore the order in which the server stores headers.
Headers headersOf(const QuorHTTPRequest& record)
{
    Headers headers;
    for (int i = 0; i < record.headerCount; ++i)
        headers.emplace_back(record.headers[i].kind, record.headers[i].value);
    std::sort(headers.begin(), headers.end());
    return headers;
}

Headers sorted(Headers headers)
{
    std::sort(headers.begin(), headers.end());
    return headers;
}

// Produces `count` distinct header lines, each ending in CRLF; the caller adds the blank line that
// ends the head. For example, a count of 2 gives "X-0: v\r\nX-1: v\r\n".
std::string manyHeaders(int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "X-" + std::to_string(i) + ": v\r\n";
    return lines;
}

// The records expected for manyHeaders: the same lines without CRLF, all of the generic line kind.
Headers manyHeaderRecords(int count)
{
    Headers headers;
    for (int i = 0; i < count; ++i)
        headers.emplace_back(QUORHTTP_HEADER_LINE, "X-" + std::to_string(i) + ": v");
    return headers;
}

// Pairs raw request bytes with the record the handler should receive. PrintTo prints only the
// name, so test output never dumps the bytes.
struct RecordCase {
    const char* name;
    std::string request;
    uint8_t method;
    std::string path;
    Headers headers;
    std::string body;

    friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }
};

// 28 bytes long, which matches the "Content-Length: 28" sent with it.
const std::string kForm = "sys=S1&term=T1&id=0&dati=05X";
const std::string kUpload = "--B\r\nContent-Disposition: form-data; name=\"pwd\"\r\n\r\ntarvis\r\n--B--\r\n";
// 3 + (QUORHTTP_PATH_SIZE - 4) = QUORHTTP_PATH_SIZE - 1 characters, the longest path expected to
// fit; Refusals adds one more 'p' and expects 414.
const std::string kLongestPath = "/t?" + std::string(QUORHTTP_PATH_SIZE - 4, 'p');
// Also QUORHTTP_HEADER_VALUE_SIZE - 1 characters; Refusals adds one more 'v' and expects 431.
const std::string kLongestLine = "X: " + std::string(QUORHTTP_HEADER_VALUE_SIZE - 4, 'v');

class RequestRecords : public ServerTest, public ::testing::WithParamInterface<RecordCase> {};

} // namespace

TEST_P(RequestRecords, HoldWhatTheClientSent)
{
    const RecordCase& c = GetParam();
    RawClient client(Start());
    client.Send(c.request);
    const auto reply = client.ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    const QuorHTTPRequest& record = requests[0].record;
    EXPECT_EQ(record.method, c.method);
    EXPECT_EQ(record.reserved, 0);
    EXPECT_EQ(record.path, c.path);
    EXPECT_STREQ(record.host, "127.0.0.1");
    EXPECT_EQ(headersOf(record), sorted(c.headers));
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(record.bodyLength, static_cast<int32_t>(c.body.size()));
    // Holds for empty bodies as well: a NUL terminator follows the body every time.
    EXPECT_TRUE(requests[0].bodyEndsWithNul);
    EXPECT_EQ(record.endMark, -1);
}

// The expected records show that Connection, Cache-Control and Content-Type get their own kinds
// and keep only the value as sent, whatever its case. Every other header, including Content-Length
// and Transfer-Encoding, stays a whole line. A chunked body reaches the handler decoded ("abcde"),
// and percent escapes in the path are kept as they were sent.
INSTANTIATE_TEST_SUITE_P(
    Server, RequestRecords,
    ::testing::Values(
        RecordCase{"GetWithQuery", "GET /t?a=1&b=%41 HTTP/1.1\r\nHost: x\r\n\r\n", QUORHTTP_METHOD_GET,
                   "/t?a=1&b=%41", {{QUORHTTP_HEADER_LINE, "Host: x"}}, ""},
        RecordCase{"PostedClockingWithKeepAliveInLowerCase",
                   "POST /t HTTP/1.1\r\nconnection: keep-alive\r\nCache-Control: no-cache\r\n"
                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 28\r\n\r\n" + kForm,
                   QUORHTTP_METHOD_POST, "/t",
                   {{QUORHTTP_HEADER_CONNECTION, "keep-alive"},
                    {QUORHTTP_HEADER_CACHE, "no-cache"},
                    {QUORHTTP_HEADER_CONTENT_TYPE, "application/x-www-form-urlencoded"},
                    {QUORHTTP_HEADER_LINE, "Content-Length: 28"}},
                   kForm},
        RecordCase{"KeepAliveInUpperCase", "GET /t HTTP/1.1\r\nCONNECTION: KEEP-ALIVE\r\n\r\n", QUORHTTP_METHOD_GET,
                   "/t", {{QUORHTTP_HEADER_CONNECTION, "KEEP-ALIVE"}}, ""},
        RecordCase{"FormUploadStaysWhole",
                   "POST /t HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
                       std::to_string(kUpload.size()) + "\r\n\r\n" + kUpload,
                   QUORHTTP_METHOD_POST, "/t",
                   {{QUORHTTP_HEADER_CONTENT_TYPE, "multipart/form-data; boundary=B"},
                    {QUORHTTP_HEADER_LINE, "Content-Length: " + std::to_string(kUpload.size())}},
                   kUpload},
        RecordCase{"ChunkedBody", "POST /t HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
                   QUORHTTP_METHOD_POST, "/t", {{QUORHTTP_HEADER_LINE, "Transfer-Encoding: chunked"}}, "abcde"},
        RecordCase{"PostWithoutLengthHasNoBody", "POST /t HTTP/1.1\r\n\r\n", QUORHTTP_METHOD_POST, "/t", {}, ""},
        RecordCase{"EncodedPathKeptAsSent", "GET /%74 HTTP/1.1\r\n\r\n", QUORHTTP_METHOD_GET, "/%74", {}, ""},
        RecordCase{"LongestPathThatFits", "GET " + kLongestPath + " HTTP/1.1\r\n\r\n", QUORHTTP_METHOD_GET,
                   kLongestPath, {}, ""},
        RecordCase{"LongestHeaderThatFits", "GET /t HTTP/1.1\r\n" + kLongestLine + "\r\n\r\n", QUORHTTP_METHOD_GET,
                   "/t", {{QUORHTTP_HEADER_LINE, kLongestLine}}, ""},
        RecordCase{"AllTheHeadersThatFit", "GET /t HTTP/1.1\r\n" + manyHeaders(QUORHTTP_MAX_HEADERS) + "\r\n",
                   QUORHTTP_METHOD_GET, "/t", manyHeaderRecords(QUORHTTP_MAX_HEADERS), ""}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct RefusalCase {
    const char* name;
    std::string request;
    int status;

    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class Refusals : public ServerTest, public ::testing::WithParamInterface<RefusalCase> {};

} // namespace

// A refused request gets the given status, and the server then closes the connection. The handler
// never runs, and exactly one refusal event carries the same status.
TEST_P(Refusals, AnswerTheStatusReachNoHandlerAndClose)
{
    const RefusalCase& c = GetParam();
    RawClient client(Start());
    client.Send(c.request);
    const auto reply = client.ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_TRUE(client.ClosedByServer());
    EXPECT_TRUE(Requests().empty());
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, QUORHTTP_EVENT_REFUSED_REQUEST);
    EXPECT_EQ(events[0].status, c.status);
}

// The size cases sit one step past the rows in RequestRecords that just fit. Encoded NUL and
// line-feed bytes in a header or in the path are refused even though paths are otherwise stored
// undecoded. A method other than GET or POST gives 405, and a GET carrying a body gives 400.
INSTANTIATE_TEST_SUITE_P(
    Server, Refusals,
    ::testing::Values(
        RefusalCase{"Malformed", "GARBAGE\r\n\r\n", 400},
        RefusalCase{"NoHttpVersion", "GET /t\r\n\r\n", 400},
        RefusalCase{"PathOneTooLong", "GET " + kLongestPath + "p HTTP/1.1\r\n\r\n", 414},
        RefusalCase{"HeaderOneTooLong", "GET /t HTTP/1.1\r\n" + kLongestLine + "v\r\n\r\n", 431},
        RefusalCase{"OneHeaderTooMany", "GET /t HTTP/1.1\r\n" + manyHeaders(QUORHTTP_MAX_HEADERS + 1) + "\r\n", 431},
        RefusalCase{"NulInHeader", "GET /t HTTP/1.1\r\nX: a%00b\r\n\r\n", 400},
        RefusalCase{"ControlInPath", "GET /t%0A HTTP/1.1\r\n\r\n", 400},
        RefusalCase{"OtherMethod", "PUT /t HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", 405},
        RefusalCase{"GetWithBody", "GET /t HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 400},
        RefusalCase{"BadChunk", "POST /t HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// 1024 * 1024 = 1048576 bytes. With the default limits that Start passes, the cases expect a body
// of exactly this size to be accepted and one byte more to get 413.
constexpr std::size_t kBodyLimit = 1024 * 1024;

struct BodyCase {
    const char* name;
    std::size_t length;
    bool chunked;
    int status;

    friend void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }
};

class BodyLimit : public ServerTest, public ::testing::WithParamInterface<BodyCase> {};

} // namespace

// A chunked body is sent as a single chunk followed by the zero-size last chunk. A body over the
// limit must not reach the handler, and the server must then close the connection.
TEST_P(BodyLimit, BodiesUpToTheLimitReachTheHandlerLargerOnesAre413)
{
    const BodyCase& c = GetParam();
    RawClient client(Start());
    const std::string body(c.length, 'b');
    if (c.chunked) {
        char size[32];
        // Chunk sizes are hexadecimal: 1048576 is written "100000" and 1048577 is written
        // "100001".
        std::snprintf(size, sizeof size, "%zx", c.length);
        client.Send("POST /t HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + body +
                    "\r\n0\r\n\r\n");
    } else {
        client.Send("POST /t HTTP/1.1\r\nContent-Length: " + std::to_string(c.length) + "\r\n\r\n" + body);
    }
    const auto reply = client.ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    const auto requests = Requests();
    if (c.status == 200) {
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].body, body);
    } else {
        EXPECT_TRUE(requests.empty());
        EXPECT_TRUE(client.ClosedByServer());
    }
}

INSTANTIATE_TEST_SUITE_P(Server, BodyLimit,
                         ::testing::Values(BodyCase{"AtTheLimit", kBodyLimit, false, 200},
                                           BodyCase{"OverTheLimit", kBodyLimit + 1, false, 413},
                                           BodyCase{"ChunkedAtTheLimit", kBodyLimit, true, 200},
                                           BodyCase{"ChunkedOverTheLimit", kBodyLimit + 1, true, 413}),
                         [](const auto& info) { return std::string(info.param.name); });

// The handler's status text and headers of each kind must appear in the reply. Two rounds on the
// same client show that QUORHTTP_KEEP_CONNECTION leaves the connection open for a second request.
TEST_F(ServerTest, TheHandlersAnswerGoesOutAsItSaysAndKeepsTheConnection)
{
    SetAnswer([](QuorHTTPRequest&, QuorHTTPResponse& response) {
        response.status = 200;
        std::strcpy(response.statusText, "Data follows");
        AddHeader(response, QUORHTTP_HEADER_CONNECTION, "Keep-Alive");
        AddHeader(response, QUORHTTP_HEADER_CONTENT_TYPE, "text/xml");
        AddHeader(response, QUORHTTP_HEADER_CACHE, "no-cache");
        AddHeader(response, QUORHTTP_HEADER_LINE, "X-Extra:  1");
        SetBody(response, "<?xml version=\"1.0\"?>\r\n");
        return QUORHTTP_KEEP_CONNECTION;
    });
    RawClient client(Start());
    for (int round = 0; round < 2; ++round) {
        client.Send("POST /t HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx");
        const auto reply = client.ReadReply();
        ASSERT_TRUE(reply) << "round " << round;
        EXPECT_EQ(reply->statusLine, "HTTP/1.1 200 Data follows");
        EXPECT_EQ(reply->Header("connection"), "Keep-Alive");
        EXPECT_EQ(reply->Header("content-type"), "text/xml");
        EXPECT_EQ(reply->Header("cache-control"), "no-cache");
        EXPECT_EQ(reply->Header("x-extra"), "1");
        EXPECT_EQ(reply->body, "<?xml version=\"1.0\"?>\r\n");
    }
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(ServerTest, AHandlerThatClosesClosesAfterItsAnswer)
{
    // The value 7 is expected to close the connection just as QUORHTTP_CLOSE_CONNECTION does.
    for (const int32_t verdict : {QUORHTTP_CLOSE_CONNECTION, 7}) {
        SetAnswer([verdict](QuorHTTPRequest& request, QuorHTTPResponse& response) {
            okAnswer(request, response);
            AddHeader(response, QUORHTTP_HEADER_CONNECTION, "Keep-Alive");
            return verdict;
        });
        RawClient client(Start());
        client.Send("GET /t HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
        const auto reply = client.ReadReply();
        ASSERT_TRUE(reply) << verdict;
        EXPECT_EQ(reply->status, 200);
        // Although the handler set Keep-Alive, the reply must say "close" because the verdict
        // closes the connection.
        EXPECT_EQ(reply->Header("connection"), "close") << verdict;
        EXPECT_TRUE(client.ClosedByServer()) << verdict;
        // Stopping is needed in each round, because StartEx fails while a server is already
        // running.
        QuorHTTP_Stop();
    }
}

namespace {

// `spoil` damages a response that okAnswer has already made valid, so each case differs from a
// good answer in one respect only.
struct BadAnswerCase {
    const char* name;
    void (*spoil)(QuorHTTPResponse&);

    friend void PrintTo(const BadAnswerCase& c, std::ostream* os) { *os << c.name; }
};

class BadAnswers : public ServerTest, public ::testing::WithParamInterface<BadAnswerCase> {};

} // namespace

// A response that fails the server's checks, or a handler that throws, goes out as a bare 500 with
// an empty body. The server then closes the connection and reports exactly one bad-answer event.
TEST_P(BadAnswers, GoOutAs500AndCloseSoTheTerminalPostsAgain)
{
    const auto spoil = GetParam().spoil;
    SetAnswer([spoil](QuorHTTPRequest& request, QuorHTTPResponse& response) {
        okAnswer(request, response);
        spoil(response);
        return QUORHTTP_KEEP_CONNECTION;
    });
    RawClient client(Start());
    client.Send("POST /t HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx");
    const auto reply = client.ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(reply->body, "");
    EXPECT_TRUE(client.ClosedByServer());
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, QUORHTTP_EVENT_BAD_ANSWER);
}

// The cases show that a handler may not set a Content-Length line of its own. A header count past
// QUORHTTP_MAX_HEADERS is refused without the slots being filled, and a status text that fills its
// array with no NUL is refused.
INSTANTIATE_TEST_SUITE_P(
    Server, BadAnswers,
    ::testing::Values(
        BadAnswerCase{"StatusLeftAt0",
                      [](QuorHTTPResponse& r) {
                          r.status = 0;
                          // The body okAnswer made is released before the pointer is nulled, so
                          // this case leaves no buffer unreleased.
                          QuorHTTP_FreeMem(r.body);
                          r.body = nullptr;
                          r.bodyLength = 0;
                      }},
        BadAnswerCase{"StatusOutOfRange", [](QuorHTTPResponse& r) { r.status = 700; }},
        BadAnswerCase{"LineBreakInStatusText", [](QuorHTTPResponse& r) { std::strcpy(r.statusText, "OK\r\nX: y"); }},
        BadAnswerCase{"StatusTextWithoutNul",
                      [](QuorHTTPResponse& r) { std::memset(r.statusText, 'a', sizeof r.statusText); }},
        BadAnswerCase{"UnknownHeaderKind",
                      [](QuorHTTPResponse& r) { AddHeader(r, 3, "x"); }},
        BadAnswerCase{"HeaderLineWithoutName",
                      [](QuorHTTPResponse& r) { AddHeader(r, QUORHTTP_HEADER_LINE, "no colon"); }},
        BadAnswerCase{"LineBreakInHeader",
                      [](QuorHTTPResponse& r) {
                          AddHeader(r, QUORHTTP_HEADER_CONTENT_TYPE, "text/xml\r\nX: y");
                      }},
        BadAnswerCase{"FramingOfItsOwn",
                      [](QuorHTTPResponse& r) { AddHeader(r, QUORHTTP_HEADER_LINE, "Content-Length: 9"); }},
        BadAnswerCase{"TooManyHeaders", [](QuorHTTPResponse& r) { r.headerCount = QUORHTTP_MAX_HEADERS + 1; }},
        BadAnswerCase{"LengthWithoutBody",
                      [](QuorHTTPResponse& r) {
                          // bodyLength stays 2 from okAnswer while body is null, and that mismatch
                          // alone makes the answer bad.
                          QuorHTTP_FreeMem(r.body);
                          r.body = nullptr;
                      }},
        BadAnswerCase{"HandlerThrows", [](QuorHTTPResponse&) { throw std::runtime_error("handler failed"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, AHandlerMayKeepTheRequestBody)
{
    // A static local can be used inside the lambda without a capture, and it keeps the buffer
    // reachable after the handler returns.
    static char* kept = nullptr;
    SetAnswer([](QuorHTTPRequest& request, QuorHTTPResponse& response) {
        kept = request.body;
        // With the field nulled, the test expects the buffer to remain readable after the reply,
        // and it releases the buffer itself with QuorHTTP_FreeMem.
        request.body = nullptr;
        return okAnswer(request, response);
    });
    RawClient client(Start());
    client.Send("POST /t HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
    ASSERT_TRUE(client.ReadReply());
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept, "hello");
    QuorHTTP_FreeMem(kept);
}

namespace {

// A request that is never completed; an empty `partial` means connecting and sending nothing at
// all.
struct SlowCase {
    const char* name;
    std::string partial;

    friend void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }
};

class SlowClients : public ServerTest, public ::testing::WithParamInterface<SlowCase> {};

} // namespace

// With a single handler thread and 300 ms request and idle limits, the stalled client holds the
// only thread until the server drops it. The later client must still be served, and only its
// request may be recorded.
TEST_P(SlowClients, AreDroppedSoTheOnlyThreadServesTheNextClient)
{
    QuorHTTPServerLimits limits{};
    limits.requestMs = 300;
    limits.idleMs = 300;
    limits.handlerThreads = 1;
    const uint16_t port = Start(limits);
    RawClient slow(port);
    slow.Send(GetParam().partial);
    RawClient next(port);
    next.Send("GET /t HTTP/1.1\r\n\r\n");
    const auto reply = next.ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_TRUE(slow.ClosedByServer());
    ASSERT_EQ(Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Server, SlowClients,
                         ::testing::Values(SlowCase{"Silent", ""}, SlowCase{"HeadCutShort", "GET /t HTTP/1.1\r\nHost:"},
                                           SlowCase{"BodyCutShort",
                                                    "POST /t HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, ConnectionsBeyondTheMaximumAre503UntilOneEnds)
{
    QuorHTTPServerLimits limits{};
    // An idle limit of 60 seconds keeps both held connections open for the whole test.
    limits.idleMs = 60'000;
    const uint16_t port = Start(limits, 2);
    auto first = std::make_unique<RawClient>(port);
    RawClient second(port);
    for (RawClient* held : {first.get(), &second}) {
        held->Send("GET /t HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(held->ReadReply());
    }

    // The third client sends nothing; a 503 reply is expected as soon as it connects.
    RawClient third(port);
    const auto refused = third.ReadReply();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_TRUE(third.ClosedByServer());
    ASSERT_FALSE(Events().empty());
    // The first event recorded is the one for the surplus connection.
    EXPECT_EQ(Events()[0].event, QUORHTTP_EVENT_TOO_MANY_CONNECTIONS);

    // Destroying the client closes its connection, which frees one of the two places.
    first.reset();
    // The server notices the closed connection on its own thread; until then
    // a newcomer is still one too many.
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each attempt uses a new connection, and the loop gives up after 10 seconds; status stays 0
    // when no reply is read.
    while (status != 200 && std::chrono::steady_clock::now() < giveUp) {
        RawClient later(port);
        later.Send("GET /t HTTP/1.1\r\n\r\n");
        const auto reply = later.ReadReply();
        status = reply ? reply->status : 0;
        std::this_thread::yield();
    }
    EXPECT_EQ(status, 200);
}

namespace {

// On Linux, /proc/self/task has one entry per thread of the process, so counting its entries gives
// the thread count.
std::size_t threadsOfThisProcess()
{
    std::size_t threads = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++threads;
    }
    return threads;
}

} // namespace

// A handler thread starts when a connection finds none idle: a server nobody
// calls runs only its acceptor, and stopping it joins them all.
TEST_F(ServerTest, HandlerThreadsStartAsConnectionsNeedThemAndEndWithTheServer)
{
    // The counts step from `before`, to before + 1 once the server starts, to before + 1 + 3 once
    // three connections are held open, and back to `before` after Stop.
    const std::size_t before = threadsOfThisProcess();
    QuorHTTPServerLimits limits{};
    limits.idleMs = 60'000;
    const uint16_t port = Start(limits, 8);
    EXPECT_EQ(threadsOfThisProcess(), before + 1);

    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawClient>(port));
        held.back()->Send("GET /t HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(held.back()->ReadReply());
    }
    EXPECT_EQ(threadsOfThisProcess(), before + 1 + held.size());

    QuorHTTP_Stop();
    EXPECT_EQ(threadsOfThisProcess(), before);
}

namespace {

struct BindCase {
    const char* name;
    const char* addresses;
    std::vector<const char*> reachable;
    std::vector<const char*> unreachable;

    friend void PrintTo(const BindCase& c, std::ostream* os) { *os << c.name; }
};

class Binding : public ServerTest, public ::testing::WithParamInterface<BindCase> {};

} // namespace

TEST_P(Binding, ListensAtTheAddressesNamedAndNowhereElse)
{
    const BindCase& c = GetParam();
    const uint16_t port = Start({}, 8, c.addresses);
    ASSERT_NE(port, 0);
    for (const char* address : c.reachable) {
        RawClient client(port, address);
        EXPECT_TRUE(client.Connected()) << address;
    }
    for (const char* address : c.unreachable) {
        RawClient client(port, address);
        EXPECT_FALSE(client.Connected()) << address;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Server, Binding,
    ::testing::Values(BindCase{"LoopbackByDefault", nullptr, {"127.0.0.1"}, {"127.0.0.2"}},
                      BindCase{"TheAddressNamed", "127.0.0.2", {"127.0.0.2"}, {"127.0.0.1"}},
                      BindCase{"SeveralAddresses", "127.0.0.2, 127.0.0.3", {"127.0.0.2", "127.0.0.3"},
                               {"127.0.0.1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The checks run in three stages: calls made before any server exists, calls made while one runs,
// and calls made after it stops. Every failing start must leave QuorHTTP_ServerPort at 0, and
// limits with a negative value are rejected. While running, a path without a leading slash and a
// null handler are refused, and a path with no handler gives 404.
TEST_F(ServerTest, StartsOnceStopsCleanlyAndRefusesWhatCannotWork)
{
    EXPECT_EQ(QuorHTTP_ServerPort(), 0);
    EXPECT_EQ(QuorHTTP_SetHandler("/t", [](void*, QuorHTTPRequest*, QuorHTTPResponse*, void*) { return 1; }), 0)
        << "no server yet";
    EXPECT_EQ(QuorHTTP_StartEx(0, 0, nullptr, nullptr, nullptr), 0) << "no connection allowed";
    EXPECT_EQ(QuorHTTP_StartEx(0, 8, nullptr, nullptr, "192.0.2.1"), 0) << "not an address of this machine";
    EXPECT_EQ(QuorHTTP_StartEx(0, 8, nullptr, nullptr, "localhost"), 0) << "names are not addresses";
    EXPECT_EQ(QuorHTTP_ServerPort(), 0);
    QuorHTTPServerLimits negative{};
    negative.requestMs = -1;
    EXPECT_EQ(QuorHTTP_SetServerLimits(&negative), 0);

    const uint16_t port = Start();
    EXPECT_EQ(QuorHTTP_StartEx(0, 8, nullptr, nullptr, nullptr), 0) << "already running";
    EXPECT_EQ(QuorHTTP_SetHandler("t", [](void*, QuorHTTPRequest*, QuorHTTPResponse*, void*) { return 1; }), 0);
    EXPECT_EQ(QuorHTTP_SetHandler("/u", nullptr), 0);
    RawClient client(port);
    client.Send("GET /elsewhere HTTP/1.1\r\n\r\n");
    const auto reply = client.ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);

    QuorHTTP_Stop();
    // A second Stop must be harmless.
    QuorHTTP_Stop();
    EXPECT_EQ(QuorHTTP_ServerPort(), 0);
    EXPECT_TRUE(client.ClosedByServer()) << "a kept connection ends with the server";
    EXPECT_FALSE(RawClient(port).Connected());
}

// An accept callback that returns 0 turns the client away with no reply at all. The callback
// receives the client's address as text.
TEST_F(ServerTest, TheAcceptCallbackDecidesWhoIsServed)
{
    static std::string caller;
    ASSERT_NE(QuorHTTP_StartEx(0, 8,
                               [](const char* address, uint16_t, uint16_t) {
                                   caller = address;
                                   return 0;
                               },
                               nullptr, nullptr),
              0);
    RawClient refused(QuorHTTP_ServerPort());
    EXPECT_FALSE(refused.ReadReply());
    EXPECT_TRUE(refused.ClosedByServer());
    EXPECT_EQ(caller, "127.0.0.1");
}
