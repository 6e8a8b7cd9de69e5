/*
 * Runs the monitor inside the test process with its forms, setting up messages, options,
 * libraries, structure and timers in turn before the net root starts polling a simulated serial
 * line. Once clockings flow, TXmlSendForm sends the configuration to all three XML terminals on a
 * worker. The test checks that the line kept delivering, that the operator got one end message and
 * that the refuser left one log line. It then tears everything down in reverse order and reads the
 * configuration dates and the simulator's report.
 */
#include "config/messages.h"
#include "config/options.h"
#include "delivery/interface_library.h"
#include "engine/timer_manager.h"
#include "model/net.h"
#include "model/structure_loader.h"
#include "xml/config_send.h"
#include "log/event_log.h"
#include "xml/http_library.h"
#include "xml/main_thread_call.h"
#include "xml/xml_client.h"
#include "xml/xml_options.h"
#include "xml/xml_send_form.h"

#include "e2e/e2e_support.h"
#include "e2e/xml_e2e_support.h"
#include "protocol/sim_process.h"
#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The monitor itself, in this process, with its windows: a serial line
// polled on a simulated bus, and the bulk configuration send to three
// simulated XML terminals, one of which refuses. The uploads run on a worker
// while the line goes on delivering clockings.
TEST(XmlConfigurationSend, TwoTerminalsTakeItTheThirdIsLoggedAndTheLineKeepsPolling)
{
    TempProgramFolder folder;
    // The scripted operator collects messages and log lines in op for the checks below.
    ScopedScriptedOperator op;
    for (const char* name : {"Quorvin.Msg", "Quor000.so", "QuorHTTP.so"})
        folder.installDelivered(name);
    // Both bus terminals start with no clockings; with --live-ms the test expects acknowledged
    // clockings to keep rising while the uploads run.
    SimProcess bus(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"),
                   {"--terminal", "1:0", "--terminal", "2:0", "--live-ms", "100"}, folder.file("bus.json"));
    ASSERT_FALSE(bus.Device().isEmpty()) << bus.Errors().toStdString();
    const uint16_t httpPort = FreePort();
    const uint16_t udpPort = FreeUdpPort();
    QList<Device> devices{Device{101, "GATE", {}}, Device{102, "HALL", {}}, Device{103, "REFUSER", {}}};
    for (int i = 0; i < devices.size(); ++i) {
        devices[i].address = QStringLiteral("127.0.0.%1").arg(81 + i);
        devices[i].sideOptions = i == 2 ? QStringLiteral("files=refuse,slow=700") : QStringLiteral("slow=700");
    }
    QStringList arguments{"--http-port", QString::number(httpPort), "--udp-port", QString::number(udpPort)};
    for (const Device& device : devices)
        arguments << "--terminal" << device.SimTerminal(0);
    XmlSimProcess terminals(arguments, folder.file("xml.json"));
    ASSERT_TRUE(terminals.Ready()) << terminals.Errors().toStdString();

    QByteArray blocks;
    for (const Device& device : devices)
        blocks += device.Block();
    folder.write("Quorvin.Net", "0 PC\n  DESCR 'Plant'\n" + blocks + ComLine(1) + "END\n");
    folder.write("Quorvin.Ini", "[Ports]\r\nCom1=" + bus.Device().toLocal8Bit() + "\r\n[Xml]\r\nSystemId=S1\r\n"
                                    "TestHttpPort=" + QByteArray::number(httpPort) + "\r\nTestUdpPort="
                                    + QByteArray::number(udpPort) + "\r\n");
    InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
    InitOptions();
    ReadOptions();
    ReadXmlOptions();
    // Set after the options are read, so this is the value in force.
    Options().LogToScreenLevel = 1;
    ServeMainThreadCalls();
    ASSERT_TRUE(LoadInterfaceLibrary());
    ASSERT_TRUE(LoadHttpLibrary());
    ASSERT_TRUE(LoadStructureAtStart());
    CreateTimerManager(Options().NumTimers, 20);
    NetRoot()->Start();

    const auto acknowledged = [&bus] { return bus.Report()["acknowledged"].toArray().size(); };
    // At least three clockings before the send shows the line polls on its own.
    ASSERT_TRUE(RunUntil([&] { return acknowledged() >= 3; }, 30000)) << "the line polls";
    qsizetype atFirstUpload = -1;
    {
        TXmlSendForm form;
        // Records the acknowledged count at the moment of the click, the baseline for the growth
        // check once sending ends.
        QObject::connect(form.findChild<QPushButton*>("btInvia"), &QPushButton::clicked, [&] {
            atFirstUpload = acknowledged();
        });
        form.findChild<QListWidget*>("lbTerminals")->selectAll();
        form.findChild<QPushButton*>("btInvia")->click();
        // Checked right after click() returns: the uploads run on a worker, so the exit button is
        // still disabled.
        EXPECT_FALSE(form.findChild<QPushButton*>("btEsce")->isEnabled()) << "while sending";
        ASSERT_TRUE(RunUntil([&] { return form.findChild<QPushButton*>("btEsce")->isEnabled(); }, 60000));
        EXPECT_GT(acknowledged(), atFirstUpload + 5) << "clockings kept coming during some two seconds of uploads";
        EXPECT_EQ(op->messages, QStringList{Msg("SendEnded")});
    }
    // The log lines reach op->logLines only after the buffer is drained.
    DrainLogBuffer();
    // The prefix is the element left-aligned in six columns, followed by the catalogue's
    // XmlCommError text: one such line for the refusing terminal 103.
    EXPECT_EQ(op->logLines.filter(QStringLiteral("103   : ") + Msg("XmlCommError")).size(), 1)
        << op->logLines.join(u'\n').toStdString();
    StopXmlClient();
    FreeNetRoot();
    FreeTimerManager();
    FreeHttpLibrary();
    FreeInterfaceLibrary();

    // The two terminals that took the configuration have a date recorded; the refuser has none.
    EXPECT_FALSE(ConfigDateOf(101).isEmpty());
    EXPECT_FALSE(ConfigDateOf(102).isEmpty());
    EXPECT_TRUE(ConfigDateOf(103).isEmpty());
    std::map<QString, QString> answered;
    for (const QJsonValue& value : terminals.Report().configurations)
        answered[value.toObject()["terminal"].toString()] = value.toObject()["rc"].toString();
    EXPECT_EQ(answered, (std::map<QString, QString>{{"GATE", "170"}, {"HALL", "170"}, {"REFUSER", "0"}}));
    for (const QJsonValue& value : terminals.Report().configurations)
        EXPECT_EQ(value.toObject()["sysid"].toString(), "S1");
    DoneMessages();
}

} // namespace
