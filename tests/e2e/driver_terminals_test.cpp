/*
 * End-to-end tests that run the real program headless against separate simulator processes and
 * check what it files. Each simulator starts first and prints its endpoints before "ready". The
 * test then writes the structure and option files and starts the program with a fast test clock.
 * It polls the simulators' JSONL reports and the screen log until the expected events appear, then
 * stops the program with SIGTERM. Finally it matches every clocking a simulator reported against
 * the records the reference library filed, by element number.
 */
#include "e2e_support.h"
#include "protocol/sim_process.h"
#include "support/end_process.h"
#include "sim_report.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>

#include <csignal>
#include <gtest/gtest.h>
#include <map>

namespace {

// The simulator binary sits in the directory given at compile time.
const QString kVantaSim = QStringLiteral(QUORVIN_PROGRAM_DIR "/vanta-sim");

// The family's simulator as its own process: its endpoints by device name,
// announced before "ready".
class VantaSimProcess {
public:
    VantaSimProcess(const QStringList& arguments, const QString& report)
    {
        fProcess.start(kVantaSim, QStringList{"--report", report} + arguments);
        if (!fProcess.waitForStarted())
            return;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            // A line may already be buffered from an earlier read, so canReadLine is tried before
            // waiting; the 200 ms wait keeps the deadline checked often.
            if (!fProcess.canReadLine() && !fProcess.waitForReadyRead(200))
                continue;
            const QString line = QString::fromLocal8Bit(fProcess.readLine()).trimmed();
            if (line == QLatin1String("ready")) {
                fReady = true;
                return;
            }
            // section(u' ', 2) keeps everything from the third field on, so an endpoint is never
            // cut short.
            fEndpoints[line.section(u' ', 0, 0) + u' ' + line.section(u' ', 1, 1)] = line.section(u' ', 2);
        }
    }
    ~VantaSimProcess() { End(); }

    // Tests call this to make a master vanish mid-run; the destructor calls it again.
    void End() { EndProcess(fProcess); }

    bool Ready() const { return fReady; }
    // Reads and so consumes what the simulator wrote to stderr so far.
    QString Errors() { return QString::fromLocal8Bit(fProcess.readAllStandardError()); }
    // "127.0.0.1:PORT" of a device's TCP endpoint.
    QString Tcp(const QString& device) const { return fEndpoints.value(device + QStringLiteral(" tcp")); }
    // The pseudo-terminal of a dial-up remote's modem.
    QString Pty(const QString& device) const { return fEndpoints.value(device + QStringLiteral(" pty")); }

private:
    QProcess fProcess;
    QMap<QString, QString> fEndpoints;
    bool fReady = false;
};

// A network master numbered id with heads id+1.. at addresses 2, 3 and 4.
QByteArray Master(int id, const QString& endpoint)
{
    QByteArray block = QStringLiteral("  %1 VANTAMASTER\n    DESCR 'Master %1'\n    IPADDRESS '%2'\n    PORT %3\n"
                                      "    TVRV TRUE\n    USERNAME 'admin'\n    PASSWORD 'secret'\n    TERMMODEL 1\n"
                                      "    TERMSTRING ''\n    TESTINTERVAL 1\n")
                           .arg(id)
                           .arg(endpoint.section(u':', 0, 0), endpoint.section(u':', 1))
                           .toLatin1();
    // Head numbers are id + address - 1, so master 10 gets heads 11, 12 and 13; the filing check
    // in the first test relies on this.
    for (int address = 2; address <= 4; ++address)
        block += QStringLiteral("    %1 VANTASLAVE\n      DESCR 'Head %2'\n      TERMADDRESS %2\n      TERMMODEL 0\n"
                                "      TERMSTRING ''\n    END\n")
                     .arg(id + address - 1)
                     .arg(address)
                     .toLatin1();
    return block + "  END\n";
}

// A master's PORT holds four digits at most: a loopback port below 10000
// that nothing listens on now.
QString FreeLowPort()
{
    // Static, so later calls go on from where the last stopped. The pid offset spreads parallel
    // test processes apart, e.g. pid 12345 starts at 9345.
    static quint16 next = static_cast<quint16>(9000 + QCoreApplication::applicationPid() % 500);
    for (int tries = 0; tries < 1000; ++tries) {
        const quint16 port = next;
        // Wraps from 9999 back to 9000 so the port keeps four digits.
        next = next >= 9999 ? 9000 : next + 1;
        // The probe closes at the end of each pass, so a port that took the listen is free again
        // when returned.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return QString::number(port);
    }
    // "0" after 1000 ports refused the listen.
    return QStringLiteral("0");
}

// A master with the terminal addresses 1 (itself) to 4, count clockings each.
QStringList SimMaster(const QString& name, const QString& port, int count)
{
    // The login matches the USERNAME and PASSWORD in the structure block that Master writes.
    QStringList arguments{"--master", name, "--port", port, "--login", "admin:secret", "--heads", "2,3,4"};
    // Address 1 is the master itself, so four addresses with count 5 make the 20 clockings the
    // first test waits for.
    for (int address = 1; address <= 4; ++address)
        arguments << "--clockings" << QStringLiteral("%1:%2").arg(address).arg(count);
    return arguments;
}

// A modem line on port 2 whose entry 51 calls every minute the remote 52,
// with its head 53 at address 3.
QByteArray DialUpLine()
{
    QByteArray text = "  50 MODEM\n    DESCR 'Dial-up'\n    LINE 1\n    SPEED 9600\n    PARITY N\n    BITS 8\n"
                      "    STOPBITS 1\n    PAUSETIME 100\n    DATATIME 1500\n    EOTTIME 1000\n    INTERVAL 10000\n"
                      "    TONE TRUE\n    MODEMINITSTRING 'ATE0V1'\n    MODEMRETRIES 3\n    MODEMTIMEOUT 30\n"
                      "    MODEMINTERVAL 5\n    51 TELEPHON\n      DESCR 'Depot'\n      NUMBER '5550123'\n"
                      "      MODALINT TRUE\n";
    // Writes keys H01 to H36, padded to two digits, with 0 for H01 and H04 and -1 for all others.
    for (int key = 1; key <= 36; ++key)
        text += QStringLiteral("      H%1 = %2\n").arg(key, 2, 10, QLatin1Char('0')).arg(key == 1 || key == 4 ? 0 : -1).toLatin1();
    return text + "      52 VANTAREMOTE\n        DESCR 'Depot remote'\n        ADDRESS 1\n        TYPE 0\n"
                  "        PROGRAMMABLE FALSE\n        COMPRESSED FALSE\n        IDMODE 0\n        IDLENGTH 0\n"
                  "        IDVALUE ''\n        53 VANTASLAVE\n          DESCR 'Depot head'\n          TERMADDRESS 3\n"
                  "          TERMMODEL 0\n          TERMSTRING ''\n        END\n      END\n    END\n  END\n";
}

// The program's clock moves a second every 50 ms, so that a status check
// each minute comes every three seconds.
class TestClockEnvironment {
public:
    TestClockEnvironment()
    {
        // These land in this process's environment, which StartHeadless snapshots as the default
        // argument when start() calls it, so the child keeps them after they are unset.
        qputenv("QUORVIN_TEST_CLOCK", "2026-06-15 08:00:00");
        qputenv("QUORVIN_TEST_SECOND_MS", "50");
    }
    ~TestClockEnvironment()
    {
        qunsetenv("QUORVIN_TEST_CLOCK");
        qunsetenv("QUORVIN_TEST_SECOND_MS");
    }
};

// The real program, headless, with the family's network masters served by
// the project's own driver manager against simulated masters.
class DriverTerminals : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RvConvDll.so is installed here so that one test can remove it and run without it.
        for (const char* file : {"Quorvin.Msg", "Quor000.so", "RvConvDll.so", "RvCommDll.so", "mirto.so"})
            folder.installDelivered(QString::fromLatin1(file));
    }

    void start(const QByteArray& lines, const QByteArray& ports = {})
    {
        // The given lines become children of the root element 0 PC.
        folder.write("Quorvin.Net", "0 PC\n  DESCR 'Plant'\n" + lines + "END\n");
        // Any port section goes first; all sections use CRLF line ends.
        folder.write("Quorvin.Ini", ports + "[Generals]\r\nResolution=20\r\n[LogOptions]\r\nLogToScreenLevel=2\r\n"
                                    "[TimeSection]\r\nSendAtStart=1\r\n[Xml]\r\nPollTimer1=1\r\n"
                                    "[RvConvDll]\r\nPollInterval=100\r\nReconnectDelay=300\r\n"
                                    "ConnectTimeLimit=1000\r\nAnswerTimeLimit=1000\r\n");
        // Lives only for start(): the program has copied the variables by the time it unsets them.
        TestClockEnvironment environment;
        ASSERT_TRUE(StartHeadless(program, folder, {"/A"}));
    }

    // Runs the program until done() holds, gathering its screen log.
    bool runUntil(const std::function<bool()>& done)
    {
        // Fails after 120 s, or at once when the program has exited.
        QDeadlineTimer deadline(120000);
        while (!done()) {
            if (deadline.hasExpired() || program.state() != QProcess::Running)
                return false;
            // The 100 ms wait bounds how long done() goes unchecked when the program is silent.
            program.waitForReadyRead(100);
            screen += QString::fromLocal8Bit(program.readAllStandardOutput());
        }
        return true;
    }

    void end()
    {
        // The program must still be running; SIGTERM asks for an orderly stop, which has to end
        // with exit code 0 within 20 s.
        ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 0);
        screen += QString::fromLocal8Bit(program.readAllStandardOutput());
        errors = QString::fromLocal8Bit(program.readAllStandardError());
    }

    std::vector<QJsonObject> report(const QString& name, const char* event) const
    {
        return ReadSimReport(folder.file(name), QString::fromLatin1(event));
    }

    // A screen line of the element with the catalogue text of key.
    bool said(int elementNo, const char* key, qsizetype from = 0) const
    {
        // The negative width left-aligns the number in six columns, e.g. element 20 looks for "20
        // : " followed by the catalogue text; from skips earlier screen text.
        return screen.indexOf(QStringLiteral("%1").arg(elementNo, -6) + QStringLiteral(": ")
                                  + CatalogueText(folder, key),
                              from)
            >= 0;
    }

    TempProgramFolder folder;
    QProcess program;
    QString screen;
    QString errors;
};

TEST_F(DriverTerminals, TwoMastersHandOverEveryClockingOnceTakeTimeAndFilesAndAFaultyOneRecovers)
{
    // Each master hands over 5 clockings on 4 addresses, 20 in all; dock's badges start at 1000 so
    // its records differ from hall's.
    VantaSimProcess hall(SimMaster("hall", FreeLowPort(), 5), folder.file("hall.jsonl"));
    VantaSimProcess dock(SimMaster("dock", FreeLowPort(), 5) + QStringList{"--first-badge", "1000"},
                         folder.file("dock.jsonl"));
    ASSERT_TRUE(hall.Ready()) << hall.Errors().toStdString();
    ASSERT_TRUE(dock.Ready()) << dock.Errors().toStdString();
    const QString dockEndpoint = dock.Tcp("dock");
    // A file queued for element 10 as FILES/10.ltcom.rea must reach hall as ltcom.rea and then
    // vanish from the folder.
    folder.write("FILES/10.ltcom.rea", "settings of master 10");
    start(Master(10, hall.Tcp("hall")) + Master(20, dockEndpoint));

    // Every clocking, the date and time, and the queued file.
    ASSERT_TRUE(runUntil([&] {
        return report("hall.jsonl", "clocking").size() == 20 && report("dock.jsonl", "clocking").size() == 20
            && !report("hall.jsonl", "time").empty() && !report("dock.jsonl", "time").empty()
            && !report("hall.jsonl", "file").empty();
    })) << screen.toStdString() << program.readAllStandardError().toStdString();
    EXPECT_EQ(report("hall.jsonl", "file").front()["name"].toString(), "ltcom.rea");
    EXPECT_FALSE(QFileInfo::exists(folder.file("FILES/10.ltcom.rea")));
    ASSERT_TRUE(runUntil([&] { return said(20, "RvStatusOK"); }));

    // The dock master goes away: it is in error until it answers again.
    dock.End();
    ASSERT_TRUE(runUntil([&] { return said(20, "RvStatusErr"); })) << screen.toStdString();
    // The later OK check starts here, so the OK seen before the failure does not count.
    const qsizetype failed = screen.lastIndexOf(CatalogueText(folder, "RvStatusErr"));
    // Restarts on the same port so master 20's unchanged settings reach it; 2 clockings on 4
    // addresses make 8, with badges from 2000.
    VantaSimProcess back(SimMaster("dock", dockEndpoint.section(u':', 1), 2) + QStringList{"--first-badge", "2000"},
                         folder.file("back.jsonl"));
    ASSERT_TRUE(back.Ready()) << back.Errors().toStdString();
    ASSERT_TRUE(runUntil([&] { return report("back.jsonl", "clocking").size() == 8 && said(20, "RvStatusOK", failed); }))
        << screen.toStdString();
    end();

    // Each clocking the masters gave up was filed once, under its terminal.
    const std::map<QString, QStringList> filed = FiledRecords(folder);
    size_t count = 0;
    // 20 + 20 + 8 gives the 48 expected below.
    for (const auto& [file, master] : {std::pair{"hall.jsonl", 10}, {"dock.jsonl", 20}, {"back.jsonl", 20}}) {
        for (const QJsonObject& clocking : report(QString::fromLatin1(file), "clocking")) {
            const int terminal = clocking["terminal"].toInt();
            const auto it = filed.find(clocking["record"].toString());
            ASSERT_NE(it, filed.end()) << clocking["record"].toString().toStdString();
            // Terminal 1 is filed under the master, the others under their head, e.g. dock
            // terminal 3 under 22. The one-entry list also proves it was filed once.
            EXPECT_EQ(it->second, QStringList{QString::number(terminal == 1 ? master : master + terminal - 1)});
            ++count;
        }
    }
    EXPECT_EQ(count, 48u);
    // Equal sizes mean nothing was filed beyond what the simulators reported.
    EXPECT_EQ(filed.size(), 48u);
}

TEST_F(DriverTerminals, ADialUpRemoteHandsOverEveryClockingOnceAndTakesItsQueuedFileAndTheTime)
{
    // 4 clockings at address 1 and 3 at head address 3 make the 7 waited for.
    VantaSimProcess depot({"--remote", "depot", "--pty", "--heads", "3", "--clockings", "1:4", "--clockings", "3:3",
                           "--first-badge", "3000"},
                          folder.file("depot.jsonl"));
    ASSERT_TRUE(depot.Ready()) << depot.Errors().toStdString();
    folder.write("FILES/53.ltcom.rea", "settings of head 53");
    // Com2 is pointed at the simulated modem's pseudo-terminal.
    start(DialUpLine(), "[Ports]\r\nCom2=" + depot.Pty("depot").toLocal8Bit() + "\r\n");

    ASSERT_TRUE(runUntil([&] {
        return report("depot.jsonl", "clocking").size() == 7 && !report("depot.jsonl", "time").empty()
            && !report("depot.jsonl", "file").empty();
    })) << screen.toStdString() << program.readAllStandardError().toStdString();
    end();

    EXPECT_EQ(report("depot.jsonl", "file").front()["name"].toString(), "ltcom.rea");
    EXPECT_FALSE(QFileInfo::exists(folder.file("FILES/53.ltcom.rea")));
    const std::map<QString, QStringList> filed = FiledRecords(folder);
    for (const QJsonObject& clocking : report("depot.jsonl", "clocking")) {
        const auto it = filed.find(clocking["record"].toString());
        ASSERT_NE(it, filed.end()) << clocking["record"].toString().toStdString();
        // Address 1 is the remote 52 itself; any other is its head 53.
        EXPECT_EQ(it->second, QStringList{clocking["terminal"].toInt() == 1 ? "52" : "53"});
    }
    EXPECT_EQ(filed.size(), 7u);
}

TEST_F(DriverTerminals, WithoutTheDriverManagerTheMastersAreLeftOutAndTheRestRuns)
{
    // Removed after SetUp installed it, so the program starts without the driver manager.
    QFile::remove(folder.file("RvConvDll.so"));
    // Port 0 lets the simulator choose its own port; terminal 1 holds 10 clockings.
    SimProcess terminals(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"), {"--tcp", "0", "--terminal", "1:10"},
                         folder.file("report.json"));
    ASSERT_FALSE(terminals.Device().isEmpty()) << terminals.Errors().toStdString();
    start(Master(10, QStringLiteral("127.0.0.1:1"))
          + QStringLiteral("  2 TSERVER\n    DESCR 'Server'\n    ADDRESS '127.0.0.1'\n    PORT '%1'\n"
                           "    PAUSETIME 20\n    DATATIME 500\n    EOTTIME 500\n    INTERVAL 100\n"
                           "    RETRYDELAY 1000\n    21 RM5100\n      DESCR 'T'\n      ADDRESS 1\n      TYPE 0\n"
                           "      PROGRAMMABLE FALSE\n      COMPRESSED FALSE\n      IDMODE 0\n      IDLENGTH 0\n"
                           "      IDVALUE ''\n    END\n  END\n")
                .arg(terminals.Device().section(u':', 1))
                .toLatin1());
    // toInt(-1) keeps a missing or unreadable field from passing as zero remaining.
    ASSERT_TRUE(runUntil([&] { return terminals.Report()["remaining"].toInt(-1) == 0; }))
        << program.readAllStandardError().toStdString();
    end();
    EXPECT_EQ(FiledRecords(folder).size(), 10u);
    // The program has to report RvTermsFound on stderr, and element 10 must never show the
    // status-request text.
    EXPECT_TRUE(errors.contains(CatalogueText(folder, "RvTermsFound"))) << errors.toStdString();
    EXPECT_FALSE(said(10, "RvStatusReq"));
}

} // namespace
