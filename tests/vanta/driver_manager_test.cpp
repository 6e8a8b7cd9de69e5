/*
 * Drives the terminal driver library against a simulator of masters and heads, through the entries
 * bound once in rv(). Before each test the DriverManager fixture routes the log into LoggedLines
 * and creates a manager, and after the test it destroys it. A test describes its masters with
 * master() and Configure, starts the manager, and then collects, sends or queries. The stamp and
 * completed callbacks write into the shared stamps and completions recorders, which the fixture
 * clears. Stamp can be told to refuse each new record once, so that the driver must offer it
 * again.
 */
#include "vanta_fixture.h"

#include "quorvin/driver_manager.h"

#include <QProcess>
#include <QSet>

#include <algorithm>
#include <map>

namespace {

struct Entries {
    // Constructed before the bindings below, because members initialize in declaration order.
    LoadedLibrary library{QUORVIN_PROGRAM_DIR "/RvConvDll.so"};
    RvCreateRotaviaManagerFn create = library.Bind<RvCreateRotaviaManagerFn>("CreateRotaviaManager");
    RvDestroyRotaviaManagerFn destroy = library.Bind<RvDestroyRotaviaManagerFn>("DestroyRotaviaManager");
    RvSetTerminalsFn setTerminals = library.Bind<RvSetTerminalsFn>("SetTerminals");
    RvStartAllFn startAll = library.Bind<RvStartAllFn>("StartAll");
    RvStopAllFn stopAll = library.Bind<RvStopAllFn>("StopAll");
    RvSetLogsFn setLogs = library.Bind<RvSetLogsFn>("SetLogs");
    RvCreateSenderFn createSender = library.Bind<RvCreateSenderFn>("CreateSender");
    RvCloseSenderFn closeSender = library.Bind<RvCloseSenderFn>("CloseSender");
    RvSendFileFn sendFile = library.Bind<RvSendFileFn>("SendFile");
    RvSendBufferFn sendBuffer = library.Bind<RvSendBufferFn>("SendBuffer");
    RvWaitFilesSentFn waitFilesSent = library.Bind<RvWaitFilesSentFn>("WaitFilesSent");
    RvSetStampCallbackFn setStampCallback = library.Bind<RvSetStampCallbackFn>("SetStampCallback");
    RvStartAcquisitionFn startAcquisition = library.Bind<RvStartAcquisitionFn>("StartAcquisition");
    RvStopAcquisitionFn stopAcquisition = library.Bind<RvStopAcquisitionFn>("StopAcquisition");
    RvSendDatetimeFn sendDatetime = library.Bind<RvSendDatetimeFn>("SendDatetime");
    RvGetTerminalStatusFn getTerminalStatus = library.Bind<RvGetTerminalStatusFn>("GetTerminalStatus");
    RvGetFileFn getFile = library.Bind<RvGetFileFn>("GetFile");
    RvFreeAnswerFn freeAnswer = library.Bind<RvFreeAnswerFn>("FreeAnswer");
    RvGetTerminalVersionFn getTerminalVersion = library.Bind<RvGetTerminalVersionFn>("GetTerminalVersion");
    RvExecCommandFn execCommand = library.Bind<RvExecCommandFn>("ExecCommand");
};

Entries& rv()
{
    // Built on the first call and kept until exit, so all tests share one loaded library.
    static Entries entries;
    return entries;
}

// These are global so that the plain function callbacks, which carry no test object, can reach
// them.
Recorder stamps;
Recorder completions;

// The monitor refuses each record the first time it sees it when asked to,
// as an interface library that cannot file for a moment does.
std::mutex refusalLock;
bool refuseFirstOffer = false;
QSet<QByteArray> refusedOnce;

// Returns 0 to refuse a record and 1 to accept it. Only records with flag 0 are refused, and each
// distinct record only on its first offer. An accepted record is logged as number, flag and
// record, so a refused one appears just once, when it is offered again.
uint8_t stamp(int32_t terminalNo, const char* buffer, int32_t count, uint8_t flag)
{
    const QByteArray record(buffer, count);
    {
        std::lock_guard guard(refusalLock);
        if (refuseFirstOffer && flag == 0 && !refusedOnce.contains(record)) {
            refusedOnce.insert(record);
            return 0;
        }
    }
    stamps.Add(std::to_string(terminalNo) + " " + std::to_string(flag) + " " + record.toStdString());
    return 1;
}

// Logs the user value given with the send, then the result, the value and the bytes sent, in that
// order; the tests compare the last field only for a successful send.
void completed(void* userValue, RvSender, uint32_t bytesSent, uint8_t result, uint16_t value)
{
    completions.Add(std::string(static_cast<const char*>(userValue)) + " " + std::to_string(result) + " "
                      + std::to_string(value) + " " + std::to_string(bytesSent));
}

// Masters as the monitor describes them: number, endpoint, login, heads.
QString master(int number, const QString& endpoint, const QString& user, const QString& password,
               const QList<std::pair<int, int>>& heads = {})
{
    const QStringList hostPort = endpoint.split(u':');
    QString text = QStringLiteral("  <terminal quorvin_id=\"%1\" rv_id=\"1\">\r\n"
                                  "    <ip>%2</ip>\r\n    <port>%3</port>\r\n    <use_tvrv>1</use_tvrv>\r\n"
                                  "    <username>%4</username>\r\n    <password>%5</password>\r\n"
                                  "    <type>2</type>\r\n    <descrizione>Hall & door</descrizione>\r\n")
                       .arg(number)
                       .arg(hostPort.value(0), hostPort.value(1), user, password);
    // Each pair is a head's number and its address.
    for (const auto& [headNo, address] : heads)
        text += QStringLiteral("    <head quorvin_id=\"%1\" rv_id=\"%2\">\r\n      <type>1</type>\r\n"
                               "      <descrizione>Head</descrizione>\r\n    </head>\r\n")
                    .arg(headNo)
                    .arg(address);
    return text + QStringLiteral("  </terminal>\r\n");
}

class DriverManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoggedLines().Clear();
        stamps.Clear();
        completions.Clear();
        rv().setLogs(0, RecordLogLine);
        manager = rv().create();
        // A failed assertion here skips the test body.
        ASSERT_NE(manager, 0u);
    }

    void TearDown() override { rv().destroy(manager); }

    void Configure(const QStringList& masters)
    {
        // setTerminals returns 1 when it takes the document.
        ASSERT_EQ(rv().setTerminals(manager, Document(masters).constData()), 1);
    }

    std::vector<std::string> Delivered() const
    {
        std::vector<std::string> lines = stamps.Lines();
        // Sorted because records from different terminals need not arrive in a fixed order.
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    ProgramFolder folder;
    RvManager manager = 0;
};

} // namespace

TEST_F(DriverManager, CollectsEveryRecordOnceThroughRefusalsAndADroppedConnection)
{
    folder.Write("Quorvin.Ini", "[RvConvDll]\r\nPollInterval=10\r\nReconnectDelay=10\r\n");
    // Addresses 1, 2 and 5 get three, two and one records, the master also has a service record,
    // and the connection is dropped as --drop-at sets.
    tSimThread sim(SimSetup({"--master", "m", "--heads", "2,5", "--clockings", "1:3", "--clockings", "2:2",
                             "--clockings", "5:1", "--service", "1", "--drop-at", "3", "--report",
                             folder.Path("report.jsonl")}));
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    Configure({master(60, sim.Endpoint("m", "tcp"), "admin", "admin", {{61, 2}, {62, 5}})});
    {
        std::lock_guard guard(refusalLock);
        // Set before starting, so that the very first record is already refused.
        refuseFirstOffer = true;
    }

    ASSERT_EQ(rv().startAll(manager), 1);
    rv().setStampCallback(manager, stamp);
    ASSERT_EQ(rv().startAcquisition(manager), 1);
    EXPECT_EQ(rv().setTerminals(manager, Document({}).constData()), 0) << "not while collecting";
    const std::shared_ptr<tSimDevice> device = sim.Device("m");
    // Waits until the simulator has no records left to hand out.
    ASSERT_TRUE(stamps.WaitFor([&] { return device->RecordsLeft() == 0; }));
    EXPECT_EQ(rv().stopAcquisition(manager), 1);
    EXPECT_EQ(rv().stopAll(manager), 1);

    // Each record reached the monitor once, under its element's number; the
    // service record only told, not filed.
    EXPECT_EQ(Delivered(), (std::vector<std::string>{
                               "60 0 0100000125030908" "0101", "60 0 0100000225030908" "0201",
                               "60 0 0100000325030908" "0301", "60 1 POWER ON",
                               "61 0 0200000425030908" "0401", "61 0 0200000525030908" "0501",
                               "62 0 0500000625030908" "0601"}));
    EXPECT_EQ(ReadSimReport(folder.Path("report.jsonl"), QStringLiteral("clocking")).size(), 7u);
    const std::vector<std::string> log = LoggedLines().Lines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        // rfind at position 0 tests for a prefix, since the endpoint's port varies from run to
        // run.
        return l.rfind("3 Connection to the master 60 (127.0.0.1:", 0) == 0;
    })) << "the dropped connection is an event of the monitor's log";
    std::lock_guard guard(refusalLock);
    // The switch is global, so it is cleared for the tests that follow.
    refuseFirstOffer = false;
}

TEST_F(DriverManager, StatusOfTheMasterAndItsHeadsAndOfMastersThatDoNotAnswer)
{
    folder.Write("Quorvin.Ini", "[RvConvDll]\r\nAnswerTimeLimit=500\r\n");
    // The ok master has heads at 2 and 5, with 5 set offline and its status muted by
    // --mute-status. The second master refuses connections, and the third accepts only a login
    // other than the one configured for 80.
    tSimThread sim(SimSetup({"--master", "ok", "--heads", "2,5", "--offline", "5", "--mute-status", "1",
                             "--master", "refusing", "--refuse", "--master", "locked", "--login", "boss:secret"}));
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    Configure({master(60, sim.Endpoint("ok", "tcp"), "admin", "admin", {{61, 2}, {62, 5}}),
               master(70, sim.Endpoint("refusing", "tcp"), "admin", "admin"),
               master(80, sim.Endpoint("locked", "tcp"), "boss", "wrong")});

    // One byte more than the status, filled with x, to catch a write past its end.
    char status[RV_STATUS_SIZE + 1];
    std::fill(std::begin(status), std::end(status), 'x');
    ASSERT_EQ(rv().getTerminalStatus(manager, 60, status), 1);
    // STREQ also requires the driver to end the status with a terminator inside the buffer.
    EXPECT_STREQ(status, "11--0---------------------------");
    EXPECT_EQ(status[RV_STATUS_SIZE], 'x') << "nothing written past the status";

    struct Case {
        int32_t number;
        const char* why;
    };
    // The second query of 60 fails although the first one succeeded, and a head number and an
    // unknown number fail too.
    for (const Case& c : {Case{60, "the master fell silent"}, Case{70, "connections are refused"},
                          Case{80, "the login is refused"}, Case{61, "a head has no status of its own"},
                          Case{99, "no such master"}})
        EXPECT_EQ(rv().getTerminalStatus(manager, c.number, status), 0) << c.why;

    const std::vector<std::string> log = LoggedLines().Lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "3 The master 80 (" + sim.Endpoint("locked", "tcp").toStdString()
                                                    + ") refused the user name or the password"),
              log.end());
}

TEST_F(DriverManager, DateAndTimeReachTheMasterAndItsHeads)
{
    tSimThread sim(SimSetup({"--master", "m", "--heads", "3"}));
    ASSERT_TRUE(sim.Started());
    Configure({master(60, sim.Endpoint("m", "tcp"), "admin", "admin", {{61, 3}})});

    // The same local time goes to the master at address 1 and to its head at address 3, and both
    // clocks must read it.
    RvDateTime local{2025, 1, 5, 31, 23, 59, 58, 999};
    EXPECT_EQ(rv().sendDatetime(manager, 60, &local, 10), 1);
    EXPECT_EQ(sim.Device("m")->ClockOf(1), "20250131235958");
    EXPECT_EQ(sim.Device("m")->ClockOf(3), "20250131235958");

    local.month = 13;
    // The month is out of range, and the unchanged clock shows that nothing reached the master.
    EXPECT_EQ(rv().sendDatetime(manager, 60, &local, 10), 0) << "an impossible date is not sent";
    EXPECT_EQ(sim.Device("m")->ClockOf(1), "20250131235958");
}

namespace {

struct FileCase {
    const char* why;
    int32_t terminal;
    const char* localFile; // nullptr: the file does not exist
    const char* target;
    std::string completion; // result, value
};

// Runs EachQueuedFileEndsWithItsResult once for each FileCase below.
class DriverFiles : public DriverManager, public ::testing::WithParamInterface<FileCase> {};

} // namespace

TEST_P(DriverFiles, EachQueuedFileEndsWithItsResult)
{
    // The m master refuses bad.bin with code 44, and a second master refuses connections.
    tSimThread sim(SimSetup({"--master", "m", "--heads", "4", "--refuse-file", "bad.bin:44", "--master", "refusing",
                             "--refuse"}));
    ASSERT_TRUE(sim.Started());
    Configure({master(60, sim.Endpoint("m", "tcp"), "admin", "admin", {{61, 4}}),
               master(70, sim.Endpoint("refusing", "tcp"), "admin", "admin")});
    QByteArray content;
    // These are 10000 bytes of a pattern with a period of 251, which no power-of-two block length
    // is a multiple of, so a block put at the wrong offset changes the bytes.
    for (int i = 0; i < 10000; ++i)
        content += static_cast<char>(i % 251);
    const FileCase& c = GetParam();
    if (c.localFile)
        folder.Write(c.localFile, content);

    ASSERT_EQ(rv().startAll(manager), 1);
    const RvSender sender = rv().createSender(manager, c.terminal, 5, completed);
    ASSERT_NE(sender, 0u);
    // The sender hands this buffer back as the user value of completed, so it must outlive the
    // send; waitFilesSent below keeps it in scope until then.
    char user[] = "file";
    // A missing local file is asked for under a name that was never written to the folder.
    ASSERT_EQ(rv().sendFile(sender, folder.Native(c.localFile ? c.localFile : "none.bin").c_str(), c.target, user), 1);
    rv().waitFilesSent(sender, 30000);
    rv().closeSender(manager, sender);
    EXPECT_EQ(rv().stopAll(manager), 1);

    const std::vector<std::string> done = completions.Lines();
    ASSERT_EQ(done.size(), 1u);
    // The byte count is cut off here, so "file 6 44 N" compares as "file 6 44".
    EXPECT_EQ(done[0].substr(0, done[0].rfind(' ')), "file " + c.completion);
    if (c.completion == "0 0") {
        // Head 61 sits at address 4 and the master at address 1, matching the document.
        const int address = c.terminal == 61 ? 4 : 1;
        EXPECT_EQ(sim.Device("m")->FileOf(address, c.target), content);
        EXPECT_EQ(done[0], "file 0 0 10000");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverFiles,
    ::testing::Values(FileCase{"to the master, in several blocks", 60, "60.ltcom.rea", "ltcom.rea", "0 0"},
                      FileCase{"to a head", 61, "61.prog.bin", "prog.bin", "0 0"},
                      FileCase{"refused by the terminal with its code", 60, "60.bad.bin", "bad.bin", "6 44"},
                      FileCase{"the file to send is missing", 60, nullptr, "x.bin", "3 0"},
                      FileCase{"the master refuses connections", 70, "70.ltcom.rea", "ltcom.rea", "4 0"}));

TEST_F(DriverManager, FilesCommandsAndVersionsComeBackFromTheTerminals)
{
    // Head 2 holds log.txt for getFile to fetch.
    tSimThread sim(SimSetup({"--master", "m", "--heads", "2", "--hold", "2:log.txt:7000"}));
    ASSERT_TRUE(sim.Started());
    Configure({master(60, sim.Endpoint("m", "tcp"), "admin", "admin", {{61, 2}})});

    EXPECT_EQ(rv().getFile(manager, 61, folder.Native("got.txt").c_str(), "log.txt", 10), 1);
    EXPECT_EQ(folder.Read("got.txt"), sim.Device("m")->FileOf(2, "log.txt").value());
    EXPECT_EQ(rv().getFile(manager, 61, folder.Native("none.txt").c_str(), "missing.txt", 10), 0);
    EXPECT_EQ(folder.Read("none.txt"), "<missing>") << "nothing is written for a file the terminal lacks";

    // A buffer sent comes back byte for byte, line ends and all.
    const RvSender sender = rv().createSender(manager, 60, 5, completed);
    char user[] = "buffer";
    // The explicit length keeps the embedded NUL and everything after it, and size() is passed on
    // for the same reason.
    const QByteArray buffer("a\r\nb\0c%~ \n", 11);
    ASSERT_EQ(rv().sendBuffer(sender, buffer.constData(), static_cast<uint32_t>(buffer.size()), "round.bin", user), 1);
    rv().waitFilesSent(sender, 30000);
    rv().closeSender(manager, sender);
    // Fetched back from the master that the buffer was sent to.
    EXPECT_EQ(rv().getFile(manager, 60, folder.Native("round.bin").c_str(), "round.bin", 10), 1);
    EXPECT_EQ(folder.Read("round.bin"), buffer);

    // Each answer is released through freeAnswer once it has been read.
    char* answer = rv().execCommand(manager, 61, "open door", 10);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "done: open door");
    rv().freeAnswer(answer);
    answer = rv().getTerminalVersion(manager, 60, 10);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "VANTA-SIM m terminal 1 1.0");
    rv().freeAnswer(answer);
    EXPECT_EQ(rv().execCommand(manager, 99, "x", 10), nullptr) << "no such terminal";
}

TEST_F(DriverManager, DocumentsTheDriverRefuses)
{
    struct Case {
        const char* why;
        QByteArray document;
        int32_t accepted;
    };
    const QString endpoint = QStringLiteral("127.0.0.1:9");
    // Every master() text carries a bare ampersand in its description, so each accepted document
    // also shows that one is taken.
    const Case cases[] = {
        {"a description with a bare ampersand", Document({master(60, endpoint, "a", "p&w")}), 1},
        {"a dial-up remote among the masters is passed over",
         Document({master(60, endpoint, "a", "b"),
                   "  <terminal quorvin_id=\"40\" rv_id=\"1\">\r\n    <use_tvrv>1</use_tvrv>\r\n  </terminal>\r\n"}),
         1},
        {"not XML", "<terminals><terminal", 0},
        {"another root", "<?xml version=\"1.0\"?><heads/>", 0},
        {"a number twice", Document({master(60, endpoint, "a", "b", {{60, 2}})}), 0},
        {"a head at address 33", Document({master(60, endpoint, "a", "b", {{61, 33}})}), 0},
        {"two heads at one address", Document({master(60, endpoint, "a", "b", {{61, 2}, {62, 2}})}), 0},
        {"a master without a port", Document({master(60, QStringLiteral("127.0.0.1:"), "a", "b")}), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rv().setTerminals(manager, c.document.constData()), c.accepted) << c.why;
    EXPECT_EQ(rv().startAll(rv().create()), 0) << "a manager without terminals does not start";
}

TEST_F(DriverManager, TheSimulatorProgramReportsWhatItReceived)
{
    QProcess program;
    // The simulator runs as its own process; it prints its endpoints and then "ready".
    program.start(QStringLiteral(VANTA_SIM), {"--master", "m", "--clockings", "1:2", "--report", folder.Path("r.jsonl")});
    ASSERT_TRUE(program.waitForStarted());
    QString endpoint;
    // canReadLine first takes lines already buffered before waiting for more, and mid(6) drops the
    // "m tcp " prefix.
    while (program.canReadLine() || program.waitForReadyRead(30000)) {
        const QString line = QString::fromLatin1(program.readLine()).trimmed();
        if (line.startsWith(u"m tcp "))
            endpoint = line.mid(6);
        if (line == u"ready")
            break;
    }
    ASSERT_FALSE(endpoint.isEmpty());
    folder.Write("Quorvin.Ini", "[RvConvDll]\r\nPollInterval=10\r\n");
    Configure({master(60, endpoint, "admin", "admin")});
    ASSERT_EQ(rv().startAll(manager), 1);
    rv().setStampCallback(manager, stamp);
    ASSERT_EQ(rv().startAcquisition(manager), 1);
    // Refusals are off here, so each of the two clockings is stamped on its first offer.
    ASSERT_TRUE(stamps.WaitFor([] { return stamps.lines.size() == 2; }));
    rv().stopAcquisition(manager);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished());

    std::vector<QString> records;
    // Only the clocking entries of the report are read, and their record fields are compared in
    // order.
    for (const QJsonObject& line : ReadSimReport(folder.Path("r.jsonl"), QStringLiteral("clocking")))
        records.push_back(line.value(u"record").toString());
    EXPECT_EQ(records, (std::vector<QString>{"01000001250309080101", "01000002250309080201"}));
}
