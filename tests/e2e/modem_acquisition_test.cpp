#include "e2e/e2e_support.h"
#include "protocol/sim_process.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTime>

#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString kModemSim = QStringLiteral(QUORVIN_PROGRAM_DIR "/modem-sim");
constexpr int kRetries = 3;
// Long enough that the site is surely called between two busy attempts on a
// loaded machine.
constexpr int kRetryInterval = 10;

QString Terminal(int id, int address)
{
    return QStringLiteral("      %1 GENERIC\n        DESCR 'T%1'\n        ADDRESS %2\n        TYPE 0\n"
                          "        PROGRAMMABLE FALSE\n        COMPRESSED FALSE\n        IDMODE 0\n        IDLENGTH 0\n"
                          "        IDVALUE ''\n      END\n")
        .arg(id)
        .arg(address);
}

// A telephone entry: calls at the fixed minute of every day, or (slot -1)
// every minute; terminals 1..terminals numbered 10 * id + address.
QString Entry(int id, const QString& number, int slot, int terminals)
{
    QString text = QStringLiteral("    %1 TELEPHON\n      DESCR 'Site %1'\n      NUMBER '%2'\n      MODALINT %3\n")
                       .arg(id)
                       .arg(number, slot < 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    for (int key = 1; key <= 36; ++key) {
        int value = -1;
        if (slot < 0 && (key == 1 || key == 4))
            value = 0;
        if (slot >= 0 && (key == 7 || key == 22))
            value = slot;
        text += QStringLiteral("      H%1 = %2\n").arg(key, 2, 10, QLatin1Char('0')).arg(value);
    }
    for (int address = 1; address <= terminals; ++address)
        text += Terminal(10 * id + address, address);
    return text + QStringLiteral("    END\n");
}

QString ModemLine(int id, int lineNo, const QString& entries, int connectTimeout = 30)
{
    return QStringLiteral("  %1 MODEM\n    DESCR 'Dial-up %1'\n    LINE %2\n    SPEED 9600\n    PARITY N\n    BITS 8\n"
                          "    STOPBITS 1\n    PAUSETIME 100\n    DATATIME 1500\n    EOTTIME 1000\n    INTERVAL 10000\n"
                          "    TONE TRUE\n    MODEMINITSTRING 'ATE0V1'\n    MODEMRETRIES %3\n    MODEMTIMEOUT %4\n"
                          "    MODEMINTERVAL %5\n")
               .arg(id)
               .arg(lineNo)
               .arg(kRetries)
               .arg(connectTimeout)
               .arg(kRetryInterval)
        + entries + QStringLiteral("  END\n");
}

// The minute of the day the fixed calls are planned for: the next one that
// begins after acquisition has started (a plan time that comes before the
// start is cleared by it).
int NextSlot()
{
    const QTime now = QTime::currentTime();
    return (now.hour() * 60 + now.minute() + (now.second() < 45 ? 1 : 2)) % 1440;
}

QList<QJsonObject> Events(const QString& reportFile, const QString& kind)
{
    tReportLines lines(reportFile);
    QList<QJsonObject> found;
    for (const QJsonObject& event : lines.ReadNew()) {
        if (event["event"].toString() == kind)
            found << event;
    }
    return found;
}

QList<QJsonObject> Dials(const QString& reportFile, const QString& number)
{
    QList<QJsonObject> dials;
    for (const QJsonObject& dial : Events(reportFile, QStringLiteral("dial"))) {
        if (dial["number"].toString() == number)
            dials << dial;
    }
    return dials;
}

// The real program, headless, with modem lines on simulated Hayes modems
// whose numbers reach simulated sites, filing into the reference library.
class ModemAcquisition : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered("Quorvin.Msg");
        folder.installDelivered("Quor000.so");
    }

    void start(const QString& structure, const QStringList& devices)
    {
        for (const QString& device : devices)
            ASSERT_FALSE(device.isEmpty());
        folder.write("Quorvin.Net", ("0 PC\n  DESCR 'Plant'\n" + structure + "END\n").toLatin1());
        QByteArray ini = "[Ports]\r\n";
        for (qsizetype i = 0; i < devices.size(); ++i)
            ini += "Com" + QByteArray::number(i + 2) + "=" + devices[i].toLocal8Bit() + "\r\n";
        // One record a poll, so that a site's clockings travel in separate frames.
        ini += "[Generals]\r\nResolution=20\r\nRemotePollNumber=1\r\n[LogOptions]\r\nLogToScreenLevel=3\r\n";
        folder.write("Quorvin.Ini", ini);
        ASSERT_TRUE(StartHeadless(program, folder, {"/A"}));
    }

    // SIGTERM, as a service manager stops the program.
    void stop()
    {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        output += QString::fromLocal8Bit(program.readAllStandardOutput());
    }

    bool runUntil(const std::function<bool()>& done, int deadlineMs)
    {
        return RunUntil(
                   [&] {
                       output += QString::fromLocal8Bit(program.readAllStandardOutput());
                       return done() || program.state() != QProcess::Running;
                   },
                   deadlineMs) &&
               program.state() == QProcess::Running;
    }

    // The screen log holds the element's event with the text of key.
    bool logged(int elementNo, const char* key) const
    {
        const QRegularExpression line(QStringLiteral("(^|\\n)%1 +: %2\\r?\\n")
                                          .arg(elementNo)
                                          .arg(QRegularExpression::escape(CatalogueText(folder, key))));
        return line.match(output).hasMatch();
    }

    // Every clocking a site's report says was acknowledged is filed once,
    // under its terminal's element.
    void expectFiledOnce(const QJsonObject& report, int entryId) const
    {
        const QJsonArray acknowledged = report["acknowledged"].toArray();
        const std::map<QString, QStringList> records = FiledRecords(folder);
        for (const QJsonValue& value : acknowledged) {
            const QJsonObject a = value.toObject();
            const auto it = records.find(a["record"].toString());
            ASSERT_NE(it, records.end()) << a["record"].toString().toStdString();
            EXPECT_EQ(it->second, QStringList{QString::number(10 * entryId + a["terminal"].toInt())});
        }
    }

    TempProgramFolder folder;
    QProcess program;
    QString output;
};

} // namespace

// Line 5 calls a busy number and a site of three terminals at the same
// planned minute; line 6 calls, every minute, a site whose carrier drops in
// the middle of every second data frame.
TEST_F(ModemAcquisition, SitesAreCalledAndTheBusyNumberGetsItsAttemptsWithinItsSlot)
{
    const QString siteReport = folder.file("site.jsonl");
    const QString dropReport = folder.file("drop.jsonl");
    const QString modemReport = folder.file("modem5.jsonl");
    const QString dropModemReport = folder.file("modem6.jsonl");
    SimProcess modem5(kModemSim,
                      {"--dial-ms", "100", "--number", "5551001=busy", "--number", "5551002=connect:9600", "--site",
                       "5551002",
                       "--terminal 1:3 --terminal 2:3 --terminal 3:3 --first-badge 1001 --report " + siteReport},
                      modemReport);
    SimProcess modem6(kModemSim,
                      {"--dial-ms", "100", "--number", "5551003=connect:2400", "--site", "5551003",
                       "--terminal 1:2 --first-badge 2001 --drop 2 --report " + dropReport},
                      dropModemReport);
    const int slot = NextSlot();
    start(ModemLine(5, 1, Entry(51, "5551001", slot, 1) + Entry(52, "5551002", slot, 3)) +
              ModemLine(6, 2, Entry(61, "5551003", -1, 1)),
          {modem5.Device(), modem6.Device()});

    tBusReport site(siteReport);
    tBusReport dropped(dropReport);
    ASSERT_TRUE(runUntil(
        [&] {
            // The busy number's planned call is over once its attempts are used up.
            return site.Read()["remaining"].toInt(-1) == 0 && dropped.Read()["remaining"].toInt(-1) == 0 &&
                   logged(51, "EndSched");
        },
        240000))
        << program.readAllStandardError().toStdString();
    stop();
    modem5.End();
    modem6.End();

    const QList<QJsonObject> busy = Dials(modemReport, "5551001");
    ASSERT_EQ(busy.size(), kRetries) << "one planned minute, MODEMRETRIES attempts";
    for (qsizetype i = 1; i < busy.size(); ++i)
        EXPECT_GE(busy[i]["ms"].toInt() - busy[i - 1]["ms"].toInt(), kRetryInterval * 1000) << "attempt " << i + 1;
    const QList<QJsonObject> calls = Dials(modemReport, "5551002");
    ASSERT_EQ(calls.size(), 1) << "one call filed every clocking of the site";
    EXPECT_LT(calls[0]["ms"].toInt(), busy[1]["ms"].toInt()) << "the site is called while the busy number waits";
    const QJsonObject siteSummary = site.Read();
    EXPECT_EQ(siteSummary["remaining"].toInt(-1), 0);
    EXPECT_EQ(siteSummary["acknowledged"].toArray().size(), 9);
    expectFiledOnce(siteSummary, 52);

    // The dropped frame's clocking was not acknowledged; the next call
    // brought it.
    const QJsonObject dropSummary = dropped.Read();
    EXPECT_GE(dropSummary["faultsInjected"].toInt(), 1);
    QList<QJsonObject> carrierLosses;
    for (const QJsonObject& hangup : Events(dropModemReport, QStringLiteral("hangup"))) {
        if (hangup["cause"].toString() == u"carrier")
            carrierLosses << hangup;
    }
    EXPECT_GE(carrierLosses.size(), 1);
    EXPECT_GE(Events(dropModemReport, QStringLiteral("connect")).size(), 2);
    EXPECT_EQ(dropSummary["remaining"].toInt(-1), 0);
    EXPECT_EQ(dropSummary["acknowledged"].toArray().size(), 2);
    expectFiledOnce(dropSummary, 61);
}

// Line 5 is dialling a number that never answers and line 6 is polling a
// site when the service is told to end: the program ends, both modems see
// their port let go (their hang-up), and what a site handed over is filed.
TEST_F(ModemAcquisition, StopDuringDiallingAndDuringACallEndsTheProgramCleanly)
{
    const QString siteReport = folder.file("site.jsonl");
    const QString silentReport = folder.file("modem5.jsonl");
    const QString callReport = folder.file("modem6.jsonl");
    SimProcess modem5(kModemSim, {"--dial-ms", "100", "--number", "5551001=silence"}, silentReport);
    SimProcess modem6(kModemSim,
                      {"--dial-ms", "100", "--number", "5551003=connect:9600", "--site", "5551003",
                       "--terminal 1:200 --first-badge 3001 --report " + siteReport},
                      callReport);
    const int slot = NextSlot();
    // The longest connect time-out keeps line 5 dialling however slowly line 6's call goes.
    start(ModemLine(5, 1, Entry(51, "5551001", slot, 1), 65) + ModemLine(6, 2, Entry(61, "5551003", slot, 1)),
          {modem5.Device(), modem6.Device()});
    tBusReport site(siteReport);
    ASSERT_TRUE(runUntil(
        [&] {
            return !Dials(silentReport, "5551001").isEmpty() && site.Read()["acknowledged"].toArray().size() >= 3;
        },
        150000))
        << program.readAllStandardError().toStdString();
    stop();
    modem5.End();
    modem6.End();

    for (const QString& report : {silentReport, callReport}) {
        const QList<QJsonObject> hangups = Events(report, QStringLiteral("hangup"));
        ASSERT_EQ(hangups.size(), 1) << report.toStdString();
        EXPECT_EQ(hangups[0]["cause"].toString(), QStringLiteral("released")) << "the port was closed";
    }
    expectFiledOnce(site.Read(), 61);
}
