/*
 * Runs the real program headless against a simulated terminal bus and checks that every clocking
 * the simulator reports as acknowledged is filed exactly once, under the element that sent it.
 * SetUp installs the message catalogue, the interface library and the net structure. start() then
 * writes the options file with Com1 set to the simulator's device and launches the program, so it
 * needs a SimProcess that has already opened its device. One test lets an unattended pass end by
 * itself and checks the summary and flag files. The other injects bus faults, waits until nothing
 * remains, and stops the program with SIGTERM.
 */
#include "e2e/e2e_support.h"
#include "protocol/sim_process.h"

#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <gtest/gtest.h>
#include <map>

namespace {

// One serial line with terminal 1, terminal 2 sending compressed payloads and
// concentrator 3 with sub-terminals 1 and 2: element numbers 11, 12, 13, 131
// and 132, forty clockings each.
const char* const kStructure = R"(0 PC
  DESCR 'Plant'
  1 COM
    DESCR 'Bus'
    LINE 0
    SPEED 9600
    PARITY N
    BITS 8
    STOPBITS 1
    PAUSETIME 5
    DATATIME 300
    EOTTIME 150
    INTERVAL 100
    11 RM5100
      DESCR 'Gate'
      ADDRESS 1
      TYPE 0
      PROGRAMMABLE FALSE
      COMPRESSED FALSE
      IDMODE 0
      IDLENGTH 0
      IDVALUE ''
    END
    12 GENERIC
      DESCR 'Canteen'
      ADDRESS 2
      TYPE 0
      PROGRAMMABLE FALSE
      COMPRESSED TRUE
      IDMODE 0
      IDLENGTH 0
      IDVALUE ''
    END
    13 TALON
      DESCR 'Hall'
      ADDRESS 3
      TYPE 0
      PROGRAMMABLE FALSE
      COMPRESSED FALSE
      IDMODE 0
      IDLENGTH 0
      IDVALUE ''
      131 MIRAL
        DESCR 'Hall east'
        ADDRESS 1
        TYPE 0
        PROGRAMMABLE FALSE
        COMPRESSED FALSE
        IDMODE 0
        IDLENGTH 0
        IDVALUE ''
      END
      132 RP7200
        DESCR 'Hall west'
        ADDRESS 2
        TYPE 0
        PROGRAMMABLE FALSE
        COMPRESSED FALSE
        IDMODE 0
        IDLENGTH 0
        IDVALUE ''
      END
    END
  END
END
)";

// These match kStructure: plain terminal 1, terminal 2 marked compressed, and terminal 3 with
// sub-terminals 1 and 2, each with 40 clockings. Five sources of 40 give the 200 acknowledgements
// expectEveryClockingFiledOnce requires.
const QStringList kBus{"--terminal", "1:40", "--terminal", "2:40:c", "--terminal", "3:40/1:40/2:40"};

int32_t ElementOf(const QJsonObject& acknowledged)
{
    const int terminal = acknowledged["terminal"].toInt();
    const int sub = acknowledged["sub"].toInt();
    // A negative sub means the clocking came straight from a terminal, so terminal 2 maps to
    // element 12. Sub-terminal 1 of terminal 3 maps to 10 * (10 + 3) + 1 = 131, the numbering
    // kStructure uses.
    return sub < 0 ? 10 + terminal : 10 * (10 + terminal) + sub;
}

// The real program, headless, acquiring from a simulated bus into the
// reference interface library.
class SerialAcquisition : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered("Quorvin.Msg");
        folder.installDelivered("Quor000.so");
        folder.write("Quorvin.Net", kStructure);
    }

    void start(SimProcess& sim, const QStringList& arguments)
    {
        ASSERT_FALSE(sim.Device().isEmpty()) << sim.Errors().toStdString();
        // The options file is written here, not in SetUp, because Com1 must name the device this
        // simulator opened.
        folder.write("Quorvin.Ini", "[Ports]\r\nCom1=" + sim.Device().toLocal8Bit()
                                        + "\r\n[Generals]\r\nResolution=20\r\n[LogOptions]\r\nLogToScreenLevel=1\r\n");
        ASSERT_TRUE(StartHeadless(program, folder, arguments));
    }

    void expectEveryClockingFiledOnce(const QJsonObject& report) const
    {
        const QJsonArray acknowledged = report["acknowledged"].toArray();
        // The default of -1 makes a missing "remaining" field fail the check instead of reading as
        // zero.
        EXPECT_EQ(report["remaining"].toInt(-1), 0);
        EXPECT_EQ(acknowledged.size(), 200);
        const std::map<QString, QStringList> records = FiledRecords(folder);
        // Equal sizes, with each acknowledged record found below, mean nothing was filed beyond
        // what was acknowledged. A one-entry element list means the record was filed once.
        EXPECT_EQ(records.size(), size_t(acknowledged.size()));
        for (const QJsonValue& value : acknowledged) {
            const QJsonObject a = value.toObject();
            const auto it = records.find(a["record"].toString());
            ASSERT_NE(it, records.end()) << a["record"].toString().toStdString();
            EXPECT_EQ(it->second, QStringList{QString::number(ElementOf(a))}) << it->first.toStdString();
        }
    }

    TempProgramFolder folder;
    QProcess program;
};

} // namespace

TEST_F(SerialAcquisition, OneUnattendedPassFilesEveryClockingOnceAndLeavesItsResult)
{
    // The concentrator has no status to give ("z"): its sub-terminals are
    // polled all the same.
    SimProcess sim(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"), kBus + QStringList{"--status-z", "-1"},
                   folder.file("report.json"));
    folder.write("flag.txt", "run");
    // The test later expects the file named by /C to hold the summary and the one named by /D to
    // be removed.
    start(sim, {"/A", "/Q", "/S3", "/Csum.txt", "/Dflag.txt"});
    ASSERT_TRUE(program.waitForFinished(120000)) << "the program must end by itself";
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    sim.End();
    expectEveryClockingFiledOnce(sim.Report());
    EXPECT_GT(sim.Report()["faultsInjected"].toInt(), 0) << "the concentrator was asked for its status";

    // The pass ends on its idle terminals, which counts as a failed pass:
    // the summary is written and the flag removed.
    EXPECT_FALSE(QFile::exists(folder.file("flag.txt")));
    const QString summary = QString::fromLocal8Bit(folder.read("sum.txt"));
    for (const char* number : {"11", "12", "13", "131", "132"}) {
        // Each element's summary row starts with its number and ends with two counts of 40.
        const QRegularExpression line(QStringLiteral("(^|\\n)%1 +\\S.* +40 +40\\r?\\n").arg(QLatin1String(number)));
        EXPECT_TRUE(line.match(summary).hasMatch()) << number << "\n" << summary.toStdString();
    }
}

TEST_F(SerialAcquisition, FaultsOnTheBusLoseAndDuplicateNothing)
{
    SimProcess sim(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"),
                   kBus + QStringList{"--bad-check", "7", "--no-reply", "23", "--no-reply-burst", "3", "--garbage", "5",
                                      "--late", "17", "--late-ms", "450"},
                   folder.file("report.json"));
    start(sim, {"/A"});
    QDeadlineTimer deadline(240000);
    // Polls in 100 ms steps until the simulator has nothing left, the deadline passes or the
    // program exits. The assert after the loop reports an early exit together with its standard
    // error.
    while (sim.Report()["remaining"].toInt(-1) != 0 && !deadline.hasExpired()
           && program.state() == QProcess::Running)
        program.waitForFinished(100);
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    sim.End();
    const QJsonObject report = sim.Report();
    EXPECT_GT(report["faultsInjected"].toInt(), 0);
    expectEveryClockingFiledOnce(report);
    EXPECT_GT(report["repeats"].toInt(), 0) << "bad check characters were asked again";
    // A silent burst uses up a terminal's three attempts: it goes into
    // error, and its clockings still all arrive afterwards.
    const QString timeout = CatalogueText(folder, "Timeout");
    ASSERT_FALSE(timeout.isEmpty());
    QStringList errors;
    for (const QByteArray& line : program.readAllStandardOutput().split('\n'))
        errors << QString::fromLocal8Bit(line).trimmed();
    bool failed = false;
    // A terminal counts as failed when the same timeout line appears three times in a row, one per
    // attempt. The bound i + 2 < size keeps errors[i + 2] in range.
    for (qsizetype i = 0; i + 2 < errors.size(); ++i) {
        const QString& first = errors[i];
        failed = failed
            || (first.endsWith(timeout) && errors[i + 1] == first && errors[i + 2] == first);
    }
    EXPECT_TRUE(failed) << errors.join(u'\n').toStdString();
}
