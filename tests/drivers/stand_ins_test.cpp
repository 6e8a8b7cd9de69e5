/*
 * Runs driver commands against a simulated master on its own thread, with the project's RvConvDll
 * loaded from a temporary home. SetUp copies the library and an ini with connect and answer time
 * limits into the test folder, then points QUORVIN_HOME at it. It then starts the simulator and
 * writes the simulator's real endpoint and login into master before loading the libraries. Each
 * command reports through a completion callback. The simulator's JSONL report shows what reached
 * which terminal.
 */
#include "driver_fixture.h"

#include "config/files.h"
#include "sim_report.h"
#include "vanta_sim.h"

#include <QFileInfo>

using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

// The monitor's side of the family with the project's own driver manager,
// against a simulated master 60 ("hall", heads at addresses 5 and 7) on the
// loopback address; the operator's commands while acquisition is stopped.
class StandIns : public DriverTest {
protected:
    void SetUp() override
    {
        QFile::copy(QStringLiteral(QUORVIN_PROGRAM_DIR "/RvConvDll.so"), folder.file(QStringLiteral("RvConvDll.so")));
        folder.write(QStringLiteral("Quorvin.Ini"), "[RvConvDll]\r\nConnectTimeLimit=2000\r\nAnswerTimeLimit=2000\r\n");
        qputenv("QUORVIN_HOME", folder.path().toLocal8Bit());
        tSimSetup setup;
        QString error;
        // Port 0 leaves the choice of port to the simulator, and the endpoint is read back below.
        // Head 7 holds log.txt of 5000 bytes, which the size check after a fetch matches. The
        // login matches the credentials given to master.
        ASSERT_TRUE(ParseSimSetup({"--report", folder.file(QStringLiteral("sim.jsonl")), "--master", "hall", "--port",
                                   "0", "--login", "admin:secret", "--heads", "5,7", "--hold",
                                   "7:log.txt:5000"},
                                  setup, error))
            << error.toStdString();
        sim = std::make_unique<tSimThread>(std::move(setup));
        ASSERT_TRUE(sim->Started()) << sim->Error().toStdString();
        const QString endpoint = sim->Endpoint(QStringLiteral("hall"), QStringLiteral("tcp"));
        // The endpoint has the form host:port. The part before the first colon is the address and
        // the rest is the port.
        master->fIp = endpoint.section(u':', 0, 0);
        master->fPort = endpoint.section(u':', 1).toInt();
        master->fUserName = QStringLiteral("admin");
        master->fPassword = QStringLiteral("secret");
        ASSERT_TRUE(LoadVantaLibraries());
        ASSERT_TRUE(DriverManagerLoaded());
    }

    void TearDown() override
    {
        UnloadVantaLibraries();
        sim.reset();
        qunsetenv("QUORVIN_HOME");
    }

    // The result stays empty when the callback has not run by the time Settle returns, so a test
    // can tell no answer from a failure.
    std::optional<bool> Run(const std::function<void(tDriverDone)>& command)
    {
        std::optional<bool> result;
        command([&result](bool ok) { result = ok; });
        Settle();
        return result;
    }

    std::vector<QJsonObject> Report(const char* event) const
    {
        return ReadSimReport(folder.file(QStringLiteral("sim.jsonl")), QString::fromLatin1(event));
    }

    std::unique_ptr<tSimThread> sim;
};

TEST_F(StandIns, ACommandAndAVersionRequestReturnTheTerminalsAnswers)
{
    // Head 62 sits at address 7, as the report's terminal field confirms.
    EXPECT_EQ(Run([&](tDriverDone done) { master->DriverSendCommand(QStringLiteral("open door"), 62, done); }), true);
    EXPECT_EQ(Run([&](tDriverDone done) { master->DriverRequestVersion(60, done); }), true);

    EXPECT_THAT(op->messages,
                ElementsAre(Msg("RvCommandReceived") + ": " + Msg("RvCommandResult") + " done: open door",
                            Msg("RvVersionReceived") + ": " + Msg("RvVersionResult") + " VANTA-SIM hall terminal 1 1.0"));
    const std::vector<QJsonObject> commands = Report("command");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]["terminal"].toInt(), 7);
}

TEST_F(StandIns, AFileGoesToAHeadAndAnotherComesBack)
{
    folder.write(QStringLiteral("prog.bin"), QByteArray(10000, 'p'));
    const QString file = folder.file(QStringLiteral("prog.bin"));
    EXPECT_EQ(Run([&](tDriverDone done) { master->DriverSendFile(file, QStringLiteral("prog.bin"), done, 61); }), true);
    const std::vector<QJsonObject> files = Report("file");
    ASSERT_EQ(files.size(), 1u);
    // Head 61 is the one at address 5.
    EXPECT_EQ(files[0]["terminal"].toInt(), 5);
    EXPECT_EQ(files[0]["size"].toInt(), 10000);
    EXPECT_TRUE(QFileInfo::exists(file)) << "a file the operator sends stays where it was";

    const QString local = VantaFileName();
    EXPECT_EQ(Run([&](tDriverDone done) { master->DriverReceiveFile(QStringLiteral("log.txt"), local, done, 62); }),
              true);
    EXPECT_EQ(QFileInfo(local).size(), 5000);
    // A name the head does not hold fails the fetch and logs RvGetFileKO against head 62.
    EXPECT_EQ(Run([&](tDriverDone done) { master->DriverReceiveFile(QStringLiteral("none.txt"), local, done, 62); }),
              false);
    EXPECT_THAT(Events(), Contains(Event(62, Msg("RvGetFileKO"))));
}

} // namespace
