/*
 * Exercises the handler for clocking posts. It covers how a form's sys, terminal name and head
 * pick an element, what is handed to the scripted interface library, and how that library's result
 * becomes the answer. It also covers refusals while acquisition is stopped or the program is
 * terminating, and enciphered bodies. Most tests call the handler directly, while the last two go
 * through the real server socket to check keep-alive and the body size limit. The library is
 * steered and read through its test entries, found by name in the loaded copy.
 */
#include "config/messages.h"
#include "config/options.h"
#include "delivery/interface_library.h"
#include "platform/acquisition_context.h"
#include "platform/web_accepting.h"
#include "xml/clocking_post.h"
#include "xml/http_library.h"
#include "xml/web_server.h"
#include "xml/xml_options.h"
#include "xml_fixture.h"

#include "quorhttp/raw_client.h"
#include "support/free_port.h"
#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>
#include <future>
#include <gtest/gtest.h>

namespace {

// The web server's handler over an installation of three devices, saving
// into the scripted interface library, with the real HTTP library for the
// cipher and, where the socket matters, its server.
class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered("QuorHTTP.so");
        // A copy of the scripted library is placed in the program folder next to the HTTP library
        // before either is loaded.
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVIN_TEST_BIN_DIR "/delivery/scripted/Scripted.so"),
                                folder.file("Scripted.so")));
        InitOptions();
        ReadOptions();
        Options().DllName = QStringLiteral("Scripted.dll");
        ASSERT_TRUE(LoadInterfaceLibrary());
        ASSERT_TRUE(LoadHttpLibrary());
        tXmlOptions options;
        options.SystemId = QStringLiteral("S1");
        SetXmlOptions(options);
        // Acquisition is accepted by default, and tests that check refusal turn it off.
        SetWebAccepting(true);
    }

    void TearDown() override
    {
        // The global switches the tests flip are reset here, so each test starts with acquisition
        // off and the program not terminating.
        StopWebServer();
        SetWebAccepting(false);
        SetTerminating(false);
        FreeHttpLibrary();
        FreeInterfaceLibrary();
        SetXmlOptions({});
    }

    template <typename Fn>
    Fn entry(const char* name) const
    {
        // RTLD_NOLOAD only finds a copy already loaded and never loads another. The dlclose drops
        // just the reference this dlopen added, and a symbol not found comes back null.
        void* handle = dlopen(QFile::encodeName(folder.file("Scripted.so")).constData(), RTLD_NOW | RTLD_NOLOAD);
        void* symbol = handle ? dlsym(handle, name) : nullptr;
        if (handle)
            dlclose(handle);
        return reinterpret_cast<Fn>(symbol);
    }
    void script(std::initializer_list<int32_t> results) const
    {
        // Results the library's save hands back, one per call in order, as
        // LibraryResultsDecideTheAnswer uses them.
        const std::vector<int32_t> r(results);
        entry<void (*)(const int32_t*, int)>("TestScript")(r.data(), static_cast<int>(r.size()));
    }
    void libraryAnswers(const char* text) const { entry<void (*)(const char*)>("TestAnswer")(text); }
    QString calls() const { return QString::fromUtf8(entry<const char* (*)()>("TestCalls")()); }

    // Calls the handler directly with no socket, and keepAlive is what the request asked for.
    tWebAnswer post(const QByteArray& body, bool keepAlive = false)
    {
        return HandleClockingRequest({body, keepAlive});
    }

    // Runs a client on a thread of its own while the main thread serves the
    // handler's lookups.
    template <typename Fn>
    auto withClient(Fn client)
    {
        auto result = std::async(std::launch::async, client);
        // Events are processed in 20 ms slices until the client finishes, so the lookups the
        // handler passes to the main thread are served while the client waits.
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return result.get();
    }

    uint16_t startServer()
    {
        // The free port goes into Servizio before StartWebServer, so the server takes that port
        // and the client can connect to it.
        const uint16_t port = FreePort();
        tXmlOptions options = XmlOptions();
        options.Servizio = QString::number(port);
        SetXmlOptions(options);
        EXPECT_TRUE(StartWebServer());
        return port;
    }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
    XmlInstallation plant;
};

const QByteArray kRecord = "01000123240131080001";

QByteArray Form(const char* term, const QByteArray& data, const char* sys = "S1")
{
    // The id field is always 9, and the names come in the order sys, term, id, dati that the
    // parser expects.
    return QByteArray("sys=") + sys + "&term=" + term + "&id=9&dati=" + data;
}

struct RouteCase {
    const char* name;
    QByteArray body;
    int status;
    const char* statusText;
    QByteArray answer;
    const char* saved; // "element record" handed to the library, or ""
};

class WebServerRoutes : public WebServerTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(WebServerRoutes, EachClockingGoesToItsElementOrGetsItsPage)
{
    const RouteCase& c = GetParam();
    libraryAnswers("1107Welcome");
    const tWebAnswer answer = post(c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.statusText, QByteArray(c.statusText));
    EXPECT_EQ(answer.body, c.answer);
    EXPECT_FALSE(answer.keepAlive);
    // Everything before the first ';' of the call record is dropped and the rest is joined,
    // leaving only the save calls.
    const QString saves = calls().section(u';', 1).remove(u';');
    EXPECT_EQ(saves, QString::fromLatin1(c.saved).isEmpty() ? QString() : QStringLiteral("Save ") + c.saved);
}

const QByteArray kWelcome = "<mess>\r\n<id>07</id>\r\n<msg>Welcome</msg>\r\n</mess>\r\n</resp>";

// Traced: GATE with code 04 is head 0 and saves to element 10. HALL with code 02 takes head "01"
// from the data and saves to element 22, while code 04 gives head 0 and element 21. CONV's "027"
// leaves the single character "7" as both head and record. Names must match whole and
// case-sensitively, and a refusal answers with a page under "Data follows".
INSTANTIATE_TEST_SUITE_P(
    Routes, WebServerRoutes,
    ::testing::Values(
        RouteCase{"Single", Form("GATE", "04" + kRecord), 200, "OK",
                  "<?xml version=\"1.0\"?>\r\n<resp term=\"0\">\r\n<rele id=\"1\">1</rele>\r\n" + kWelcome,
                  "10 01000123240131080001"},
        RouteCase{"HeadByItsAddressInTheData", Form("HALL", "02" + kRecord), 200, "OK",
                  "<?xml version=\"1.0\"?>\r\n<resp term=\"1\">\r\n<rele id=\"1\">1</rele>\r\n" + kWelcome,
                  "22 01000123240131080001"},
        RouteCase{"HeadByTheCode", Form("HALL", "04" + kRecord), 200, "OK",
                  "<?xml version=\"1.0\"?>\r\n<resp term=\"0\">\r\n<rele id=\"1\">1</rele>\r\n" + kWelcome,
                  "21 01000123240131080001"},
        RouteCase{"OneCharacterHeadIsAnElementNumber", Form("CONV", "027"), 200, "OK",
                  "<?xml version=\"1.0\"?>\r\n<resp term=\"1\">\r\n<rele id=\"1\">1</rele>\r\n" + kWelcome,
                  "7 7"},
        RouteCase{"WrongSystem", Form("GATE", "04" + kRecord, "S2"), 200, "Data follows",
                  WebPage("Invalid sys id"), ""},
        RouteCase{"NameIsExact", Form("gate", "04" + kRecord), 200, "Data follows", WebPage("Undef terminal"), ""},
        RouteCase{"NameIsNoPrefix", Form("GAT", "04" + kRecord), 200, "Data follows", WebPage("Undef terminal"),
                  ""},
        RouteCase{"UnknownHead", Form("HALL", "09" + kRecord), 200, "Data follows", WebPage("Undef Id"), ""},
        RouteCase{"NoDataForAMultiHeadDevice", "sys=S1&term=HALL&id=9", 200, "Data follows", WebPage("Undef Id"),
                  ""},
        // An empty clocking reaches no library: nothing to file, and no answer of one.
        RouteCase{"NoDataForASingleDevice", "sys=S1&term=GATE&id=9", 200, "OK", "<?xml version=\"1.0\"?>\r\n",
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebServerTest, DisabledDeviceAndStoppedAcquisitionTakeNothing)
{
    plant.hall->Disable();
    EXPECT_EQ(post(Form("HALL", "05" + kRecord)).body, WebPage("terminal disabled"));
    EXPECT_EQ(post(Form("HALL", "09" + kRecord)).body, WebPage("Undef Id")) << "the head is looked for first";
    SetWebAccepting(false);
    // With acquisition off, the answer is 500 and drops keep-alive even though the request asked
    // for it.
    const tWebAnswer stopped = post(Form("GATE", "04" + kRecord), true);
    EXPECT_EQ(stopped.status, 500);
    EXPECT_EQ(stopped.body, WebPage("Server unavailable"));
    EXPECT_FALSE(stopped.keepAlive);
    SetTerminating(true);
    EXPECT_EQ(post(Form("GATE", "04" + kRecord)).body, WebPage("Program terminated"));
    // None of these refusals reached the library's save.
    EXPECT_EQ(calls().count("Save"), 0);
}

TEST_F(WebServerTest, LibraryResultsDecideTheAnswer)
{
    // Four results for four posts: 1 answers the error page and keeps the connection, 2 answers
    // the bare XML header, and 5 and 99 leave the answer empty. Result 99 also sets the program
    // terminating.
    script({1, 2, 5, 99});
    const tWebAnswer problem = post(Form("GATE", "04" + kRecord), true);
    EXPECT_EQ(problem.status, 200);
    EXPECT_EQ(problem.statusText, "Data follows");
    EXPECT_EQ(problem.body, WebPage("Error saving data"));
    EXPECT_TRUE(problem.keepAlive);
    const tWebAnswer discarded = post(Form("GATE", "04" + kRecord), true);
    EXPECT_EQ(discarded.statusText, "OK");
    EXPECT_EQ(discarded.body, "<?xml version=\"1.0\"?>\r\n");
    EXPECT_EQ(post(Form("GATE", "04" + kRecord)).status, 0) << "an unknown result leaves the answer empty";
    EXPECT_EQ(post(Form("GATE", "04" + kRecord)).status, 0);
    EXPECT_TRUE(Terminating()) << "result 99 stops the program";
    // The operator's abort message only shows once pending events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(op->messages, QStringList{Msg("ErrAbort")});
}

TEST_F(WebServerTest, EncipheredBodiesBothWays)
{
    tXmlOptions options = XmlOptions();
    options.Critto = true;
    options.Chiave = QStringLiteral("k3y");
    SetXmlOptions(options);
    QByteArray body = Form("GATE", "04" + kRecord);
    // The request body is enciphered with the key, and the answer is deciphered with the same key
    // to read it.
    ASSERT_TRUE(CryptBody(body, options.Chiave, false));
    tWebAnswer answer = post(body, true);
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(CryptBody(answer.body, options.Chiave, true));
    EXPECT_EQ(answer.body, "<?xml version=\"1.0\"?>\r\n");
    EXPECT_TRUE(calls().contains("Save 10 01000123240131080001"));
}

TEST_F(WebServerTest, KeepAliveInAnyCaseKeepsTheConnectionForTheNextClocking)
{
    const uint16_t port = startServer();
    const auto replies = withClient([port] {
        RawClient client(port);
        std::vector<RawClient::Reply> got;
        // Both spellings of the header must keep the connection, because the second request goes
        // over the same client.
        for (const char* connection : {"keep-alive", "KEEP-ALIVE"}) {
            const std::string body = Form("GATE", "04" + kRecord).toStdString();
            client.Send("POST /timbra HTTP/1.1\r\nHost: x\r\nConnection: " + std::string(connection)
                        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
            if (auto reply = client.ReadReply())
                got.push_back(*reply);
        }
        return got;
    });
    ASSERT_EQ(replies.size(), 2u) << "the second clocking came over the same connection";
    EXPECT_EQ(replies[0].statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(replies[0].Header("connection"), "Keep-Alive");
    EXPECT_EQ(replies[1].body, "<?xml version=\"1.0\"?>\r\n");
}

TEST_F(WebServerTest, EmptyAnswerGoesOutAs500AndBodiesAreLimited)
{
    const uint16_t port = startServer();
    // The scripted 7 applies to the first post only, and its empty answer goes out over the socket
    // as 500.
    script({7});
    const auto statusOf = [this, port](const std::string& body) {
        return withClient([port, body] {
            RawClient client(port);
            client.Send("POST /timbra HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size())
                        + "\r\n\r\n" + body);
            const auto reply = client.ReadReply();
            return reply ? reply->status : 0;
        });
    };
    EXPECT_EQ(statusOf(Form("GATE", "04" + kRecord).toStdString()), 500);
    // The form up to "dati=04" is 29 bytes, so 2^20 − 29 zeros make the body exactly 1048576
    // bytes.
    const std::string atLimit = Form("GATE", "04").toStdString() + std::string((1 << 20) - 29, '0');
    ASSERT_EQ(atLimit.size(), std::size_t(1) << 20);
    EXPECT_EQ(statusOf(atLimit), 200) << "a body at the limit reaches the handler";
    EXPECT_EQ(statusOf(atLimit + "0"), 413);
    // The oversized body is refused with 413 without reaching the handler, so only the first two
    // posts saved.
    EXPECT_EQ(calls().count("Save"), 2);
}

} // namespace
