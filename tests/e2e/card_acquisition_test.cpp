/*
 * Runs the real program headless over a simulated serial bus and a simulated card, then checks
 * what it filed against what the bus and card held. kStructure places serial terminal 11 beside
 * card terminals 201, 202 and 211. AllClockings builds 30 records per card terminal, CardSetup
 * writes them into the card's setup file, and Start writes the program's ini (Com1 on the bus, the
 * card on that setup) and launches with /A. The card writes a JSON report that CardReport and
 * Deleted read and Await polls; Stop ends the program with SIGTERM and expects exit code 0.
 */
#include "e2e_support.h"
#include "protocol/sim_process.h"

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <sqlite3.h>

#include <csignal>
#include <gtest/gtest.h>
#include <map>

namespace {

// A serial line with terminal 11 beside a network card whose line 0 holds
// terminals 201 and 202 (compressed) and whose line 1 holds terminal 211.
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
  END
  2 LK8800
    DESCR 'Card'
    PORT 0
    20 LINE
      DESCR 'Hall'
      LINE 0
      201 GENERIC
        DESCR 'Hall east'
        ADDRESS 1
        TYPE 0
        PROGRAMMABLE FALSE
        COMPRESSED FALSE
        IDMODE 0
        IDLENGTH 0
        IDVALUE ''
      END
      202 GENERIC
        DESCR 'Hall west'
        ADDRESS 2
        TYPE 0
        PROGRAMMABLE FALSE
        COMPRESSED TRUE
        IDMODE 0
        IDLENGTH 0
        IDVALUE ''
      END
    END
    21 LINE
      DESCR 'Yard'
      LINE 1
      211 GENERIC
        DESCR 'Yard gate'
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
END
)";

// A card terminal: its card line and address, the structure element it belongs to, and the flags
// for its setup line ("c" for the compressed one).
struct CardTerminal {
    int line;
    int address;
    int32_t element;
    const char* flags;
};
const CardTerminal kCardTerminals[] = {{0, 1, 201, ""}, {0, 2, 202, "c"}, {1, 1, 211, ""}};
// Clockings made for each card terminal.
constexpr int kPerTerminal = 30;

QByteArray Record(const CardTerminal& t, int badge)
{
    return QString::asprintf("%02d%06d240309%02d%02d01", t.line * 16 + t.address, badge, 8 + badge / 60 % 10,
                             badge % 60)
        .toLatin1();
}

// Every clocking of the card, by record, with the element it belongs to.
std::map<QByteArray, int32_t> AllClockings()
{
    std::map<QByteArray, int32_t> all;
    // Badges 1001–1030, 2001–2030 and 3001–3030, one block per card terminal, so all 90 records
    // differ.
    for (int i = 0; i < 3; ++i) {
        for (int n = 0; n < kPerTerminal; ++n)
            all[Record(kCardTerminals[i], 1000 * (i + 1) + n + 1)] = kCardTerminals[i].element;
    }
    return all;
}

// The card's setup: its terminals holding the clockings given.
QByteArray CardSetup(const std::map<QByteArray, int32_t>& clockings, const QString& report, const char* extra)
{
    // One entry per line: clock=real, the report path, any extra line, a terminal= line per card
    // terminal, then each clocking listed under the terminal whose element it has.
    QByteArray setup = "clock=real\nreport=" + report.toLocal8Bit() + "\n" + extra + "\n";
    for (const CardTerminal& t : kCardTerminals)
        setup += QStringLiteral("terminal=%1/%2:0:%3\n").arg(t.line).arg(t.address).arg(t.flags).toLatin1();
    for (const CardTerminal& t : kCardTerminals) {
        for (const auto& [record, element] : clockings) {
            if (element == t.element)
                setup += QStringLiteral("clocking=%1/%2:").arg(t.line).arg(t.address).toLatin1() + record + "\n";
        }
    }
    return setup;
}

int Figure(const QString& database, const char* name)
{
    // Stays -1 when no figure of that name is found.
    int value = -1;
    const QByteArray sql = QByteArray("SELECT value FROM figures WHERE name = '") + name + "'";
    // The callback stores a row's first column in value.
    Sql(database, sql.constData(), [](void* out, int, char** values, char**) {
        *static_cast<int*>(out) = QByteArray(values[0]).toInt();
        return 0;
    }, &value);
    return value;
}

class CardAcquisition : public ::testing::Test {
protected:
    CardAcquisition()
    {
        folder.installDelivered("Quorvin.Msg");
        folder.installDelivered("Quor000.so");
        folder.installDelivered("Lk8800Sim.so");
        folder.write("Quorvin.Net", kStructure);
    }

    void Start(const SimProcess& bus, const std::map<QByteArray, int32_t>& clockings, const char* extra = "")
    {
        folder.write("card.txt", CardSetup(clockings, folder.file("card.json"), extra));
        // LegalDay is changeDay, so the first test expects it back in the card's legal object with
        // hours 2 and 3.
        folder.write("Quorvin.Ini",
                     "[Ports]\r\nCom1=" + bus.Device().toLocal8Bit()
                         + "\r\n[Generals]\r\nResolution=20\r\n[LogOptions]\r\nLogToScreenLevel=2\r\n"
                           "[TimeSection]\r\nSendAtStart=1\r\nModality=0\r\nLegalDay="
                         + changeDay.toString("dd/MM/yyyy").toLatin1()
                         + "\r\nLegalTime=02:00:00\r\nLegalNewTime=03:00:00\r\n"
                           "[Lk8800]\r\nPort=simulated\r\nSetup=@card.txt\r\n");
        ASSERT_TRUE(StartHeadless(program, folder, {"/A"}));
    }

    QJsonObject CardReport() const { return QJsonDocument::fromJson(folder.read("card.json")).object(); }

    QSet<QByteArray> Deleted() const
    {
        QSet<QByteArray> deleted;
        for (const QJsonValue& c : CardReport()["deleted"].toArray())
            deleted << c["record"].toString().toLatin1();
        return deleted;
    }

    // Runs until done holds while the program runs; the deadline only keeps a
    // broken run from hanging the suite.
    bool Await(const std::function<bool()>& done, int deadlineMs = 120000)
    {
        // waitForFinished(100) doubles as a 100 ms pause between checks. The result is false once
        // the deadline passes or the program has stopped.
        QDeadlineTimer deadline(deadlineMs);
        while (!done()) {
            if (deadline.hasExpired() || program.state() != QProcess::Running)
                return false;
            program.waitForFinished(100);
        }
        return true;
    }

    void Stop()
    {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }

    // Forty days ahead, so the change is still to come.
    const QDate changeDay = QDate::currentDate().addDays(40);
    TempProgramFolder folder;
    QProcess program;
};

TEST_F(CardAcquisition, TwoLinesOfTheCardAreFiledOnceTheTimeAndTheChangeReachItAndAnAnswerReachesADisplay)
{
    // The yard gate's first clocking has an answer for the terminal's display.
    ASSERT_EQ(Sql(folder.file("Quor000.db"),
                  (QByteArray(kAnswersTable) + "INSERT INTO answers VALUES('003001', '1', '1', 3, 'Welcome');")
                      .constData()),
              SQLITE_OK);
    // The serial terminal at address 1 is given 20 clockings, which is why 20 more records are
    // filed than the card holds.
    SimProcess bus(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"), {"--terminal", "1:20"}, folder.file("bus.json"));
    ASSERT_FALSE(bus.Device().isEmpty()) << bus.Errors().toStdString();
    const std::map<QByteArray, int32_t> all = AllClockings();
    const QDateTime started = QDateTime::currentDateTime();
    Start(bus, all);
    // Waits until the card shows all 90 records deleted and reports a legal change, then until the
    // bus has none left.
    ASSERT_TRUE(Await([&] { return Deleted().size() == qsizetype(all.size()) && !CardReport()["legal"].isNull(); }))
        << program.readAllStandardError().toStdString();
    ASSERT_TRUE(Await([&] { return bus.Report()["remaining"].toInt(-1) == 0; }));
    Stop();
    bus.End();

    const std::map<QString, QStringList> filed = FiledRecords(folder);
    for (const auto& [record, element] : all) {
        const auto it = filed.find(QString::fromLatin1(record));
        ASSERT_NE(it, filed.end()) << record.toStdString();
        // Each card record is filed once, under the element of its terminal.
        EXPECT_EQ(it->second, QStringList{QString::number(element)}) << record.toStdString();
    }
    EXPECT_EQ(filed.size(), all.size() + 20) << "the card's and the serial line's, each once";
    // No record came in twice.
    EXPECT_EQ(Figure(folder.file("Quor000.db"), "duplicates_saved"), 0);

    const QJsonObject report = CardReport();
    const QDateTime sent = QDateTime::fromString(report["time"].toString(), "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(sent.isValid());
    EXPECT_LE(std::abs(started.secsTo(sent)), 120) << "the card got the PC's time";
    EXPECT_EQ(report["legal"].toObject(),
              (QJsonObject{{"month", changeDay.month()}, {"day", changeDay.day()}, {"hour", 2}, {"minute", 0},
                           {"newHour", 3}, {"newMinute", 0}}));
    for (const QJsonValue& t : report["terminals"].toArray()) {
        const QJsonArray messages = t["messages"].toArray();
        if (t["line"].toInt() == 1)
            EXPECT_EQ(messages, QJsonArray{QStringLiteral("1103Welcome")});
        else
            EXPECT_TRUE(messages.isEmpty());
    }
}

TEST_F(CardAcquisition, AMessageFromTheChannelReachesTheDisplayOfTheCardTerminalItNames)
{
    SimProcess bus(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"), {"--terminal", "1:0"}, folder.file("bus.json"));
    ASSERT_FALSE(bus.Device().isEmpty()) << bus.Errors().toStdString();
    Start(bus, {});
    ChannelClient client(71);
    ASSERT_TRUE(ReachChannel(program, folder, client)) << program.readAllStandardError().toStdString();
    // Acquisition queues the card's enabling first, so a message sent after
    // it finds its terminal enabled.
    ASSERT_TRUE(AwaitAcquiring(program, client));

    // The first byte of what the card passes on is the message's code.
    const struct {
        const char* element;
        const char* line;
        int cardLine;
        int address;
        QString shown;
    } messages[] = {{"202", "004Hello", 0, 2, QStringLiteral("\x04Hello")},
                    {"211", "012Yard closed", 1, 1, QStringLiteral("\x0cYard closed")}};
    for (const auto& m : messages) {
        // Each message is answered with SENDMSG, OK and the element once the card has taken it.
        client.SendLines({"SENDMSG", m.element, m.line});
        EXPECT_EQ(client.NextLines(30000), (QStringList{"SENDMSG", "OK", m.element}));
    }
    Stop();
    bus.End();

    // operator[] gives an empty array for a terminal not listed, so any other terminal must have
    // shown nothing.
    std::map<std::pair<int, int>, QJsonArray> expected;
    for (const auto& m : messages)
        expected[{m.cardLine, m.address}] = QJsonArray{m.shown};
    for (const QJsonValue& t : CardReport()["terminals"].toArray()) {
        const std::pair terminal{t["line"].toInt(), t["terminal"].toInt()};
        EXPECT_EQ(t["messages"].toArray(), expected[terminal]) << terminal.first << "/" << terminal.second;
    }
}

TEST_F(CardAcquisition, AKillBetweenFilingAndDeletingRepeatsAClockingAndLosesNone)
{
    SimProcess bus(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"), {"--terminal", "1:0"}, folder.file("bus.json"));
    ASSERT_FALSE(bus.Device().isEmpty()) << bus.Errors().toStdString();
    const std::map<QByteArray, int32_t> all = AllClockings();
    Start(bus, all);
    // The kill comes while the card is still being emptied, after at least 25 deletions.
    ASSERT_TRUE(Await([&] { return Deleted().size() >= 25; }));
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(20000));

    // The card as its last report left it: what it still held goes to the next run.
    const QSet<QByteArray> deleted = Deleted();
    std::map<QString, QStringList> filed = FiledRecords(folder);
    std::map<QByteArray, int32_t> remaining;
    int repeats = 0;
    // A deleted record must have been filed. A record still on the card goes to the next run, and
    // counts as a repeat if it was already filed.
    for (const auto& [record, element] : all) {
        const bool wasFiled = filed.count(QString::fromLatin1(record)) != 0;
        if (deleted.contains(record)) {
            EXPECT_TRUE(wasFiled) << "deleted on the card before it was filed: " << record.toStdString();
            continue;
        }
        remaining[record] = element;
        repeats += wasFiled ? 1 : 0;
    }
    // At least one record was deleted, so the second run starts with fewer.
    ASSERT_LT(remaining.size(), all.size());
    // Filed, not yet deleted: at most the clocking under way, and the one the
    // card's last report may not show deleted yet.
    EXPECT_LE(repeats, 2);
    std::printf("clockings filed again after the kill: %d\n", repeats);

    // The second run's card holds only the remaining records.
    Start(bus, remaining);
    ASSERT_TRUE(Await([&] { return Deleted().size() == qsizetype(remaining.size()); }))
        << program.readAllStandardError().toStdString();
    Stop();
    filed = FiledRecords(folder);
    // After both runs each record is filed exactly once, repeats included, and duplicates_saved
    // equals the repeats counted.
    for (const auto& [record, element] : all)
        EXPECT_EQ(filed[QString::fromLatin1(record)], QStringList{QString::number(element)}) << record.toStdString();
    EXPECT_EQ(Figure(folder.file("Quor000.db"), "duplicates_saved"), repeats) << "the library counted each repeat";
}

TEST_F(CardAcquisition, ACardThatDoesNotAnswerIsReportedWhileTheSerialLineBesideItFilesEverything)
{
    SimProcess bus(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"), {"--terminal", "1:40"}, folder.file("bus.json"));
    ASSERT_FALSE(bus.Device().isEmpty()) << bus.Errors().toStdString();
    // absent=1 in the card's setup keeps the card from answering; the serial terminal has 40
    // clockings.
    Start(bus, AllClockings(), "absent=1");
    const QString notAnswering = CatalogueText(folder, "TestNotOk");
    ASSERT_FALSE(notAnswering.isEmpty());
    QByteArray screen;
    int cardTests = 0;
    ASSERT_TRUE(Await([&] {
        screen += program.readAllStandardOutput();
        // Each failed test of the card, element 2, puts a TestNotOk line on the screen. Output is
        // gathered on every check because readAllStandardOutput gives only what came since the
        // last read.
        cardTests = int(screen.count(("2     : " + notAnswering).toUtf8()));
        return bus.Report()["remaining"].toInt(-1) == 0 && cardTests >= 3;
    })) << screen.toStdString();
    Stop();
    bus.End();
    // The card never answered, so nothing was deleted and only the 40 serial records were filed.
    EXPECT_TRUE(Deleted().isEmpty());
    const std::map<QString, QStringList> filed = FiledRecords(folder);
    EXPECT_EQ(filed.size(), 40u) << "every clocking of the serial line, none of the card";
}

} // namespace
