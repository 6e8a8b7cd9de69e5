/*
 * Drives the communication library through its C entry points as the monitor does, against a
 * simulated remote on a pseudo-terminal or a remote the test plays by hand. Each test configures
 * the library with an identity document, creates a modem for a port and a remote number, connects,
 * runs transfers and ends with destroyModem. Clockings arrive through the stamp callback into a
 * shared recorder, and the simulator's report and device state confirm what reached the remote.
 * The port name resolves through the options file that UsePort writes.
 */
#include "vanta_fixture.h"

#include "quorvin/communication_library.h"
#include "wire.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <future>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace {

// Members are initialised in declaration order, so the library is loaded before any entry point is
// bound from it.
struct Entries {
    LoadedLibrary library{QUORVIN_PROGRAM_DIR "/RvCommDll.so"};
    RvComCreateFn create = library.Bind<RvComCreateFn>("rvcom_create");
    RvComDestroyFn destroy = library.Bind<RvComDestroyFn>("rvcom_destroy");
    RvComSetConfigFn setConfig = library.Bind<RvComSetConfigFn>("rvcom_setConfig");
    RvComSetLogsFn setLogs = library.Bind<RvComSetLogsFn>("rvcom_setLogs");
    RvComCreateModemFn createModem = library.Bind<RvComCreateModemFn>("rvcom_createModem");
    RvComDestroyModemFn destroyModem = library.Bind<RvComDestroyModemFn>("rvcom_destroyModem");
    RvComConnectFn connect = library.Bind<RvComConnectFn>("rvcom_connect");
    RvComSetHeadFn setHead = library.Bind<RvComSetHeadFn>("rvcom_setHead");
    RvComUnsetHeadFn unsetHead = library.Bind<RvComUnsetHeadFn>("rvcom_unsetHead");
    RvComSendFileFn sendFile = library.Bind<RvComSendFileFn>("rvcom_sendFile");
    RvComGetFileFn getFile = library.Bind<RvComGetFileFn>("rvcom_getFile");
    RvComExecCommandFn execCommand = library.Bind<RvComExecCommandFn>("rvcom_execCommand");
    RvComGetVersionFn getVersion = library.Bind<RvComGetVersionFn>("rvcom_getVersion");
    RvComFreeAnswerFn freeAnswer = library.Bind<RvComFreeAnswerFn>("rvcom_freeAnswer");
    RvComSendDataTimeFn sendDataTime = library.Bind<RvComSendDataTimeFn>("rvcom_sendDataTime");
    RvComDownloadStampsFn downloadStamps = library.Bind<RvComDownloadStampsFn>("rvcom_downloadStamps");
    RvComAbortDownloadFn abortDownload = library.Bind<RvComAbortDownloadFn>("rvcom_abortDownload");
    RvComAbortFn abort = library.Bind<RvComAbortFn>("rvcom_abort");
    RvComAskStatusFn askStatus = library.Bind<RvComAskStatusFn>("rvcom_askStatus");
};

// One library serves the whole run: it is loaded at the first call and kept for every test.
Entries& rc()
{
    static Entries entries;
    return entries;
}

// The stamp callback takes no context argument, so it writes to this recorder, which SetUp clears.
Recorder stamps;

// Records each clocking as the terminal number, a space and count bytes of the record, and returns
// 1 for every record.
uint8_t stamp(int32_t terminalNo, const char* buffer, int32_t count)
{
    stamps.Add(std::to_string(terminalNo) + " " + std::string(buffer, static_cast<std::size_t>(count)));
    return 1;
}

// One remote of the identity document, as the monitor writes it.
QString remote(int number, const char* phone, const QList<std::pair<int, int>>& heads = {})
{
    QString text = QStringLiteral("  <terminal quorvin_id=\"%1\" rv_id=\"1\">\r\n"
                                  "    <phonenumber>%2</phonenumber>\r\n"
                                  "    <serial_setup>9600,8N1</serial_setup>\r\n"
                                  "    <modem_init>ATE0</modem_init>\r\n"
                                  "    <tvrv_timeout>10</tvrv_timeout>\r\n"
                                  "    <idle_retries>3</idle_retries>\r\n"
                                  "    <idle_timeout></idle_timeout>\r\n")
                       .arg(number)
                       .arg(QLatin1String(phone));
    // Each head pair is the monitor's number and then the remote's address: {41, 2} reports head
    // 2's clockings under terminal 41.
    for (const auto& [headNo, address] : heads)
        text += QStringLiteral("    <head quorvin_id=\"%1\" rv_id=\"%2\" />\r\n").arg(headNo).arg(address);
    return text + QStringLiteral("  </terminal>\r\n");
}

class CommunicationLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder and the log lines last for the whole process, so they are cleared before
        // each library is created, and library logs go to RecordLogLine from the start.
        stamps.Clear();
        LoggedLines().Clear();
        rc().setLogs(0, RecordLogLine);
        library = rc().create(RVCOM_CONTRACT);
        ASSERT_NE(library, 0u);
    }
    void TearDown() override { rc().destroy(library); }

    // The remote's pseudo-terminal is the monitor's port COM3.
    void UsePort(const QString& device) { folder.Write("Quorvin.Ini", "[Ports]\r\nCom3=" + device.toUtf8() + "\r\n"); }

    // Sorted, so the comparison does not depend on the order in which records arrive.
    std::vector<std::string> Delivered() const
    {
        std::vector<std::string> lines = stamps.Lines();
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    ProgramFolder folder;
    RvComLibrary library = 0;
};

} // namespace

TEST_F(CommunicationLibrary, ACallDownloadsSendsFetchesAndHangsUp)
{
    // The remote has two heads: two clockings on head 1, one on head 2, one service record, and
    // cfg.bin held on head 2.
    tSimThread sim(SimSetup({"--remote", "r", "--heads", "2", "--clockings", "1:2", "--clockings", "2:1", "--service",
                             "1", "--hold", "2:cfg.bin:5000", "--report", folder.Path("report.jsonl")}));
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    UsePort(sim.Endpoint("r", "pty"));
    ASSERT_EQ(rc().setConfig(library, Document({remote(40, "0123", {{41, 2}})}).constData()), 1);
    folder.Write("60.ltcom.rea", "[Terminal]\r\nBadgeDigits=8\r\n");

    const RvComModem modem = rc().createModem(library, "COM3", 40);
    ASSERT_NE(modem, 0u);
    ASSERT_EQ(rc().connect(modem, 30), RVCOM_OK);
    EXPECT_EQ(rc().downloadStamps(modem, stamp), RVCOM_OK);
    // Head 1's clockings come under the remote's own number 40 and head 2's under 41, as the
    // document maps them.
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"40 01000001250309080101", "40 01000002250309080201",
                                                     "41 02000003250309080301"}))
        << "the service record is the remote's own, not a clocking";
    EXPECT_EQ(sim.Device("r")->RecordsLeft(), 0);

    // Files and the command go to head 41, which is the remote's head 2; after unsetHead,
    // getVersion answers for the remote itself.
    EXPECT_EQ(rc().setHead(modem, 41), RVCOM_OK);
    EXPECT_EQ(rc().sendFile(modem, folder.Native("60.ltcom.rea").c_str(), "ltcom.rea"), RVCOM_OK);
    EXPECT_EQ(sim.Device("r")->FileOf(2, "ltcom.rea"), folder.Read("60.ltcom.rea"));
    EXPECT_EQ(rc().getFile(modem, "cfg.bin", folder.Native("cfg.bin").c_str()), RVCOM_OK);
    EXPECT_EQ(folder.Read("cfg.bin"), sim.Device("r")->FileOf(2, "cfg.bin").value());
    char* answer = nullptr;
    EXPECT_EQ(rc().execCommand(modem, "beep", &answer), RVCOM_OK);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "done: beep");
    rc().freeAnswer(answer);
    rc().unsetHead(modem);
    EXPECT_EQ(rc().getVersion(modem, &answer), RVCOM_OK);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "VANTA-SIM r terminal 1 1.0");
    rc().freeAnswer(answer);

    // ClockOf reads 2024, 2, 29, 6, 5 and 4 from this value; the third field does not appear in
    // it.
    const RvDateTime local{2024, 2, 4, 29, 6, 5, 4, 0};
    EXPECT_EQ(rc().sendDataTime(modem, &local), RVCOM_OK);
    EXPECT_EQ(sim.Device("r")->ClockOf(2), "20240229060504");
    // 32 status characters and the terminating zero.
    char status[33] = {};
    EXPECT_EQ(rc().askStatus(modem, status), RVCOM_OK);
    EXPECT_STREQ(status, "11------------------------------");
    // setHead takes only the numbers of the remote's heads, so 40 is refused.
    EXPECT_EQ(rc().setHead(modem, 40), RVCOM_PARAM) << "the remote is not its own head";
    rc().destroyModem(library, modem);

    std::vector<QString> calls;
    // The report has one call line per call: this one connected and then hung up.
    for (const QJsonObject& line : ReadSimReport(folder.Path("report.jsonl"), QStringLiteral("call")))
        calls.push_back(line.value(u"how").toString());
    EXPECT_EQ(calls, (std::vector<QString>{"connected", "hung up"}));
}

TEST_F(CommunicationLibrary, ACallThatDropsLosesAndDoublesNoClocking)
{
    // The call drops at the third record, so the first download stops after three.
    tSimThread sim(SimSetup({"--remote", "r", "--heads", "7", "--clockings", "1:2", "--clockings", "7:2",
                             "--drop-at", "3"}));
    ASSERT_TRUE(sim.Started());
    UsePort(sim.Endpoint("r", "pty"));
    ASSERT_EQ(rc().setConfig(library, Document({remote(40, "0123", {{47, 7}})}).constData()), 1);

    RvComModem modem = rc().createModem(library, "COM3", 40);
    ASSERT_EQ(rc().connect(modem, 30), RVCOM_OK);
    EXPECT_EQ(rc().downloadStamps(modem, stamp), RVCOM_DISCONNECTED);
    EXPECT_EQ(stamps.Lines().size(), 3u) << "the third was handed over before the call dropped";
    // A null time is refused as a parameter even on a dropped call, before the call's state
    // counts.
    EXPECT_EQ(rc().sendDataTime(modem, nullptr), RVCOM_PARAM);
    const RvDateTime local{2024, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(rc().sendDataTime(modem, &local), RVCOM_DISCONNECTED) << "nothing more on a dropped call";
    rc().destroyModem(library, modem);

    // A new modem and a new call pick up the fourth record; across both calls each clocking is
    // delivered once, and the remote has none left.
    modem = rc().createModem(library, "COM3", 40);
    ASSERT_EQ(rc().connect(modem, 30), RVCOM_OK);
    EXPECT_EQ(rc().downloadStamps(modem, stamp), RVCOM_OK);
    rc().destroyModem(library, modem);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"40 01000001250309080101", "40 01000002250309080201",
                                                     "47 07000003250309080301", "47 07000004250309080401"}));
    EXPECT_EQ(sim.Device("r")->RecordsLeft(), 0);
}

// A caller killed in the middle of a call closes the port without hanging
// up: the remote's modem drops the call, so the next caller is heard.
TEST_F(CommunicationLibrary, ACallerThatVanishesMidCallLeavesTheModemToTheNext)
{
    tSimThread sim(SimSetup({"--remote", "r", "--clockings", "1:2", "--report", folder.Path("report.jsonl")}));
    ASSERT_TRUE(sim.Started());
    const QString device = sim.Endpoint("r", "pty");
    {
        // The test plays a caller on the raw device: it dials, waits for CONNECT, then closes the
        // port without hanging up.
        const int port = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(port, 0);
        ASSERT_EQ(::write(port, "ATDT0123\r", 9), 9);
        QByteArray answer;
        char buffer[64];
        while (!answer.contains("CONNECT")) {
            pollfd p{port, POLLIN, 0};
            // Each wait for the answer is bounded by ten seconds.
            ASSERT_GT(::poll(&p, 1, 10000), 0) << "no answer to the dial";
            const ssize_t n = ::read(port, buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            answer.append(buffer, n);
        }
        ::close(port);
    }
    const auto released = [&] {
        const std::vector<QJsonObject> calls = ReadSimReport(folder.Path("report.jsonl"), QStringLiteral("call"));
        return !calls.empty() && calls.back().value(u"how").toString() == u"released";
    };
    // Waits up to ten seconds for the report to show the call released.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!released() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(released()) << "the modem did not notice the caller leave";
    UsePort(device);
    ASSERT_EQ(rc().setConfig(library, Document({remote(40, "0123")}).constData()), 1);
    const RvComModem modem = rc().createModem(library, "COM3", 40);
    ASSERT_EQ(rc().connect(modem, 10), RVCOM_OK);
    EXPECT_EQ(rc().downloadStamps(modem, stamp), RVCOM_OK);
    rc().destroyModem(library, modem);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"40 01000001250309080101", "40 01000002250309080201"}));

    std::vector<QString> calls;
    for (const QJsonObject& line : ReadSimReport(folder.Path("report.jsonl"), QStringLiteral("call")))
        calls.push_back(line.value(u"how").toString());
    // The vanished call shows as connected and then released, and the library's call as connected
    // and then hung up.
    EXPECT_EQ(calls, (std::vector<QString>{"connected", "released", "connected", "hung up"}));
}

TEST_F(CommunicationLibrary, CallsThatCannotBeMade)
{
    tSimThread sim(SimSetup({"--remote", "busy", "--busy"}));
    ASSERT_TRUE(sim.Started());
    UsePort(sim.Endpoint("busy", "pty"));
    ASSERT_EQ(rc().setConfig(library, Document({remote(40, "0123"), remote(50, "0456")}).constData()), 1);

    const RvComModem modem = rc().createModem(library, "COM3", 40);
    ASSERT_NE(modem, 0u);
    // Transfers need a connected call, so before connect they are refused as illegal.
    EXPECT_EQ(rc().downloadStamps(modem, stamp), RVCOM_ILLEGAL) << "not connected yet";
    EXPECT_EQ(rc().connect(modem, 30), RVCOM_BUSY);
    rc().destroyModem(library, modem);

    // createModem gives 0 for a remote the document does not list, for a COM port the options file
    // does not name, and for LPT1.
    EXPECT_EQ(rc().createModem(library, "COM3", 99), 0u) << "a remote the document does not have";
    EXPECT_EQ(rc().createModem(library, "COM9", 40), 0u) << "no such port";
    EXPECT_EQ(rc().createModem(library, "LPT1", 40), 0u);
    // A serial setup the library cannot read makes it reject the whole document.
    EXPECT_EQ(rc().setConfig(library, Document({"  <terminal quorvin_id=\"40\" rv_id=\"1\">\r\n"
                                                "    <phonenumber>1</phonenumber>\r\n"
                                                "    <serial_setup>9600,9X1</serial_setup>\r\n"
                                                "  </terminal>\r\n"})
                                           .constData()),
              0);
    EXPECT_EQ(rc().create(2), 0u) << "another contract";
    const std::vector<std::string> log = LoggedLines().Lines();
    // The busy answer is logged, in the form RecordLogLine keeps it.
    EXPECT_NE(std::find(log.begin(), log.end(), "3 The modem answered: BUSY"), log.end());
}

namespace {

// The remote's side of a call played by the test on a pseudo-terminal, to
// hold an answer back while the library waits for it.
class HandPlayedRemote {
public:
    // Opens a pseudo-terminal pair: the library gets the slave's path, and the test reads and
    // writes the master, which is set to non-blocking; if openpty fails, the path stays empty.
    HandPlayedRemote()
    {
        char name[128] = {};
        if (openpty(&fMaster, &fSlave, name, nullptr, nullptr) == 0)
            fPath = QString::fromLocal8Bit(name);
        ::fcntl(fMaster, F_SETFL, O_NONBLOCK);
    }
    ~HandPlayedRemote()
    {
        ::close(fMaster);
        ::close(fSlave);
    }

    const QString& Path() const { return fPath; }

    // The next line the library wrote, without its end.
    QByteArray Line()
    {
        // Polls in 100 ms steps for up to 30 seconds and returns an empty line on timeout; partial
        // reads gather in the splitter until a whole line is there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::optional<QByteArray> line = fLines.Next())
                return *line;
            pollfd p{fMaster, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(fMaster, buffer, sizeof buffer);
            if (n > 0)
                fLines.Append(QByteArrayView(buffer, n));
        }
        return {};
    }

    // The next request, answered with verb and fields unless told not to.
    vanta::Frame Request(const QByteArray& verb = "OK", const QList<QByteArray>& fields = {}, bool answer = true)
    {
        QByteArray line;
        std::optional<vanta::Frame> request;
        // Lines that do not decode as a frame are skipped; an empty line means the wait timed out,
        // and an empty Frame is returned.
        while (!request && !(line = Line()).isEmpty())
            request = vanta::DecodeFrame(line);
        if (!request)
            return {};
        if (answer)
            Send(vanta::EncodeFrame({request->seq, request->terminal, verb, fields}));
        return *request;
    }

    void Send(const QByteArray& bytes) { [[maybe_unused]] const ssize_t n = ::write(fMaster, bytes.constData(), bytes.size()); }

private:
    int fMaster = -1;
    int fSlave = -1;
    QString fPath;
    vanta::LineSplitter fLines;
};

} // namespace

TEST_F(CommunicationLibrary, AbortsEndTheCallInProgress)
{
    HandPlayedRemote remoteEnd;
    UsePort(remoteEnd.Path());
    ASSERT_EQ(rc().setConfig(library, Document({remote(40, "555")}).constData()), 1);
    const RvComModem modem = rc().createModem(library, "COM3", 40);
    ASSERT_NE(modem, 0u);

    // The library blocks until the remote answers, so each call runs on its own thread while the
    // test plays the modem: the init string from the document, the dial, CONNECT, then the HELLO
    // frame.
    auto connected = std::async(std::launch::async, [modem] { return rc().connect(modem, 30); });
    EXPECT_EQ(remoteEnd.Line(), "ATE0");
    remoteEnd.Send("\r\nOK\r\n");
    EXPECT_EQ(remoteEnd.Line(), "ATDT555");
    remoteEnd.Send("\r\nCONNECT 9600\r\n");
    EXPECT_EQ(remoteEnd.Request().verb, "HELLO");
    EXPECT_EQ(connected.get(), RVCOM_OK);

    auto download = std::async(std::launch::async, [modem] { return rc().downloadStamps(modem, stamp); });
    // NEXT is left unanswered, so the download is still waiting when abortDownload comes.
    EXPECT_EQ(remoteEnd.Request("NONE", {}, false).verb, "NEXT");
    rc().abortDownload(modem);
    EXPECT_EQ(download.get(), RVCOM_ABORTED);

    auto time = std::async(std::launch::async, [modem] {
        const RvDateTime local{2024, 1, 1, 1, 0, 0, 0, 0};
        return rc().sendDataTime(modem, &local);
    });
    EXPECT_EQ(remoteEnd.Request().verb, "TIME") << "a download abort leaves the call usable";
    EXPECT_EQ(time.get(), RVCOM_OK);

    auto command = std::async(std::launch::async, [modem] {
        char* answer = nullptr;
        return rc().execCommand(modem, "slow", &answer);
    });
    // CMD is left unanswered, so abort ends the command; getVersion after it also returns ABORTED
    // and leaves answer null.
    EXPECT_EQ(remoteEnd.Request("OK", {}, false).verb, "CMD");
    rc().abort(modem);
    EXPECT_EQ(command.get(), RVCOM_ABORTED);
    char* answer = nullptr;
    EXPECT_EQ(rc().getVersion(modem, &answer), RVCOM_ABORTED);
    EXPECT_EQ(answer, nullptr);

    // destroyModem waits for the remote to answer BYE, so it runs on its own thread while the test
    // answers.
    auto ended = std::async(std::launch::async, [this, modem] { rc().destroyModem(library, modem); });
    EXPECT_EQ(remoteEnd.Request().verb, "BYE") << "the remote is told the call ends, abort or not";
    ended.get();
}
