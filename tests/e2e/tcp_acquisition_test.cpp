/*
 * Runs the real program headless against term-sim processes acting as terminal servers on
 * loopback, with a serial line beside them in one test. Each test builds its simulators first,
 * because the address from Device() goes into the line that start writes into the structure file.
 * collect then waits until no simulator has clockings remaining, stops the program with SIGTERM
 * and ends the simulators. expectFiledOnce then compares each simulator's acknowledged list with
 * FiledRecords.
 */
#include "e2e/e2e_support.h"
#include "protocol/sim_process.h"

#include <QJsonArray>

#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString kTermSim = QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim");

// Terminals 1 and 2 with thirty clockings each; badges from firstBadge on,
// so that several simulators never produce the same record.
QStringList Bus(int firstBadge, const QStringList& faults = {})
{
    // Two terminals of thirty clockings give the sixty that expectFiledOnce expects by default;
    // fault options are appended after the base arguments, as in Bus(1, {"--drop", "4"}).
    return QStringList{"--tcp", "0", "--terminal", "1:30", "--terminal", "2:30", "--first-badge",
                       QString::number(firstBadge)}
        + faults;
}

// The real program, headless, acquiring from simulated terminal servers on
// the loopback address into the reference interface library.
class TcpAcquisition : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered("Quorvin.Msg");
        folder.installDelivered("Quor000.so");
    }

    // The caller's ports text must end in CRLF itself, as the Com1 line of the mixed test does;
    // with LogToScreenLevel=1 the refused-server test finds its ConnLost line in standard output.
    void start(const QByteArray& lines, const QByteArray& ports = {})
    {
        folder.write("Quorvin.Net", "0 PC\n  DESCR 'Plant'\n" + lines + "END\n");
        folder.write("Quorvin.Ini", "[Ports]\r\n" + ports
                                        + "[Generals]\r\nResolution=20\r\n[LogOptions]\r\nLogToScreenLevel=1\r\n");
        // An assertion failure here only returns from start; the test still reaches collect, whose
        // state check then fails if the program is not running.
        ASSERT_TRUE(StartHeadless(program, folder, {"/A"}));
    }

    // Runs until every simulator has handed over its clockings, then ends
    // the program as the operator would.
    void collect(const std::vector<SimProcess*>& sims)
    {
        // A missing remaining field reads as -1, so a report not yet written counts as not done.
        const auto allDone = [&] {
            for (SimProcess* sim : sims) {
                if (sim->Report()["remaining"].toInt(-1) != 0)
                    return false;
            }
            return true;
        };
        QDeadlineTimer deadline(120000);
        // waitForFinished(100) serves as a 100 ms sleep that returns early if the program exits,
        // so a crash ends the wait at once rather than after the 120 s deadline.
        while (!allDone() && !deadline.hasExpired() && program.state() == QProcess::Running)
            program.waitForFinished(100);
        // Fails with the program's stderr when it exited early; a run that only timed out passes
        // here and fails later on remaining in expectFiledOnce.
        ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 0);
        screen = QString::fromLocal8Bit(program.readAllStandardOutput());
        // Simulators are ended only once the program has stopped polling them; expectFiledOnce
        // reads their reports afterwards.
        for (SimProcess* sim : sims)
            sim->End();
    }

    // Each clocking the simulator gave up was filed exactly once, under the
    // terminal of that line.
    void expectFiledOnce(const SimProcess& sim, int lineId, int count = 60)
    {
        const QJsonObject report = sim.Report();
        const QJsonArray acknowledged = report["acknowledged"].toArray();
        EXPECT_EQ(report["remaining"].toInt(-1), 0);
        EXPECT_EQ(acknowledged.size(), count);
        const std::map<QString, QStringList> records = FiledRecords(folder);
        for (const QJsonValue& value : acknowledged) {
            const QJsonObject a = value.toObject();
            const auto it = records.find(a["record"].toString());
            ASSERT_NE(it, records.end()) << a["record"].toString().toStdString();
            EXPECT_EQ(it->second, QStringList{QString::number(10 * lineId + a["terminal"].toInt())})
                << it->first.toStdString();
        }
    }

    TempProgramFolder folder;
    QProcess program;
    QString screen;
};

TEST_F(TcpAcquisition, TerminalServerHandsOverEveryClockingOnce)
{
    SimProcess sim(kTermSim, Bus(1), folder.file("report.json"));
    ASSERT_FALSE(sim.Device().isEmpty()) << sim.Errors().toStdString();
    start(TServerLine(2, sim.Device()));
    collect({&sim});
    expectFiledOnce(sim, 2);
    EXPECT_EQ(FiledRecords(folder).size(), 60u);
    EXPECT_EQ(sim.Report()["connections"].toInt(), 1) << "nothing went wrong, so one connection served";
}

TEST_F(TcpAcquisition, RefusedServerIsRetriedUntilItAcceptsAndNothingIsLost)
{
    SimProcess sim(kTermSim, Bus(1, {"--refuse-ms", "5000"}), folder.file("report.json"));
    ASSERT_FALSE(sim.Device().isEmpty()) << sim.Errors().toStdString();
    start(TServerLine(2, sim.Device()));
    collect({&sim});
    expectFiledOnce(sim, 2);
    const QString lost = CatalogueText(folder, "ConnLost");
    ASSERT_FALSE(lost.isEmpty());
    EXPECT_TRUE(screen.contains(lost + QStringLiteral(" 127.0.0.1"))) << screen.toStdString();
}

TEST_F(TcpAcquisition, ConnectionBrokenInsideADataFrameLeavesTheClockingForTheNextConnection)
{
    SimProcess sim(kTermSim, Bus(1, {"--drop", "4"}), folder.file("report.json"));
    ASSERT_FALSE(sim.Device().isEmpty()) << sim.Errors().toStdString();
    start(TServerLine(2, sim.Device()));
    collect({&sim});
    const QJsonObject report = sim.Report();
    // At least one connection was dropped and the program reconnected, yet the checks below still
    // require no clocking lost or doubled.
    EXPECT_GT(report["drops"].toInt(), 0);
    EXPECT_GT(report["connections"].toInt(), 1);
    expectFiledOnce(sim, 2);
    EXPECT_EQ(FiledRecords(folder).size(), 60u);
}

// A server that streams endless frames and noise, answers with bad check
// characters and late: the program neither hangs nor misfiles.
TEST_F(TcpAcquisition, HostileServerNeitherHangsTheProgramNorMisfiles)
{
    SimProcess sim(kTermSim,
                   Bus(1, {"--flood", "4", "--garbage", "3", "--bad-check", "5", "--late", "7", "--late-ms", "700"}),
                   folder.file("report.json"));
    ASSERT_FALSE(sim.Device().isEmpty()) << sim.Errors().toStdString();
    start(TServerLine(2, sim.Device()));
    collect({&sim});
    EXPECT_GT(sim.Report()["faultsInjected"].toInt(), 0);
    expectFiledOnce(sim, 2);
    EXPECT_EQ(FiledRecords(folder).size(), 60u);
}

TEST_F(TcpAcquisition, SerialLineAndTwoTerminalServersArePolledTogether)
{
    // Without --tcp this simulator serves a serial device, given to Com1 in the ini; its elements
    // are 11 and 12, those of the two servers 21, 22 and 31, 32.
    SimProcess serial(kTermSim, {"--terminal", "1:30", "--terminal", "2:30", "--first-badge", "1"},
                      folder.file("serial.json"));
    SimProcess first(kTermSim, Bus(101), folder.file("first.json"));
    SimProcess second(kTermSim, Bus(201, {"--drop", "7"}), folder.file("second.json"));
    for (SimProcess* sim : {&serial, &first, &second})
        ASSERT_FALSE(sim->Device().isEmpty()) << sim->Errors().toStdString();
    start(ComLine(1) + TServerLine(2, first.Device()) + TServerLine(3, second.Device()),
          "Com1=" + serial.Device().toLocal8Bit() + "\r\n");
    collect({&serial, &first, &second});
    expectFiledOnce(serial, 1);
    expectFiledOnce(first, 2);
    expectFiledOnce(second, 3);
    EXPECT_EQ(FiledRecords(folder).size(), 180u);
}

} // namespace
