/*
 * Starts the real program headless on one serial line with three generic terminals, the third
 * disabled, and asks through TimeSection for the PC's time at start and a daylight-saving change
 * forty days ahead. The simulator records each time and change frame by terminal. The test waits
 * until both enabled terminals have both, lets the program run one second more and stops it with
 * SIGTERM. It then checks the final report for exactly one frame of each kind per enabled
 * terminal.
 */
#include "e2e_support.h"
#include "protocol/sim_process.h"

#include "support/temp_program_folder.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <csignal>
#include <gtest/gtest.h>

namespace {

// Two enabled terminals and a disabled one on one serial line.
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
    11 GENERIC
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
      COMPRESSED FALSE
      IDMODE 0
      IDLENGTH 0
      IDVALUE ''
    END
    13 GENERIC
      DESCR 'Store'
      ENABLED FALSE
      ADDRESS 3
      TYPE 0
      PROGRAMMABLE FALSE
      COMPRESSED FALSE
      IDMODE 0
      IDLENGTH 0
      IDVALUE ''
    END
  END
END
)";

// Collects the distinct terminal numbers of the frames; a repeat collapses into the set, which is
// why the checks below also compare the array sizes.
QSet<int> terminalsIn(const QJsonArray& frames)
{
    QSet<int> terminals;
    for (const QJsonValue& frame : frames)
        terminals << frame.toObject()["terminal"].toInt();
    return terminals;
}

// The real program sends the PC's time at start and the coming
// daylight-saving change to every enabled terminal, at its next turn.
TEST(TimeDispatch, StartSendsThePcTimeAndTheComingChangeToEveryEnabledTerminal)
{
    TempProgramFolder folder;
    folder.installDelivered("Quorvin.Msg");
    folder.installDelivered("Quor000.so");
    folder.write("Quorvin.Net", kStructure);
    // Terminal 3 is simulated too although disabled in the structure, so a frame sent to it would
    // reach the report.
    SimProcess sim(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"),
                   {"--terminal", "1:1", "--terminal", "2:1", "--terminal", "3:1"}, folder.file("report.json"));
    ASSERT_FALSE(sim.Device().isEmpty()) << sim.Errors().toStdString();

    // The ini takes the day as dd/MM/yyyy while the simulator reports it as yyyy-MM-dd, and the
    // last check formats this same date that way.
    const QDate changeDay = QDate::currentDate().addDays(40);
    folder.write("Quorvin.Ini", "[Ports]\r\nCom1=" + sim.Device().toLocal8Bit()
                                    + "\r\n[Generals]\r\nResolution=20\r\n[TimeSection]\r\nSendAtStart=1\r\nModality=0\r\n"
                                      "LegalDay=" + changeDay.toString("dd/MM/yyyy").toLatin1()
                                    + "\r\nLegalTime=02:00:00\r\nLegalNewTime=03:00:00\r\n");

    QProcess program;
    // Taken just before the start, as the reference for the 120 s tolerance on the time each
    // terminal received.
    const QDateTime started = QDateTime::currentDateTime();
    ASSERT_TRUE(StartHeadless(program, folder, {"/A"}));

    QDeadlineTimer deadline(60000);
    auto done = [&] {
        const QJsonObject report = sim.Report();
        return terminalsIn(report["times"].toArray()).size() >= 2 && terminalsIn(report["legal"].toArray()).size() >= 2;
    };
    while (!done() && !deadline.hasExpired() && program.state() == QProcess::Running)
        program.waitForFinished(100);
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    // A few more turns, so that a frame sent twice or to the disabled terminal would show.
    program.waitForFinished(1000);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    sim.End();

    const QJsonObject report = sim.Report();
    const QJsonArray times = report["times"].toArray();
    const QJsonArray legal = report["legal"].toArray();
    // Exactly two: a frame sent twice, or one sent to terminal 3, raises the count.
    EXPECT_EQ(times.size(), 2) << QJsonDocument(report).toJson().toStdString();
    EXPECT_EQ(terminalsIn(times), (QSet<int>{1, 2}));
    for (const QJsonValue& frame : times) {
        const QDateTime sent = QDateTime::fromString(frame.toObject()["value"].toString(), "yyyy-MM-dd HH:mm:ss");
        ASSERT_TRUE(sent.isValid()) << frame.toObject()["value"].toString().toStdString();
        EXPECT_LE(std::abs(started.secsTo(sent)), 120) << "the frame carries the PC's time";
    }
    EXPECT_EQ(legal.size(), 2);
    EXPECT_EQ(terminalsIn(legal), (QSet<int>{1, 2}));
    for (const QJsonValue& frame : legal)
        EXPECT_EQ(frame.toObject()["value"].toString(), changeDay.toString("yyyy-MM-dd") + " 02:00 -> 03:00");
}

} // namespace
