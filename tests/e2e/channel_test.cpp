/*
 * Runs the real program headless against a simulated bus, or against xml-term-sim for an XML
 * device, and talks to it over its command channel. It uses ChannelClient, a raw socket and the
 * quorvin-ctl tool. start and startXml write the structure and ini and launch with /A. sendFile
 * repeats a SENDFILE while the device answers busy, and ctl runs quorvin-ctl and keeps its output
 * lines. The tests cover terminal lists, messages, the daylight-saving change, misbehaving
 * clients, stopping over the channel, text encoding on the wire and sending a program to an XML
 * head.
 */
#include "e2e/e2e_support.h"
#include "e2e/xml_e2e_support.h"
#include "protocol/sim_process.h"

#include "support/channel_client.h"
#include "support/structure_text.h"

#include <QDate>
#include <QFileInfo>
#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// One serial line with terminal 11 and concentrator 13 with sub-terminal 131.
QByteArray Structure(const QByteArray& description)
{
    using namespace structure_text;
    return Root(SerialLine(1, 1, 0,
                           Terminal(2, 11, "RM5100", description, 1)
                               + Terminal(2, 13, "TALON", "Hall", 3, Terminal(3, 131, "MIRAL", "Hall east", 1))));
}

// Simulated terminals at address 1 and at sub-terminal 1 behind address 3, matching Structure.
const QStringList kBus{"--terminal", "1:5", "--terminal", "3:5/1:5"};

struct CtlRun {
    // Stays -1 when quorvin-ctl does not finish within 60 seconds.
    int exitCode = -1;
    QStringList lines;
};

// The real program, headless, acquiring from a simulated bus, and programs
// talking to it over the command channel.
class ChannelEndToEnd : public HeadlessProgramTest {
protected:
    void start(SimProcess& sim, const QByteArray& structure)
    {
        ASSERT_FALSE(sim.Device().isEmpty()) << sim.Errors().toStdString();
        folder.write("Quorvin.Net", structure);
        folder.write("Quorvin.Ini", "[Ports]\r\nCom1=" + sim.Device().toLocal8Bit()
                                        + "\r\n[Generals]\r\nResolution=20\r\n[LogOptions]\r\nLogToScreenLevel=1\r\n");
        ASSERT_TRUE(StartHeadless(program, folder, {"/A"}));
    }

    // An installation of XML devices only, played by xml-term-sim.
    void startXml(const QList<Device>& devices, uint16_t httpPort, uint16_t udpPort)
    {
        QByteArray blocks;
        for (const Device& device : devices)
            blocks += device.Block();
        folder.write("Quorvin.Net", "0 PC\n  DESCR 'Plant'\n" + blocks + "END\n");
        // Servizio gets a free port of its own; the HTTP and UDP ports are the ones the simulator
        // listens on.
        folder.write("Quorvin.Ini", "[Xml]\r\nServizio=" + QByteArray::number(FreePort()) + "\r\nTestHttpPort="
                                        + QByteArray::number(httpPort) + "\r\nTestUdpPort="
                                        + QByteArray::number(udpPort) + "\r\n[Generals]\r\nResolution=20\r\n");
        ASSERT_TRUE(StartHeadless(program, folder, {"/A"}));
    }

    QString socketPath() const { return folder.file("Quorvin.sock"); }

    // Asks again while the device is still busy with the exchanges that
    // acquisition starts with; the reply to the last request.
    QStringList sendFile(ChannelClient& client, const QString& element, const QString& name)
    {
        // The reply that means the device is still busy.
        const QStringList busy{"SENDFILE", "0", "KO", CatalogueText(folder, "XmlBusy")};
        QDeadlineTimer deadline(60000);
        for (;;) {
            client.SendLines({"SENDFILE", element, name});
            const QStringList reply = client.NextLines(60000);
            // Any other reply, or the busy one once 60 seconds have passed, is returned; otherwise
            // the loop waits 200 ms and asks again.
            if (reply != busy || deadline.hasExpired())
                return reply;
            program.waitForFinished(200);
        }
    }

    CtlRun ctl(const QStringList& arguments)
    {
        QProcess process;
        // --timeout 30 bounds the tool's own wait, and the test allows it 60 seconds.
        process.start(QStringLiteral(QUORVIN_PROGRAM_DIR "/quorvin-ctl"),
                      QStringList{"--home", folder.path(), "--timeout", "30"} + arguments);
        CtlRun run;
        if (!process.waitForFinished(60000))
            return run;
        run.exitCode = process.exitCode();
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                run.lines << QString::fromUtf8(line);
        }
        return run;
    }
};

// The event loop that waited for the clients may have seen the end already.
bool Ended(QProcess& process)
{
    // waitForFinished returns false for a process that has already stopped, so the state is
    // checked first.
    return process.state() == QProcess::NotRunning || process.waitForFinished(20000);
}

QJsonArray MessagesOf(SimProcess& sim)
{
    return sim.Report()["messages"].toArray();
}

} // namespace

TEST_F(ChannelEndToEnd, ProgramsTalkToTheRunningMonitorAndHearWhenItStops)
{
    SimProcess sim(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"), kBus, folder.file("report.json"));
    start(sim, Structure("Gate"));
    ChannelClient client(41);
    ASSERT_TRUE(ReachChannel(program, folder, client)) << program.readAllStandardError().toStdString();
    client.Hello();
    client.SendLines({"CONNECT", "X"});
    EXPECT_EQ(client.NextLines(), (QStringList{"CONNECT", "X", "OK"}));
    ASSERT_TRUE(AwaitAcquiring(program, client));

    // The last field tells whether the terminal is in error at the moment.
    client.SendLines({"TERMLIST"});
    QStringList terminals = client.NextLines();
    // Fields past the tenth are cut, leaving the first ten of each line.
    for (QString& line : terminals)
        line = line.section(u'|', 0, 9);
    EXPECT_EQ(terminals, (QStringList{"TERMLIST", "11|RM5100|Gate|1|0|0|0|0|0|", "13|TALON|Hall|3|0|0|0|0|0|",
                                      "131|MIRAL|Hall east|1|0|0|0|0|0|"}));

    // A message is answered once the terminal has taken it; a sub-terminal
    // takes it through its concentrator.
    client.SendLines({"SENDMSG", "11", "001Hello"});
    // In 001Hello the first three digits are the code, 1, and the rest is the text. sub is -1 for
    // terminal 11, which is not behind a concentrator.
    EXPECT_EQ(client.NextLines(), (QStringList{"SENDMSG", "OK", "11"}));
    QJsonArray messages = MessagesOf(sim);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject()["terminal"].toInt(), 1);
    EXPECT_EQ(messages[0].toObject()["sub"].toInt(), -1);
    EXPECT_EQ(messages[0].toObject()["code"].toInt(), 1);
    EXPECT_EQ(messages[0].toObject()["text"].toString(), "Hello");
    client.SendLines({"SENDMSG", "131", "002Sub"});
    EXPECT_EQ(client.NextLines(), (QStringList{"SENDMSG", "OK", "131"}));
    messages = MessagesOf(sim);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1].toObject()["terminal"].toInt(), 3);
    EXPECT_EQ(messages[1].toObject()["sub"].toInt(), 1);
    EXPECT_EQ(messages[1].toObject()["text"].toString(), "Sub");

    // An element that does not exist gets KO with no element.
    client.SendLines({"SENDMSG", "99", "001Nobody"});
    EXPECT_EQ(client.NextLines(), (QStringList{"SENDMSG", "KO"}));

    // The next daylight-saving change reaches the terminals when its day is
    // still to come this year.
    const QDate tomorrow = QDate::currentDate().addDays(1);
    const int answered = client.answers;
    // The value is month and day followed by 0200 and 0300. answers counts replies, so the wait
    // ends with this one.
    client.SendLines({"SETLEGAL", tomorrow.toString("MMdd") + "0200" + "0300"});
    ASSERT_TRUE(client.WaitUntil([&] { return client.answers > answered; }));
    EXPECT_TRUE(folder.read("Quorvin.Ini").contains("LegalDay=" + tomorrow.toString("dd/MM/yyyy").toLatin1()));
    // The simulator is checked only when tomorrow falls in the same year.
    if (tomorrow.year() == QDate::currentDate().year()) {
        ASSERT_TRUE(client.WaitUntil([&] { return sim.Report()["legal"].toArray().size() >= 2; }));
        EXPECT_TRUE(sim.Report()["legal"].toArray()[0].toObject()["value"].toString().startsWith(
            tomorrow.toString("yyyy-MM-dd 02:00 -> 03:00")));
    }

    // A program that sends garbage loses its connection, one that never
    // reads loses its own; the others are served all the while.
    ChannelClient garbage(42);
    ASSERT_TRUE(garbage.Connect(socketPath()));
    // Text that is not a channel frame closes the connection, and the screen later shows
    // ChFrameTooLong.
    garbage.Send("HELLO MONITOR\r\n");
    EXPECT_TRUE(garbage.WaitClosed());
    RawClient slow(socketPath());
    ASSERT_TRUE(slow.Connected());
    const QString padding(400000, u'p');
    int requests = 0;
    // slow writes TERMLIST requests padded to 400000 characters and never reads. The loop stops
    // when a write fails, after at most 64 writes, and client must be answered after each one.
    while (requests < 64 && slow.Write(channel_wire::EncodeCopyData(
                                43, channel_wire::tDataKind::List, channel_wire::JoinLines({"TERMLIST", padding})))) {
        ++requests;
        client.SendLines({"ISREADY"});
        ASSERT_EQ(client.NextLines(), (QStringList{"ISREADY", "OK"}));
    }
    EXPECT_LT(requests, 64) << "the monitor drops a program that lets its replies pile up";

    // quorvin-ctl reads the same replies.
    const CtlRun ready = ctl({"isready"});
    // quorvin-ctl exits 0 on OK and 1 on KO.
    EXPECT_EQ(ready.exitCode, 0);
    EXPECT_EQ(ready.lines, (QStringList{"ISREADY", "OK"}));
    const CtlRun list = ctl({"termlist"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.lines.size(), 4);
    const CtlRun missing = ctl({"sendmsg", "99", "1", "Nobody"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.lines, (QStringList{"SENDMSG", "KO"}));
    const CtlRun shown = ctl({"sendmsg", "11", "3", "Good", "morning"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.lines, (QStringList{"SENDMSG", "OK", "11"}));

    // Message 1024 stops acquisition and then the program: every listed
    // client hears "STOPPING", then the disconnect.
    const auto monitorHandle = static_cast<uint32_t>(program.processId());
    ChannelClient listener(44);
    ASSERT_TRUE(listener.Connect(socketPath()));
    listener.Hello();
    QProcess watch;
    watch.setReadChannel(QProcess::StandardError);
    watch.start(QStringLiteral(QUORVIN_PROGRAM_DIR "/quorvin-ctl"), {"--home", folder.path(), "watch"});
    ASSERT_TRUE(watch.waitForReadyRead(20000)) << "watching";
    // Once this is answered, the monitor has read what came before it.
    client.SendLines({"ISREADY"});
    ASSERT_EQ(client.NextLines(), (QStringList{"ISREADY", "OK"}));
    const auto earlier = static_cast<std::ptrdiff_t>(client.texts.size());
    // The stop message and an ISREADY go out in one write.
    client.Send(channel_wire::EncodeUserMessage(channel_wire::kStopMessage, 1, 0)
                + channel_wire::EncodeCopyData(41, channel_wire::tDataKind::List,
                                               channel_wire::JoinLines({"ISREADY"})));
    // Each client sees its connection close after exactly one Disconnect control carrying the
    // monitor's process id.
    for (ChannelClient* c : {&client, &listener}) {
        ASSERT_TRUE(c->WaitClosed());
        ASSERT_EQ(c->controls.size(), 1u);
        EXPECT_EQ(c->controls[0].parameter, static_cast<uint32_t>(channel_wire::tControl::Disconnect));
        EXPECT_EQ(c->controls[0].handle, monitorHandle);
    }
    // The stop begins at once, so the request right after it finds
    // acquisition not running; "STOPPING" follows once it has ended, before
    // or after that reply depending on when the monitor read the request.
    EXPECT_THAT(std::vector<QStringList>(client.texts.begin() + earlier, client.texts.end()),
                ::testing::UnorderedElementsAre(QStringList{"ISREADY", "KO"}, QStringList{"STOPPING"}));
    EXPECT_EQ(listener.texts.back(), QStringList{"STOPPING"});
    ASSERT_TRUE(Ended(program));
    EXPECT_EQ(program.exitCode(), 0);
    // The socket file is removed on the way out.
    EXPECT_FALSE(QFileInfo::exists(socketPath()));
    ASSERT_TRUE(Ended(watch));
    EXPECT_EQ(watch.exitCode(), 0);
    EXPECT_EQ(watch.readAllStandardOutput(), "STOPPING\n");

    const QString screen = QString::fromLocal8Bit(program.readAllStandardOutput());
    // Only the part of each catalogue text before its first % is looked for.
    EXPECT_TRUE(screen.contains(CatalogueText(folder, "ChFrameTooLong").section(u'%', 0, 0))) << screen.toStdString();
    EXPECT_TRUE(screen.contains(CatalogueText(folder, "ChSlowClient").section(u'%', 0, 0))) << screen.toStdString();
    // With the monitor gone, quorvin-ctl exits 2.
    EXPECT_EQ(ctl({"isready"}).exitCode, 2) << "nobody listens any more";
}

TEST_F(ChannelEndToEnd, ADescriptionInTheWindowsCodePageKeepsItsAccentsOnTheWire)
{
    SimProcess sim(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"), kBus, folder.file("report.json"));
    // \xe8 and \xf9 are è and ù in the Windows code page.
    start(sim, Structure("Reparto \xe8 pi\xf9"));
    ChannelClient client(51);
    ASSERT_TRUE(ReachChannel(program, folder, client)) << program.readAllStandardError().toStdString();
    client.SendLines({"TERMLIST"});
    const QStringList lines = client.NextLines();
    ASSERT_EQ(lines.size(), 4);
    // TERMLIST gives the description in UTF-8, and the last data frame's bytes are exactly the
    // joined lines.
    EXPECT_EQ(lines[1], QStringLiteral("11|RM5100|Reparto è più|1|0|0|0|0|0||0|"));
    EXPECT_EQ(client.data.back().bytes, channel_wire::JoinLines(lines)) << "UTF-8 on the wire";
}

TEST_F(ChannelEndToEnd, AProgramForAnXmlHeadGoesToItsDeviceAndTheClientHearsTheEnd)
{
    Device hall{201, "HALL", {0, 1}};
    hall.address = "127.0.0.71";
    const uint16_t httpPort = FreePort();
    const uint16_t udpPort = FreeUdpPort();
    XmlSimProcess sim({"--http-port", QString::number(httpPort), "--udp-port", QString::number(udpPort), "--terminal",
                       hall.SimTerminal(0)},
                      folder.file("sim.json"));
    ASSERT_TRUE(sim.Ready()) << sim.Errors().toStdString();
    folder.write("programs/clock.bin", "PROGRAM");
    startXml({hall}, httpPort, udpPort);
    ChannelClient client(61);
    ASSERT_TRUE(ReachChannel(program, folder, client)) << program.readAllStandardError().toStdString();

    // The program is asked for by name; it was written under programs/ in the folder, and
    // ElementOf(1) gives the head's element.
    const QStringList reply = sendFile(client, QString::number(hall.ElementOf(1)), "clock.bin");
    ASSERT_EQ(reply.size(), 4) << ::testing::PrintToString(reply);
    EXPECT_EQ(reply.mid(0, 3), (QStringList{"SENDFILE", "0", "OK"}));
    // The fourth line holds the terminal's reply, which carries rc="1".
    EXPECT_TRUE(reply[3].contains("rc=\"1\"")) << "the terminal's reply";
    ASSERT_TRUE(client.WaitUntil([&] { return !sim.Report().files.isEmpty(); }));
    const QJsonArray files = sim.Report().files;
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].toObject()["terminal"].toString(), "HALL");
    EXPECT_EQ(files[0].toObject()["kind"].toString(), "3");
    EXPECT_EQ(files[0].toObject()["name"].toString(), "korvane.t01");
    EXPECT_EQ(files[0].toObject()["content"].toString(), "PROGRAM");

    // A name that climbs out of the programs folder is refused with KO, and nothing more reaches
    // the simulator.
    const CtlRun outside = ctl({"sendfile", "201", "../Quorvin.Ini"});
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_EQ(outside.lines, (QStringList{"SENDFILE", "201", "KO"}));
    EXPECT_EQ(sim.Report().files.size(), 1);
}
