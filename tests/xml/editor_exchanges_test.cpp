/*
 * Drives the structure editor's XML exchanges against the xml-term-sim program, with the delivered
 * HTTP library loaded and the XML options pointed at the simulator's ports. Each test checks the
 * outcome message an exchange returns, or the text of the tMsgError it raises for bad input or a
 * failed connection. Tests then read back from the simulated terminal what was sent.
 */
#include "config/files.h"
#include "config/messages.h"
#include "xml/editor_exchanges.h"
#include "xml/http_library.h"
#include "xml/xml_lookup.h"
#include "xml/xml_options.h"

#include "protocol/sim_process.h"
#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"
#include "xml_sim_report.h"

#include <QTcpServer>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

// The structure editor's XML exchanges against two simulated terminals:
// GATE at 127.0.0.71, and one at 127.0.0.72 where nothing listens for HTTP.
class EditorExchanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered("QuorHTTP.so");
        ASSERT_TRUE(LoadHttpLibrary());
        // Binding to port 0 on the terminal's address gets free TCP and UDP ports from the system.
        // Both sockets are closed once the options hold the ports, so the simulator can listen on
        // them.
        QTcpServer http;
        http.listen(QHostAddress(QStringLiteral("127.0.0.71")), 0);
        QUdpSocket udp;
        udp.bind(QHostAddress(QStringLiteral("127.0.0.71")), 0);
        tXmlOptions options;
        options.TestHttpPort = http.serverPort();
        options.TestUdpPort = udp.localPort();
        options.SystemId = QStringLiteral("PLANT");
        options.indirizzoPrimario = QStringLiteral("10.0.0.1");
        options.Servizio = QStringLiteral("8080");
        SetXmlOptions(options);
        http.close();
        udp.close();
        sim = std::make_unique<SimProcess>(
            QStringLiteral(QUORVIN_PROGRAM_DIR "/xml-term-sim"),
            QStringList{"--http-port", QString::number(options.TestHttpPort), "--udp-port",
                        QString::number(options.TestUdpPort), "--terminal", "name=GATE,address=127.0.0.71",
                        "--terminal", "name=DEAF,address=127.0.0.72,http=refuse"},
            folder.file("sim.json"));
        // The test goes no further unless the simulator reports ready, and its error output is
        // shown if not.
        ASSERT_EQ(sim->Device(), "ready") << sim->Errors().toStdString();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp.
        sim.reset();
        SetXmlOptions({});
        FreeHttpLibrary();
    }

    // Returns the text of the tMsgError the exchange throws, or a marker text when it throws none,
    // so one comparison covers both outcomes.
    static QString raised(const std::function<void()>& exchange)
    {
        try {
            exchange();
        } catch (const tMsgError& error) {
            return error.Text();
        }
        return QStringLiteral("<nothing raised>");
    }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
    std::unique_ptr<SimProcess> sim;
};

TEST_F(EditorExchanges, TheTerminalIsRecognisedByItsName)
{
    EXPECT_EQ(CheckTerminalExists("127.0.0.71", "GATE"), Msg("XmlTermKnown"));
    // A known address under another name is answered with the name the terminal reports.
    EXPECT_EQ(CheckTerminalExists("127.0.0.71", "OTHER"), MsgFormat("XmlTermNamed", {"GATE"}));
    EXPECT_EQ(raised([] { CheckTerminalExists(" ", "GATE"); }), Msg("IpReq"));
    // DEAF refuses HTTP, so the communication error is raised with " 1" appended.
    EXPECT_EQ(raised([] { CheckTerminalExists("127.0.0.72", "DEAF"); }), Msg("XmlCommError") + " 1")
        << "no connection";
}

TEST_F(EditorExchanges, BuiltConfigurationIsTakenAndReadBack)
{
    EXPECT_EQ(raised([] { SendBuiltConfiguration("127.0.0.71", {"", 1, false}); }), Msg("NameReq"));
    // An action level of 0 lies outside the accepted range of 1 to 65535.
    EXPECT_EQ(raised([] { SendBuiltConfiguration("127.0.0.71", {"GATE", 0, false}); }),
              MsgFormat("OutOfLimits", {1, 65535}));
    EXPECT_EQ(SendBuiltConfiguration("127.0.0.71", {"GATE", 7, false}), Msg("XmlSetDone"));
    const tTerminalStatus status = ReceiveTerminalStatus("127.0.0.71");
    EXPECT_EQ(status.outcome, Msg("XmlReceived"));
    EXPECT_EQ(status.name, "GATE");
    EXPECT_EQ(status.primary, "10.0.0.1");
    EXPECT_EQ(status.secondary, "") << "the configuration named no second address";
    const QDomDocument document = ParseXml(ReceiveConfiguration("127.0.0.71"));
    // The system id comes from the XML options, and the second field of the send (7) lands in
    // actlevel.
    EXPECT_EQ(GetText(document, "config/parms/sysid"), "PLANT");
    EXPECT_EQ(GetText(document, "config/events/actlevel"), "7");
}

TEST_F(EditorExchanges, TypeFileIsSentWithTheMonitorsValues)
{
    EXPECT_EQ(raised([] { SendTypeConfiguration("127.0.0.71", "", {"GATE", 1, false}); }), Msg("TypeReq"));
    EXPECT_EQ(raised([] { SendTypeConfiguration("127.0.0.71", "none.xml", {"GATE", 1, false}); }),
              Msg("XmlCfgNotRead"));
    folder.write("XmlCfg/std.xml",
                 "<config><parms><ip>1.2.3.4</ip><beep>1</beep><timeout id=\"2\">1</timeout></parms><events/></config>");
    EXPECT_EQ(SendTypeConfiguration("127.0.0.71", "std.xml", {"GATE", 3, true}), Msg("XmlCfgSent"));
    const QDomDocument document = ParseXml(ReceiveConfiguration("127.0.0.71"));
    EXPECT_EQ(GetText(document, "config/parms/beep"), "1");
    // The file's ip element is not passed on while beep is, and timeout 2 becomes 800 because the
    // send's last field is true.
    EXPECT_TRUE(FindNode(document, "config/parms/ip").isNull());
    EXPECT_EQ(GetText(document, "config/parms/timeout", MakeTerm("id", "2").get()), "800") << "over ISDN";
}

} // namespace
