#include "remote/memory_socket.h"

#include "app/controller.h"
#include "engine/engine_fixture.h"
#include "protocol/sim_process.h"
#include "remote/tserver.h"
#include "support/free_port.h"

#include <QSignalSpy>

#include <cerrno>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A terminal-server line 2 with terminals 1 and 2 (elements 21 and 22),
// on in-memory sockets.
class TcpLineTest : public EngineTest {
protected:
    // SetSocketFactory hands back the factory it replaces, kept in fSockets for the destructor.
    // The sockets list holds raw pointers only, because ownership goes with the unique_ptr to the
    // caller.
    TcpLineTest()
    {
        fSockets = SetSocketFactory([this] {
            auto socket = std::make_unique<tMemorySocket>();
            sockets.push_back(socket.get());
            return socket;
        });
        auto line = std::make_unique<tTServer>(NetRoot(), 2, QStringLiteral("Server"), QStringLiteral("TSERVER"));
        line->fAddress = QStringLiteral("10.1.2.3");
        line->fPort = QStringLiteral("4001");
        // The reconnect tests are set against these two values: Wait(800) stays short of the 1000
        // retry delay, one more Wait(200) reaches it, and Wait(600) lets the data timer fire.
        line->fRetryDelay = 1000;
        line->fDataTime = 600;
        line->AfterLoad();
        // Terminal ids are 20 plus the address, so addresses 1 and 2 give elements 21 and 22, both
        // writing to the fixture's journal.
        for (int address : {1, 2})
            line->AddChild(std::make_unique<tScriptTerminal>(line.get(), 20 + address, address, journal));
        server = line.get();
        NetRoot()->AddChild(std::move(line));
    }
    ~TcpLineTest() override
    {
        // The net root, which owns the line and its sockets, is freed before the old factory comes
        // back; the pointers left in sockets are not touched after this.
        FreeNetRoot();
        SetSocketFactory(std::move(fSockets));
    }

    // The reconnect tests count openings on this first socket, so the line opens again on the same
    // object rather than asking the factory for another.
    tMemorySocket& Socket() { return *sockets.at(0); }
    // Picks a terminal by its position among the line's children, so Term(0) is address 1.
    tScriptTerminal& Term(int index) { return static_cast<tScriptTerminal&>(*server->fChildren.At(index)); }

    // Started and connected: terminal 1 has been polled.
    void Connect()
    {
        NetRoot()->Start();
        Socket().Accept();
        TakeEvents();
        TakeJournal();
    }

    QString Text(const char* key) { return Msg(key); }

    tTServer* server = nullptr;
    std::vector<tMemorySocket*> sockets;

private:
    tSocketFactory fSockets;
};

TEST(TcpAddress, OnlyPlainDottedNumbersAreNumeric)
{
    // Each pair is an address and whether it must count as numeric; the streamed address names the
    // failing case.
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.1", true},         {"255.255.255.255", true}, {"1.0.0.1", true},
        {"192.168.0.0", false},     {"0.1.1.1", false},        {"010.1.1.1", false},
        {"10.0.0.256", false},      {"10.0.0", false},         {"10.0.0.1.5", false},
        {"10..0.1", false},         {"+10.0.0.1", false},      {" 10.0.0.1", false},
        {"terminals.example", false}, {"", false},
    };
    for (const auto& [address, numeric] : cases)
        EXPECT_EQ(tTcpIp::IsNumericAddress(QString::fromLatin1(address)), numeric) << address;
}

// After Stop, a changed address and port take effect through Edit, PrepareStart and Start, and the
// second opening uses them; the event joins message and address with no space between.
TEST_F(TcpLineTest, ConnectsToTheAddressAsDecidedAfterEveryChange)
{
    NetRoot()->Start();
    ASSERT_EQ(Socket().opened.size(), 1);
    EXPECT_EQ(Socket().opened[0].address, QStringLiteral("10.1.2.3"));
    EXPECT_TRUE(Socket().opened[0].numeric);
    EXPECT_EQ(Socket().opened[0].port, 4001);
    EXPECT_THAT(TakeEvents(), Contains(QStringLiteral("2 %1%2").arg(Text("StartConn"), "10.1.2.3")));

    NetRoot()->Stop();
    server->fAddress = QStringLiteral("192.168.0.0");
    server->fPort = QStringLiteral("6605");
    server->Edit();
    NetRoot()->PrepareStart();
    NetRoot()->Start();
    ASSERT_EQ(Socket().opened.size(), 2);
    EXPECT_FALSE(Socket().opened[1].numeric) << "resolved as a host name";
    EXPECT_EQ(Socket().opened[1].port, 6605);
}

TEST_F(TcpLineTest, ShowsAddressAndPort)
{
    EXPECT_EQ(server->GetDisplayText(), QStringLiteral(" 2 TSERVER 10.1.2.3  4001 Server"));
}

// The editor and the command channel look terminals up on a terminal server
// as on a serial line.
TEST_F(TcpLineTest, FindsItsTerminalsByAddress)
{
    EXPECT_EQ(server->FindTerminal(2), &Term(1));
    EXPECT_EQ(server->FindTerminal(3), nullptr);
    EXPECT_EQ(server->GetMaxAddress(), 2);
}

// Nothing is written until the connection is accepted; the reply coming in two pieces is joined
// into one frame for terminal 1, and only after it does the line poll terminal 2.
TEST_F(TcpLineTest, ConnectedLinePollsItsTerminalsOverTheSocket)
{
    NetRoot()->Start();
    EXPECT_THAT(Socket().written, IsEmpty());
    Socket().Accept();
    EXPECT_THAT(TakeEvents(), Contains(QStringLiteral("2 %1").arg(Text("ConnOk"))));
    EXPECT_THAT(Socket().written, ElementsAre("P1"));
    Socket().Arrive("dat");
    Socket().Arrive("ay");
    EXPECT_THAT(Term(0).frames, ElementsAre("datay"));
    EXPECT_THAT(Socket().written, ElementsAre("P1", "P2"));
}

// Short codes: a digit or nothing before a carriage return, in a reply that
// holds none of the letters expected.
TEST_F(TcpLineTest, ShortCodesAndRawLogging)
{
    Connect();
    Socket().Arrive("3\r");
    EXPECT_THAT(Term(0).codes, ElementsAre(3));
    EXPECT_EQ(TakeEvents().size(), 1) << "the raw bytes are logged";

    Socket().Arrive("\r");
    EXPECT_THAT(Term(0).codes, ElementsAre(3, -1));
    EXPECT_THAT(TakeEvents(), IsEmpty()) << "a lone carriage return is not logged";
}

// The six characters hold no expected end, so the line waits; once Wait reaches the data time of
// 600 the timer hands the bytes over as they came, carriage return and line feed included.
TEST_F(TcpLineTest, SixCharactersWithoutAnEndWaitForMoreOrForTheTimer)
{
    Connect();
    Socket().Arrive("abcd\r\n");
    EXPECT_THAT(Term(0).codes, IsEmpty());
    EXPECT_THAT(Term(0).frames, IsEmpty());
    Wait(600);
    EXPECT_THAT(Term(0).frames, ElementsAre("abcd\r\n")) << "the timer hands over what came";
}

// The socket is marked connected without Accept, so the line never began polling; SendAndWait then
// returns 0 and writes nothing.
TEST_F(TcpLineTest, NothingIsSentWhileNotPolling)
{
    NetRoot()->Start();
    tCharSet ends;
    ends.set('z');
    Socket().connected = true;
    EXPECT_EQ(server->SendAndWait("P1", 600, ends), 0);
    EXPECT_THAT(Socket().written, IsEmpty());
}

// A refused connection puts the line and both terminals in error and logs the error number with a
// status; the line opens again only when the 1000 retry delay has passed in full, and acceptance
// clears the error and polls terminal 1.
TEST_F(TcpLineTest, RefusedConnectionIsLoggedAndRetriedAfterTheRetryDelay)
{
    NetRoot()->Start();
    Socket().Fail(ECONNREFUSED);
    const QStringList events = TakeEvents();
    EXPECT_THAT(events, Contains(QStringLiteral("2 %1 10.1.2.3").arg(Text("ConnLost"))));
    EXPECT_FALSE(events.filter(QStringLiteral("%1 Status= 1").arg(ECONNREFUSED)).isEmpty()) << events.join(u'\n').toStdString();
    EXPECT_TRUE(server->fInError);
    EXPECT_TRUE(server->fChildren.At(0)->fInError);
    EXPECT_TRUE(server->fChildren.At(1)->fInError);
    Wait(800);
    EXPECT_EQ(Socket().opened.size(), 1);
    Wait(200);
    EXPECT_EQ(Socket().opened.size(), 2);
    Socket().Accept();
    EXPECT_FALSE(server->fInError);
    EXPECT_THAT(Socket().written, ElementsAre("P1"));
}

// After the drop and reopening the exchange begins again at terminal 1, which the journal shows
// being reset, so P1 is written a second time.
TEST_F(TcpLineTest, LostConnectionIsReopenedAndTheExchangeStartsAgain)
{
    Connect();
    Socket().Drop();
    EXPECT_THAT(TakeEvents(), Contains(QStringLiteral("2 %1").arg(Text("ConnClosed"))));
    Wait(1000);
    ASSERT_EQ(Socket().opened.size(), 2);
    Socket().Accept();
    EXPECT_THAT(TakeJournal(), Contains(QStringLiteral("1 reset")));
    EXPECT_THAT(Socket().written, ElementsAre("P1", "P1"));
}

// An error in the middle of polling must log the closing just once, not once for the error and
// again for the close.
TEST_F(TcpLineTest, ErrorWhilePollingClosesOnceAndReconnects)
{
    Connect();
    Socket().Fail(ECONNRESET);
    const QStringList events = TakeEvents();
    EXPECT_THAT(events, Contains(QStringLiteral("2 %1 10.1.2.3").arg(Text("ConnLost"))));
    EXPECT_EQ(events.count(QStringLiteral("2 %1").arg(Text("ConnClosed"))), 1) << events.join(u'\n').toStdString();
    Wait(1000);
    EXPECT_EQ(Socket().opened.size(), 2);
}

// Stop is called while unfinished data sits in the reply; the long wait lets the close finish
// before the socket state and the closing events are checked.
TEST_F(TcpLineTest, StopClosesTheConnectionAndReportsWhenClosed)
{
    Connect();
    Socket().Arrive("nothing z");
    NetRoot()->Stop();
    Wait(20000);
    EXPECT_FALSE(Socket().connected);
    const QStringList events = TakeEvents();
    EXPECT_THAT(events, Contains(QStringLiteral("2 %1%2").arg(Text("CloseLine"), "10.1.2.3")));
    EXPECT_THAT(events, Contains(QStringLiteral("acquisition stopped")));
}

// Each parameter is an error number and whether it must end the program.
class SocketErrors : public TcpLineTest, public ::testing::WithParamInterface<std::pair<int, bool>> {};

// A controller is created so its closeRequested signal can be watched; a fatal error asks to close
// and logs no lost connection, any other logs it and leaves the program running.
TEST_P(SocketErrors, OnlyExhaustedDescriptorsOrMemoryEndTheProgram)
{
    const auto [error, fatal] = GetParam();
    tController controller;
    QSignalSpy closing(&controller, &tController::closeRequested);
    Connect();
    Socket().Fail(error);
    EXPECT_EQ(closing.size(), fatal ? 1 : 0);
    EXPECT_EQ(TakeEvents().contains(QStringLiteral("2 %1 10.1.2.3").arg(Text("ConnLost"))), !fatal);
}

INSTANTIATE_TEST_SUITE_P(Errors, SocketErrors,
                         ::testing::Values(std::pair{EMFILE, true}, std::pair{ENFILE, true}, std::pair{ENOBUFS, true},
                                           std::pair{ENOMEM, true}, std::pair{ECONNREFUSED, false},
                                           std::pair{ETIMEDOUT, false}, std::pair{EHOSTUNREACH, false}));

// The real socket: a port where nothing listens refuses at once.
TEST(TcpSocket, ReportsARefusedConnection)
{
    // FreePort gives 0 when it found no port, which would make the test meaningless.
    const quint16 port = FreePort();
    ASSERT_NE(port, 0);
    TTcpSocket socket;
    int error = 0;
    bool connected = false;
    // Both callbacks are set before Open so a refusal reported at once is not missed; RunUntil
    // stops at the first of either or after 20000.
    socket.OnError = [&](int e) { error = e; };
    socket.OnConnect = [&] { connected = true; };
    socket.Open(QStringLiteral("127.0.0.1"), true, port);
    ASSERT_TRUE(RunUntil([&] { return error != 0 || connected; }, 20000));
    EXPECT_FALSE(connected);
    EXPECT_EQ(error, ECONNREFUSED);
}

} // namespace
