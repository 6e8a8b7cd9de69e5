/*
 * Runs the real program headless as the client of simulated HTTP/XML terminals, each on its own
 * loopback address, with a serial bus simulator beside them in the file test. The fixture inherits
 * folder and program. start writes the XML device blocks and any further lines into the structure
 * and points the [Xml] options at the simulator's ports. So the XmlSimProcess built from
 * simArguments must share the fixture's httpPort and udpPort. waitFor polls and gathers the
 * program's standard output into screen, which linesOf splits per element, while of filters the
 * simulator's report events by terminal name.
 */
#include "e2e/e2e_support.h"
#include "e2e/xml_e2e_support.h"
#include "protocol/sim_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <csignal>
#include <gtest/gtest.h>

namespace {

// The real program, headless, talking to simulated HTTP/XML terminals on
// their own loopback addresses: state checks, time, daylight-saving change and
// queued files, and the serial road's queued rows beside them.
class XmlClientRun : public HeadlessProgramTest {
protected:
    // Ended by SIGTERM, through the program's normal shutdown.
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
            program.waitForFinished(20000);
        }
    }

    // Servizio gets a new free port on each call, while TestHttpPort and TestUdpPort are the fixed
    // ports the simulator listens on; LogToScreenLevel=3 puts on standard output the per-element
    // state lines that linesOf reads.
    void start(const QList<Device>& devices, const QByteArray& lines = {}, const QByteArray& more = {})
    {
        QByteArray blocks;
        for (const Device& device : devices)
            blocks += device.Block();
        folder.write("Quorvin.Net", "0 PC\n  DESCR 'Plant'\n" + blocks + lines + "END\n");
        folder.write("Quorvin.Ini", "[Xml]\r\nServizio=" + QByteArray::number(FreePort())
                                        + "\r\nSystemId=S1\r\nPollTimer1=1\r\nTestHttpPort="
                                        + QByteArray::number(httpPort) + "\r\nTestUdpPort=" + QByteArray::number(udpPort)
                                        + "\r\n[Generals]\r\nResolution=20\r\n[LogOptions]\r\nLogToScreenLevel=3\r\n"
                                        + more);
        ASSERT_TRUE(StartHeadless(program, folder, {"/A"}));
    }

    QStringList simArguments(const QList<Device>& devices) const
    {
        QStringList arguments{"--http-port", QString::number(httpPort), "--udp-port", QString::number(udpPort)};
        // Count 0: these terminals have no clockings of their own to post; the tests only look at
        // what the program asks and sends them.
        for (const Device& device : devices)
            arguments << "--terminal" << device.SimTerminal(0);
        return arguments;
    }

    // Returns false as soon as the deadline passes or the program is no longer running; screen
    // only grows inside this loop, so linesOf sees output up to the last wait.
    bool waitFor(const std::function<bool()>& done, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired() || program.state() != QProcess::Running)
                return false;
            program.waitForFinished(100);
            screen += QString::fromLocal8Bit(program.readAllStandardOutput());
        }
        return true;
    }

    // Values go through QVariant, so a boolean field reads as "true" or "false", as the answered
    // checks on MUTE expect.
    static QStringList of(const QJsonArray& events, const char* field, const QString& terminal)
    {
        QStringList values;
        for (const QJsonValue& value : events) {
            if (value.toObject()["terminal"].toString() == terminal)
                values << value.toObject()[field].toVariant().toString();
        }
        return values;
    }

    // The screen lines of one element.
    QStringList linesOf(int element) const
    {
        QStringList lines;
        // The element is left-aligned in six columns: 102 gives the prefix "102   : ".
        const QString prefix = QStringLiteral("%1").arg(element, -6) + QStringLiteral(": ");
        for (const QString& line : screen.split(u'\n')) {
            if (line.startsWith(prefix))
                lines << line.mid(prefix.size()).trimmed();
        }
        return lines;
    }

    QString screen;
    uint16_t httpPort = FreePort();
    uint16_t udpPort = FreeUdpPort();
};

TEST_F(XmlClientRun, StartChecksEveryTerminalAndOneThatDoesNotAnswerIsInErrorUntilItDoes)
{
    Device gate{101, "GATE", {}};
    gate.address = "127.0.0.61";
    // HALL's heads 0 and 1 are elements 2010 and 2011; with its faulty option the test expects
    // 2011 reported not working and 2010 working.
    Device hall{201, "HALL", {0, 1}};
    hall.address = "127.0.0.62";
    hall.sideOptions = "faulty=1";
    Device mute{102, "MUTE", {}};
    mute.address = "127.0.0.63";
    // With udp-silent=2 MUTE misses its first two state checks, as the two false answers below
    // show; testInterval 1 brings the periodic check that later finds it answering.
    mute.sideOptions = "udp-silent=2";
    mute.testInterval = 1;
    const QList<Device> devices{gate, hall, mute};
    XmlSimProcess sim(simArguments(devices), folder.file("sim.json"));
    ASSERT_TRUE(sim.Ready()) << sim.Errors().toStdString();
    start(devices, {},
          "[TimeSection]\r\nSendAtStart=1\r\nLegalDay=28/03/2038\r\nLegalTime=02:00:00\r\nLegalNewTime=03:00:00\r\n");

    const QString notWorking = CatalogueText(folder, "XmlDispNonOk");
    ASSERT_TRUE(waitFor([&] {
        const auto& r = sim.Report();
        return of(r.times, "terminal", "GATE").size() == 1 && of(r.times, "terminal", "HALL").size() == 1
            && linesOf(102).filter(notWorking).size() == 2;
    }, 60000)) << screen.toStdString();
    const tXmlSimReport::Summary& report = sim.Report();
    EXPECT_EQ(of(report.states, "request", "GATE"), QStringList{"READ STATUS SH 00"});
    EXPECT_EQ(of(report.legals, "dati", "GATE"), QStringList{"03280200380328030000"});
    EXPECT_EQ(of(report.legals, "term", "HALL"), QStringList{"00"});
    EXPECT_EQ(of(report.states, "answered", "MUTE"), QStringList({"false", "false"}));
    EXPECT_TRUE(of(report.times, "terminal", "MUTE").isEmpty()) << "no time while in error";
    EXPECT_EQ(linesOf(2011).filter(notWorking).size(), 1) << "head 1 of HALL";
    EXPECT_EQ(linesOf(2010).filter(CatalogueText(folder, "XmlDispOk")).size(), 1);

    // The periodic check a minute later finds it answering: the error goes
    // and the time and the change it missed follow.
    ASSERT_TRUE(waitFor([&] { return of(sim.Report().times, "terminal", "MUTE").size() == 1; }, 150000))
        << screen.toStdString();
    // The order of answers shows the recovery: two failed checks at start, then the periodic one
    // that answered.
    EXPECT_EQ(of(sim.Report().states, "answered", "MUTE"), QStringList({"false", "false", "true"}));
    EXPECT_EQ(of(sim.Report().legals, "terminal", "MUTE").size(), 1);
    EXPECT_TRUE(linesOf(102).contains(CatalogueText(folder, "XmlAnswOk")));
}

// A file row: fifteen characters the terminal does not see, the code, the text.
const QByteArray kRow = "000000000000000";

TEST_F(XmlClientRun, QueuedFilesReachTheirTerminalsOnceAndRefusedOnesLandInScarti)
{
    Device gate{101, "GATE", {}};
    gate.address = "127.0.0.61";
    Device refuser{103, "REFUSER", {}};
    refuser.address = "127.0.0.64";
    refuser.sideOptions = "files=refuse";
    const QList<Device> devices{gate, refuser};
    XmlSimProcess sim(simArguments(devices), folder.file("sim.json"));
    ASSERT_TRUE(sim.Ready()) << sim.Errors().toStdString();
    SimProcess bus(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"),
                   {"--terminal", "1:0", "--terminal", "2:0", "--row-codes", "40-49"}, folder.file("bus.json"));
    ASSERT_FALSE(bus.Device().isEmpty()) << bus.Errors().toStdString();
    folder.write("FILES/101.dat", "A1\r\nA2\r\n");
    folder.write("FILES/103.dat", "B1\r\n");
    folder.write("FILES/11.txt", kRow + "41HELLO\r\n" + kRow + "42WORLD\r\n");
    // After kRow come the two-character code and the text, so "41FIRST" is code 41 with text
    // FIRST; the unformatted short line makes this file fail after its first row was delivered.
    folder.write("FILES/12.txt", kRow + "41FIRST\r\nshort\r\n" + kRow + "41LAST\r\n");
    start(devices, ComLine(1), "[Ports]\r\nCom1=" + bus.Device().toLocal8Bit() + "\r\n");

    // Done when no file is left queued and GATE has reported its answer code.
    ASSERT_TRUE(waitFor([&] { return QDir(folder.file("FILES")).isEmpty() && !of(sim.Report().files, "rc", "GATE").isEmpty(); },
                        60000))
        << screen.toStdString();
    const tXmlSimReport::Summary& report = sim.Report();
    EXPECT_EQ(of(report.files, "content", "GATE"), QStringList{"A1\r\nA2\r\n"}) << "once";
    EXPECT_EQ(of(report.files, "name", "GATE"), QStringList{"00.dat"});
    EXPECT_EQ(of(report.files, "rc", "REFUSER"), QStringList{"0"});
    EXPECT_EQ(folder.read("SCARTI/103.dat"), "B1\r\n");
    EXPECT_EQ(folder.read("SCARTI/12.txt"), kRow + "41FIRST\r\nshort\r\n" + kRow + "41LAST\r\n")
        << "every line of the file the terminal's row failed in";
    QStringList rows;
    for (const QJsonValue& row : bus.Report()["rows"].toArray())
        rows << QString::number(row.toObject()["terminal"].toInt()) + u':' + row.toObject()["text"].toString();
    rows.sort();
    EXPECT_EQ(rows, QStringList({"1:HELLO", "1:WORLD", "2:FIRST"})) << "each row once, to its terminal";
}

} // namespace
