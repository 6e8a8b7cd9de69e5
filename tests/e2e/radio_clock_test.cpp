#include "e2e_support.h"
#include "protocol/sim_process.h"

#include "config/profile_file.h"
#include "support/temp_program_folder.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <gtest/gtest.h>

namespace {

// One terminal on a serial line on COM2; the radio clock is on COM1.
const char* const kStructure = R"(0 PC
  DESCR 'Plant'
  1 COM
    DESCR 'Bus'
    LINE 1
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
  END
END
)";

// The program's clock starts two seconds before the daily reading and moves
// one second every 20 ms, so that the reading and its retries play out in
// seconds; the machine's clock is never touched.
const QByteArray kStart = "2026-06-15 21:59:58";

// The environment of the program started while it lives.
class TestClockEnvironment {
public:
    TestClockEnvironment()
    {
        qputenv("QUORVIN_TEST_CLOCK", kStart);
        qputenv("QUORVIN_TEST_SECOND_MS", "20");
    }
    ~TestClockEnvironment()
    {
        qunsetenv("QUORVIN_TEST_CLOCK");
        qunsetenv("QUORVIN_TEST_SECOND_MS");
    }
};

class RadioClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered("Quorvin.Msg");
        folder.installDelivered("Quor000.so");
    }

    // Runs the program until done() holds, gathering what it says on standard
    // error, then ends it.
    void run(const QStringList& arguments, const std::function<bool()>& done)
    {
        QProcess program;
        {
            TestClockEnvironment environment;
            ASSERT_TRUE(StartHeadless(program, folder, arguments));
        }
        QDeadlineTimer deadline(120000);
        while (!done() && !deadline.hasExpired() && program.state() == QProcess::Running) {
            program.waitForFinished(100);
            errors += QString::fromLocal8Bit(program.readAllStandardError());
        }
        ASSERT_EQ(program.state(), QProcess::Running) << errors.toStdString();
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(20000));
        errors += QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
    }

    QString synchronizer(const char* key) const
    {
        return ProfileDocument::Parse(folder.read("Quorvin.Ini"))
            .Value(QStringLiteral("Synchronizer"), QString::fromLatin1(key))
            .value_or(QString());
    }

    // The moments of the circular log's events whose text starts with that of key.
    QList<QDateTime> logged(const char* key) const
    {
        static const QRegularExpression slot(QStringLiteral(R"(^\d+\s+(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d) \d+\s+(.*)$)"));
        const QString text = CatalogueText(folder, key);
        const QByteArray log = folder.read("Quorvin.Log");
        QList<QDateTime> moments;
        for (qsizetype at = 78; at + 78 <= log.size(); at += 78) {
            const QRegularExpressionMatch m = slot.match(QString::fromUtf8(log.mid(at, 76)));
            if (m.hasMatch() && m.captured(2).startsWith(text))
                moments << QDateTime::fromString(m.captured(1), QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        }
        std::sort(moments.begin(), moments.end());
        return moments;
    }

    TempProgramFolder folder;
    QString errors;
};

// The standard telegram's date and time as the options file writes them.
QString TelegramMoment(const QString& telegram)
{
    return QStringLiteral("%1/%2/20%3 %4:%5:%6")
        .arg(telegram.mid(3, 2), telegram.mid(6, 2), telegram.mid(9, 2), telegram.mid(18, 2), telegram.mid(21, 2),
             telegram.mid(24, 2));
}

// At the set minute the clock is read, the PC's clock (the test clock) is set
// to the telegram's time, the outcome is kept in the options file, and the
// terminals are sent the time.
TEST_F(RadioClock, AReadingAtTheSetMinuteSetsThePcClockAndTheTerminalsFollow)
{
    SimProcess radio(QStringLiteral(QUORVIN_PROGRAM_DIR "/radio-sim"),
                     {"--format", "standard", "--time", QString::fromLatin1(kStart)}, folder.file("radio.jsonl"));
    ASSERT_FALSE(radio.Device().isEmpty()) << radio.Errors().toStdString();
    SimProcess bus(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"), {"--terminal", "1:0"}, folder.file("bus.jsonl"));
    ASSERT_FALSE(bus.Device().isEmpty()) << bus.Errors().toStdString();
    folder.write("Quorvin.Net", kStructure);
    folder.write("Quorvin.Ini", "[Ports]\r\nCom1=" + radio.Device().toLocal8Bit() + "\r\nCom2="
                                    + bus.Device().toLocal8Bit()
                                    + "\r\n[Generals]\r\nClock=1\r\n[TimeSection]\r\nModality=0\r\nSendAtStart=0\r\n"
                                      "[Synchronizer]\r\nUseSynchro=1\r\nOrolo3000=0\r\nUpdatePc=1\r\n"
                                      "SendToterminals=1\r\nTime=22:00:00\r\nPort=1\r\nSpeed=6\r\n");

    tReportLines radioReport(folder.file("radio.jsonl"));
    QList<QJsonObject> polls;
    run({"/A"}, [&] {
        polls += radioReport.ReadNew();
        return !synchronizer("LastReceived").isEmpty() && !bus.Report()["times"].toArray().isEmpty();
    });
    radio.End();
    bus.End();
    polls += radioReport.ReadNew();

    ASSERT_EQ(polls.size(), 1);
    EXPECT_EQ(polls[0]["fault"].toString(), QStringLiteral("none"));
    const QString received = TelegramMoment(polls[0]["telegram"].toString());
    EXPECT_EQ(synchronizer("LastReceived"), received);
    EXPECT_EQ(synchronizer("Result"), CatalogueText(folder, "SyncOk").replace(QStringLiteral("%s"), received));

    // SetPcDate, then SetPcTime: the last setting is the telegram's moment.
    static const QRegularExpression setting(QStringLiteral(R"(test clock set to (\S+ \d\d:\d\d:\d\d)\.000)"));
    QStringList settings;
    for (const QRegularExpressionMatch& m : setting.globalMatch(errors))
        settings << m.captured(1);
    ASSERT_EQ(settings.size(), 2) << errors.toStdString();
    EXPECT_EQ(QDateTime::fromString(settings.last(), QStringLiteral("yyyy-MM-dd hh:mm:ss")),
              QDateTime::fromString(received, QStringLiteral("dd/MM/yyyy hh:mm:ss")));

    // The terminal's clock follows the PC's, set from the radio clock moments before.
    const QJsonArray times = bus.Report()["times"].toArray();
    ASSERT_EQ(times.size(), 1);
    const QDateTime sent = QDateTime::fromString(times[0].toObject()["value"].toString(), "yyyy-MM-dd HH:mm:ss");
    const QDateTime set = QDateTime::fromString(received, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    EXPECT_GE(set.secsTo(sent), 0);
    EXPECT_LE(set.secsTo(sent), 600);
}

// A clock that never answers is polled "Retry" times, "Interval" minutes
// after each time-out by the program's clock, and not again that day.
TEST_F(RadioClock, ASilentClockIsPolledRetryTimesAndThenLeftForTheDay)
{
    SimProcess radio(QStringLiteral(QUORVIN_PROGRAM_DIR "/radio-sim"),
                     {"--format", "orolo3000", "--time", QString::fromLatin1(kStart), "--fault", "silence:100"},
                     folder.file("radio.jsonl"));
    ASSERT_FALSE(radio.Device().isEmpty()) << radio.Errors().toStdString();
    folder.write("Quorvin.Ini", "[Ports]\r\nCom1=" + radio.Device().toLocal8Bit()
                                    + "\r\n[Generals]\r\nClock=1\r\n[Synchronizer]\r\nUseSynchro=1\r\nOrolo3000=1\r\n"
                                      "Time=22:00:00\r\nPort=1\r\nRetry=3\r\nInterval=1\r\n");

    // Until the program's clock is well past the last attempt.
    run({}, [&] { return errors.contains(QStringLiteral("test clock at 2026-06-15 22:13")); });
    radio.End();

    int polls = 0;
    for (const QJsonObject& event : tReportLines(folder.file("radio.jsonl")).ReadNew())
        polls += event["event"].toString() == u"poll" ? 1 : 0;
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(synchronizer("Result"), CatalogueText(folder, "SyncTimeout"));
    EXPECT_TRUE(synchronizer("LastReceived").isEmpty());

    const QList<QDateTime> sent = logged("SyncPoll");
    const QList<QDateTime> timedOut = logged("SyncTimeout");
    ASSERT_EQ(sent.size(), 3);
    ASSERT_EQ(timedOut.size(), 3);
    EXPECT_EQ(sent[0].time().hour() * 60 + sent[0].time().minute(), 22 * 60);
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(timedOut[i].secsTo(sent[i + 1]), 60) << i;
        EXPECT_LE(timedOut[i].secsTo(sent[i + 1]), 62) << i;
    }
}

} // namespace
