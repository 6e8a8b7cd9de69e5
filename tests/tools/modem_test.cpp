/*
 * Tests the Hayes modem simulator: its command dialogue, the outcome of each number in a dial plan
 * after the dial time, escape and hang-up, and carrying data to a bus site or a TCP endpoint once
 * online. Most tests use the Modem fixture on a line in memory, where the scheduler is moved by
 * hand and nothing happens between say() calls. The bridge test runs a real event loop, and the
 * program test runs a real process on a pseudo-terminal. Dials, commands and hang-ups are checked
 * through the report file, read as JSON lines.
 */
#include "call_peer.h"
#include "hayes_modem.h"
#include "memory_line.h"
#include "modem_setup.h"
#include "sim_frames.h"
#include "sim_report_reader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Dial time given to the modem: a dial is answered once the scheduler has advanced this many ms.
constexpr int kDialMs = 300;

// The modem on a line in memory. Number 111 reaches a bus of terminal 1 with
// one clocking; the others fail each their own way.
class Modem : public ::testing::Test, protected MemoryLine {
protected:
    // site holds the bus arguments for number 111. They are joined into one argument after --site,
    // the same single-string form that "--terminal 1:1" takes elsewhere in this file.
    explicit Modem(const QStringList& site = {"--terminal", "1:1"})
    {
        tModemSetup setup;
        QString error;
        const QStringList arguments{"--number", "111=connect:2400", "--site", "111", site.join(u' '),
                                    "--number", "222=busy", "--number", "333=no-dialtone",
                                    "--number", "444=error", "--number", "555=silence",
                                    "--number", "666=no-carrier"};
        EXPECT_TRUE(ParseModemSetup(arguments, setup, error)) << error.toStdString();
        EXPECT_TRUE(BuildDialPlan(setup, scheduler, plan, error)) << error.toStdString();
        modem = std::make_unique<tHayesModem>(line, scheduler, report, plan, kDialMs);
    }

    void connectCall()
    {
        // Echo goes off first, so the dial's reply holds only its result.
        say("ATE0\r");
        ASSERT_EQ(say("ATDT111\r", kDialMs), "\r\nCONNECT 2400\r\n");
        ASSERT_EQ(modem->State(), tHayesModem::tState::Online);
    }

    // The cast holds because number 111 is set up with --site; plan.at throws if 111 is missing.
    const tSitePeer& site() { return static_cast<const tSitePeer&>(*plan.at("111").peer); }

    // ReadNew returns only lines not read before, so each call uses up what it reads, events of
    // other kinds included; a later call sees only newer events.
    QList<QJsonObject> events(const QString& kind)
    {
        QList<QJsonObject> found;
        for (const QJsonObject& event : lines.ReadNew()) {
            if (event["event"].toString() == kind)
                found << event;
        }
        return found;
    }

    tReportLines lines{reportFile()};
    tDialPlan plan;
    std::unique_ptr<tHayesModem> modem;
};

struct Exchange {
    QByteArray send;
    QByteArray expected;
};

struct DialogueCase {
    const char* name;
    std::vector<Exchange> exchanges;
};

class ModemDialogue : public Modem, public ::testing::WithParamInterface<DialogueCase> {};

// Each exchange runs long enough for a dial to be answered.
TEST_P(ModemDialogue, AnswersEachCommandAsAHayesModem)
{
    // Each exchange advances kDialMs, so a dial is answered within it, and a command that answers
    // at once has its reply gathered in the same call.
    for (const Exchange& exchange : GetParam().exchanges)
        EXPECT_EQ(say(exchange.send, kDialMs), exchange.expected) << exchange.send.toStdString();
}

// Numeric codes as these cases expect them: 0 OK, 3 NO CARRIER, 4 ERROR, 6 NO DIALTONE, 7 BUSY, 10
// CONNECT 2400. Echo sends a command up to its carriage return, so the line feed in "ATE0\r\n"
// adds nothing, and E0 takes effect only after its own echo. Lowercase "at" after noise is
// accepted, "A/" repeats the last command without a carriage return, ATZ turns echo back on, Q1
// silences even dial results, and 999, not in the plan, gives NO CARRIER.
INSTANTIATE_TEST_SUITE_P(
    Commands, ModemDialogue,
    ::testing::Values(
        DialogueCase{"echoedUntilTurnedOff",
                     {{"AT\r", "AT\r\r\nOK\r\n"}, {"ATE0\r\n", "ATE0\r\r\nOK\r\n"}, {"AT\r", "\r\nOK\r\n"}}},
        DialogueCase{"numericAnswers", {{"ATE0V0\r", "ATE0V0\r0\r"}, {"ATJ\r", "4\r"}, {"ATV1\r", "\r\nOK\r\n"}}},
        DialogueCase{"quiet", {{"ATE0Q1\r", "ATE0Q1\r"}, {"ATDT222\r", ""}, {"ATQ0\r", "\r\nOK\r\n"}}},
        DialogueCase{"initStringsAccepted",
                     {{"ATE0\r", "ATE0\r\r\nOK\r\n"}, {"AT&F E0 V1 X4 &C1 &D2 S0=0 M0 L1\r", "\r\nOK\r\n"},
                      {"ATZ\r", "\r\nOK\r\n"}, {"AT\r", "AT\r\r\nOK\r\n"}}},
        DialogueCase{"badCommands",
                     {{"ATE0\r", "ATE0\r\r\nOK\r\n"}, {"ATE2\r", "\r\nERROR\r\n"}, {"AT&\r", "\r\nERROR\r\n"},
                      {"ATS=3\r", "\r\nERROR\r\n"}, {"ATDT\r", "\r\nERROR\r\n"}}},
        DialogueCase{"registers", {{"ATE0S12=25\r", "ATE0S12=25\r\r\nOK\r\n"}, {"ATS12?\r", "\r\n025\r\n\r\nOK\r\n"}}},
        DialogueCase{"noiseBeforeACommandIsIgnored", {{"ATE0\r", "ATE0\r\r\nOK\r\n"}, {"xyz\r\nat\r", "\r\nOK\r\n"}}},
        DialogueCase{"lastCommandRepeated", {{"ATE0\r", "ATE0\r\r\nOK\r\n"}, {"ATDT222\r", "\r\nBUSY\r\n"}, {"A/", "\r\nBUSY\r\n"}}},
        DialogueCase{"verboseOutcomes",
                     {{"ATE0\r", "ATE0\r\r\nOK\r\n"}, {"ATDT222\r", "\r\nBUSY\r\n"}, {"ATDP 333\r", "\r\nNO DIALTONE\r\n"},
                      {"ATDT444\r", "\r\nERROR\r\n"}, {"ATDT666\r", "\r\nNO CARRIER\r\n"},
                      {"ATDT999\r", "\r\nNO CARRIER\r\n"}, {"ATDT111\r", "\r\nCONNECT 2400\r\n"}}},
        DialogueCase{"numericOutcomes",
                     {{"ATE0V0\r", "ATE0V0\r0\r"}, {"ATDT222\r", "7\r"}, {"ATDT333\r", "6\r"}, {"ATDT444\r", "4\r"},
                      {"ATDT666\r", "3\r"}, {"ATDT111\r", "10\r"}}},
        DialogueCase{"silentNumber", {{"ATE0\r", "ATE0\r\r\nOK\r\n"}, {"ATDT555\r", ""}, {"", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Dashes and spaces in the number are dropped, so "2-2-2" is reported as 222, and ATDP gives mode
// P. The answer comes at exactly kDialMs: nothing at kDialMs - 1, BUSY one ms later.
TEST_F(Modem, DialIsAnsweredAfterTheDialTimeAndReportedWithItsMode)
{
    say("ATE0\r");
    EXPECT_EQ(say("ATDP 2-2-2\r", kDialMs - 1), "");
    EXPECT_EQ(say({}, 1), "\r\nBUSY\r\n");
    const QList<QJsonObject> dials = events("dial");
    ASSERT_EQ(dials.size(), 1);
    EXPECT_EQ(dials[0]["number"].toString(), "222");
    EXPECT_EQ(dials[0]["mode"].toString(), "P");
    EXPECT_EQ(dials[0]["outcome"].toString(), "busy");
}

TEST_F(Modem, EveryCommandIsReportedWithItsTime)
{
    // Commands arrive at 0, 1000 and 21000 ms, since each say() advances the scheduler after
    // sending; the busy dial at 1000 ms has long been answered when the third command comes.
    say("ATE0\r", 1000);
    say("ATDT222\r", 20000);
    say("ATDT222\r");
    const QList<QJsonObject> commands = events("command");
    ASSERT_EQ(commands.size(), 3);
    EXPECT_EQ(commands[1]["text"].toString(), "ATDT222");
    EXPECT_EQ(commands[1]["ms"].toInt(), 1000);
    EXPECT_EQ(commands[2]["ms"].toInt(), 21000);
}

TEST_F(Modem, ConnectedCallCarriesTheBusBothWays)
{
    // Once online, bytes from the monitor go to the bus of number 111 and its answers come back;
    // the "e" acknowledges the one clocking, leaving none.
    connectCall();
    EXPECT_EQ(say(Request(1, 'n')), kData1);
    EXPECT_EQ(say("e"), "s");
    EXPECT_EQ(site().Remaining(), 0);
}

TEST_F(Modem, KeyPressedWhileDiallingAbandonsTheCall)
{
    say("ATE0\r");
    // The dial is not answered at 0 ms, and any byte before kDialMs abandons it with NO CARRIER.
    EXPECT_EQ(say("ATDT111\r"), "");
    EXPECT_EQ(say("x", kDialMs), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(modem->State(), tHayesModem::tState::Command);
}

TEST_F(Modem, EscapeNeedsSilenceAroundItThenHangsUpOnAth)
{
    connectCall();
    // Too soon after the connection: plain data.
    EXPECT_EQ(say("+++", 1000), "");
    EXPECT_EQ(modem->State(), tHayesModem::tState::Online);
    // Broken by a byte within the guard time after it.
    EXPECT_EQ(say("+++", 500), "");
    // The "x" comes 500 ms after "+++", inside the guard time, so the escape is dropped; the 2000
    // ms that follow serve as the silence before the next try.
    EXPECT_EQ(say("x", 2000), "");
    EXPECT_EQ(modem->State(), tHayesModem::tState::Online);

    // After that silence the escape is taken only once 1000 ms have passed after it: nothing at
    // 999 ms, OK at 1000.
    EXPECT_EQ(say("+++", 999), "");
    EXPECT_EQ(say({}, 1), "\r\nOK\r\n");
    EXPECT_EQ(modem->State(), tHayesModem::tState::Escaped);
    // ATO goes back online, and the 1000 ms after it are silence enough for the next escape; ATH
    // then hangs up with cause "command".
    EXPECT_EQ(say("ATO\r", 1000), "\r\nCONNECT 2400\r\n");
    EXPECT_EQ(say("+++", 1000), "\r\nOK\r\n");
    EXPECT_EQ(say("ATH\r"), "\r\nOK\r\n");
    EXPECT_EQ(modem->State(), tHayesModem::tState::Command);
    const QList<QJsonObject> hangups = events("hangup");
    ASSERT_EQ(hangups.size(), 1);
    EXPECT_EQ(hangups[0]["cause"].toString(), "command");
}

TEST_F(Modem, LettingGoOfTheLineHangsUpAndTheNextCallIsANewConnection)
{
    connectCall();
    EXPECT_EQ(say(Request(1, 'n')), kData1);
    // Releasing the line hangs up at once, with cause "released", so the next "AT" is taken as a
    // command.
    line.Release();
    EXPECT_EQ(modem->State(), tHayesModem::tState::Command);
    EXPECT_EQ(say("AT\r"), "\r\nOK\r\n") << "a command, not data for the bus";
    ASSERT_EQ(say("ATDT111\r", kDialMs), "\r\nCONNECT 2400\r\n");
    // The frame of the old call is not acknowledged by an "e" on this one.
    EXPECT_EQ(say("e"), "s");
    // So the clocking sent on the first call is still there.
    EXPECT_EQ(site().Remaining(), 1);
    const QList<QJsonObject> hangups = events("hangup");
    ASSERT_EQ(hangups.size(), 1);
    EXPECT_EQ(hangups[0]["cause"].toString(), "released");
}

class DroppingSite : public Modem {
protected:
    // Terminal 1 with two clockings, and the drop fault on the second data frame.
    DroppingSite() : Modem({"--terminal", "1:2", "--drop", "2"}) {}
};

TEST_F(DroppingSite, CarrierDropsInTheMiddleOfTheNthDataFrame)
{
    connectCall();
    EXPECT_EQ(say(Request(1, 'n')), kData1);
    EXPECT_EQ(say("e"), "s");
    const QByteArray second = Frame("1T101000002240309080201");
    // Half of the second frame arrives, then the carrier goes and the modem answers NO CARRIER;
    // that clocking was never acknowledged, so it stays.
    EXPECT_EQ(say(Request(1, 'n')), second.left(second.size() / 2) + "\r\nNO CARRIER\r\n");
    EXPECT_EQ(modem->State(), tHayesModem::tState::Command);
    EXPECT_EQ(site().Remaining(), 1);
}

TEST(ModemSetup, RefusesWhatCannotBeDialled)
{
    // Each must be refused by the parser with an error text, for example a connect number without
    // a site, a speed that is not a number, a site on a busy number, an empty number, and a site
    // without any number.
    const std::vector<QStringList> bad{
        {},
        {"--number", "111=connect"},
        {"--number", "111=ring"},
        {"--number", "111=connect:fast", "--site", "111", "--terminal 1:1"},
        {"--number", "111=busy", "--site", "111", "--terminal 1:1"},
        {"--number", "111=tcp:127.0.0.1:0"},
        {"--number", "=busy"},
        {"--site", "111"},
    };
    for (const QStringList& arguments : bad) {
        tModemSetup setup;
        QString error;
        EXPECT_FALSE(ParseModemSetup(arguments, setup, error)) << arguments.join(u' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    tModemSetup setup;
    QString error;
    // Parsing accepts these site arguments, but building the plan refuses them, with an error that
    // names the terminal server.
    ASSERT_TRUE(ParseModemSetup({"--number", "111=connect", "--site", "111", "--terminal 1:1 --tcp 0"}, setup, error));
    tManualScheduler scheduler;
    tDialPlan plan;
    EXPECT_FALSE(BuildDialPlan(setup, scheduler, plan, error));
    EXPECT_TRUE(error.contains("terminal server")) << error.toStdString();
}

// Runs the event loop until done() or a deadline that only keeps a broken
// run from hanging.
bool RunUntil(const std::function<bool()>& done)
{
    // The loop returns done() once more after it ends, so the result is the last check even when
    // the deadline ends it; each wait lasts at most 50 ms.
    const QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

TEST(ModemBridge, CallIsCarriedOnToTheTcpEndpointAndEndsWithIt)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    MemoryLine monitor;
    tDialPlan plan;
    plan["777"] = {tDialOutcome::Connect, 19200, std::make_unique<tBridgePeer>("127.0.0.1", server.serverPort())};
    // Dial time 0, so the call connects as soon as events run; a real event loop is needed because
    // the peer is a TCP socket.
    tHayesModem modem(monitor.line, monitor.scheduler, monitor.report, plan, 0);

    // Both commands go in one write. heard then collects everything the modem sends while RunUntil
    // runs, since only say() clears it.
    monitor.say("ATE0\rATDT777\r");
    ASSERT_TRUE(RunUntil([&] { return monitor.heard.contains("CONNECT"); }));
    EXPECT_EQ(monitor.heard, "ATE0\r\r\nOK\r\n\r\nCONNECT 19200\r\n");
    ASSERT_TRUE(RunUntil([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> device(server.nextPendingConnection());
    ASSERT_TRUE(device);

    // say() clears heard, so only the endpoint's answer is collected next.
    monitor.say("hello");
    ASSERT_TRUE(RunUntil([&] { return device->bytesAvailable() >= 5; }));
    EXPECT_EQ(device->readAll(), "hello");
    device->write("world");
    ASSERT_TRUE(RunUntil([&] { return monitor.heard.size() >= 5; }));
    EXPECT_EQ(monitor.heard, "world");

    // Cleared by hand because the hang-up is awaited without a say().
    monitor.heard.clear();
    // The endpoint closing ends the call, and the modem goes back to command mode with NO CARRIER.
    device->disconnectFromHost();
    ASSERT_TRUE(RunUntil([&] { return modem.State() == tHayesModem::tState::Command; }));
    EXPECT_EQ(monitor.heard, "\r\nNO CARRIER\r\n");
}

// The program on a real pseudo-terminal: a pseudo-terminal has no DTR, so
// the monitor closing the port is what hangs up.
TEST(ModemProgram, ClosingThePortHangsUp)
{
    QTemporaryDir folder;
    QProcess program;
    // The program writes the path of its pseudo-terminal as its first line of output.
    program.start(QStringLiteral(QUORVIN_MODEM_SIM),
                  {"--number", "111=connect", "--site", "111", "--terminal 1:1", "--dial-ms", "0", "--report",
                   folder.filePath("modem.jsonl")});
    ASSERT_TRUE(program.waitForStarted() && program.waitForReadyRead(10000));
    const QByteArray device = program.readLine().trimmed();

    // O_NOCTTY keeps the device from becoming the test's controlling terminal; O_NONBLOCK keeps
    // read() from blocking, so poll() does the waiting.
    const auto open = [&] { return ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK); };
    // Writes the command, then reads in polls of up to 100 ms until until appears or 10 s pass;
    // the caller checks what was heard.
    const auto exchange = [](int fd, const QByteArray& command, const QByteArray& until) {
        EXPECT_EQ(::write(fd, command.constData(), command.size()), command.size());
        QByteArray heard;
        const QDeadlineTimer deadline(10000);
        while (!heard.contains(until) && !deadline.hasExpired()) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 100) > 0) {
                char buffer[256];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0)
                    heard.append(buffer, n);
            }
        }
        return heard;
    };

    int fd = open();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(exchange(fd, "ATE0\r", "OK").contains("OK"));
    // Number 111 gives no speed, and the connection is reported at 9600.
    EXPECT_TRUE(exchange(fd, "ATDT111\r", "CONNECT").contains("CONNECT 9600"));
    ::close(fd);
    fd = open();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(exchange(fd, "AT\r", "OK").contains("OK")) << "back in command mode";
    ::close(fd);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));

    // Read after the program has finished, so its report is complete; it must hold exactly one
    // hang-up, caused by the release.
    tReportLines lines(folder.filePath("modem.jsonl"));
    QStringList causes;
    for (const QJsonObject& event : lines.ReadNew()) {
        if (event["event"].toString() == "hangup")
            causes << event["cause"].toString();
    }
    EXPECT_EQ(causes, QStringList{"released"});
}

} // namespace
