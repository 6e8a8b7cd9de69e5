/*
 * Checks the tNet root of the element tree through its public calls. Children are attached with
 * AddTo, and the fixture counts calls to the acquisition-stopped handler. Start and Stop are
 * traced through fPending and the PendingLine stub, which finishes only when the test says so. The
 * tests also cover lookups by line number, LK8800 port and remote address, the bare driver XML,
 * the ValidateUnique error codes 105 and 106, and the summary header built from files in a
 * temporary program folder. The global root setter is checked last.
 */
#include "model/net.h"

#include "drivers/vanta_master.h"
#include "drivers/vanta_slave.h"
#include "engine/line.h"
#include "engine/lk8800.h"
#include "engine/serial_line.h"
#include "engine/talon.h"
#include "model/scan_exception.h"
#include "remote/modem.h"
#include "remote/tserver.h"
#include "support/temp_program_folder.h"
#include "xml/xml_term.h"

#include <QTextStream>

#include <gmock/gmock.h>

#include <memory>

namespace {

// Builds a T with an empty name, gives ownership to parent through AddChild and returns a raw
// pointer, so a test can set fields after the child is attached; the pointer lives as long as the
// parent keeps the child.
template <class T>
T* AddTo(tElement* parent, int32_t id, const QString& kind)
{
    auto child = std::make_unique<T>(parent, id, QString(), kind);
    // The pointer is taken before the move, because child is empty once AddChild owns the object.
    T* raw = child.get();
    parent->AddChild(std::move(child));
    return raw;
}

// A line whose task closes later, as a serial line's does.
class PendingLine : public tSerialLine {
public:
    using tSerialLine::tSerialLine;
    // Counts Start calls so a test can see that the net started this line.
    int starts = 0;
    // Opens no port, so the line's task stays open until Finish is called.
    void Start() override { ++starts; }
    void Stop() override {}
    // Reports the line as stopped to its parent; the net counts these reports against fPending.
    void Finish() { fParent->ChildStopped(); }
};

class NetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before each test, so stoppedCalls counts every report that acquisition has
        // stopped.
        net.SetAcquisitionStoppedHandler([this] { ++stoppedCalls; });
    }

    tTServer* AddServer(int32_t id, const QString& address, const QString& port)
    {
        tTServer* server = AddTo<tTServer>(&net, id, QStringLiteral("TSERVER"));
        server->fAddress = address;
        server->fPort = port;
        return server;
    }

    // The code of the structure error the tree raises, 0 when it is sound.
    int ValidationCode()
    {
        // Only tScanException is caught here; any other exception propagates and gtest fails the
        // test.
        try {
            net.ValidateUnique();
        } catch (const tScanException& e) {
            return e.Code();
        }
        return 0;
    }

    // Parent null, id 0 and empty name make this the root of its own tree; the fixture never
    // installs it through SetNetRoot.
    tNet net{nullptr, 0, QString()};
    int stoppedCalls = 0;
};

} // namespace

TEST_F(NetTest, StopWithoutLinesReportsStoppedAtOnce)
{
    // The flag is set first so the test can show that Stop clears it.
    net.fFailed = true;
    net.Stop();
    // With no lines there is nothing to wait for, so the handler runs inside Stop.
    EXPECT_EQ(stoppedCalls, 1);
    EXPECT_FALSE(net.fFailed);
}

TEST_F(NetTest, StopWaitsForEveryLineEnabledOrNot)
{
    PendingLine* first = AddTo<PendingLine>(&net, 1, QStringLiteral("COM"));
    PendingLine* second = AddTo<PendingLine>(&net, 2, QStringLiteral("COM"));
    // A disabled line without terminals answers Stop at once.
    tSerialLine* disabled = AddTo<tSerialLine>(&net, 3, QStringLiteral("COM"));
    // Disabled, and with no terminals, so it answers Stop at once and is left out of fPending.
    disabled->fEnabled = false;

    net.Start();
    // Only the two enabled lines count, which gives 2.
    EXPECT_EQ(net.fPending, 2);
    EXPECT_EQ(first->starts, 1);

    net.Stop();
    // Both lines are still pending, so the handler has not run.
    EXPECT_EQ(stoppedCalls, 0);
    first->Finish();
    // One line is still open, so the count stays at 0.
    EXPECT_EQ(stoppedCalls, 0);
    second->Finish();
    // The last pending line closing is what fires the handler, exactly once.
    EXPECT_EQ(stoppedCalls, 1);
}

TEST_F(NetTest, StartResetsTheRunAndAsksForStatusChecks)
{
    tSerialLine* line = AddTo<tSerialLine>(&net, 1, QStringLiteral("COM"));
    // A disabled line does not open its port, yet its terminals are asked for status.
    line->fEnabled = false;
    tTalon* terminal = AddTo<tTalon>(line, 2, QStringLiteral("TALON"));
    // Set to a nonzero value so the reset to 0 can be seen.
    terminal->fLastCheck = 5;
    net.fFailed = true;

    // Clears fFailed and marks each terminal for a status check, even one under a disabled line.
    net.Start();
    EXPECT_FALSE(net.fFailed);
    EXPECT_TRUE(terminal->fStatusCheck);
    EXPECT_EQ(terminal->fLastCheck, 0);
}

TEST_F(NetTest, LineAndNetworkLookups)
{
    // An empty tree answers -1 for both lookups.
    EXPECT_EQ(net.GetMaxLineNumber(), -1);
    EXPECT_EQ(net.GetMaxLk8800Port(), -1);

    tSerialLine* com = AddTo<tSerialLine>(&net, 1, QStringLiteral("COM"));
    com->fLineNo = 2;
    tModem* modem = AddTo<tModem>(&net, 2, QStringLiteral("MODEM"));
    modem->fLineNo = 5;
    tLk8800* card = AddTo<tLk8800>(&net, 3, QStringLiteral("LK8800"));
    card->fPortNo = 1;
    // A card's own lines are not the PC's ports.
    AddTo<tLine>(card, 4, QStringLiteral("LINE"))->fLineNo = 9;

    EXPECT_EQ(net.GetMaxLineNumber(), 5);
    EXPECT_EQ(net.FindLine(2), com);
    EXPECT_EQ(net.FindLine(5), modem);
    // Number 9 exists only under the card, so FindLine, which searches the PC's lines, returns
    // null.
    EXPECT_EQ(net.FindLine(9), nullptr);
    EXPECT_EQ(net.GetMaxLk8800Port(), 1);
    EXPECT_EQ(net.FindLk8800(1), card);
    // No card sits on port 0.
    EXPECT_EQ(net.FindLk8800(0), nullptr);
}

TEST_F(NetTest, FindRemoteComparesWithoutCase)
{
    tTServer* server = AddServer(1, QStringLiteral("ts-a"), QStringLiteral("4001"));
    tXmlTerm* xml = AddTo<tXmlTerm>(&net, 2, QStringLiteral("XMLTERM"));
    xml->fIpAddress = QStringLiteral("Door-1");
    tVantaMaster* master = AddTo<tVantaMaster>(&net, 3, QStringLiteral("VANTAMASTER"));
    master->fIp = QStringLiteral("10.0.0.9");
    master->fPort = 3001;

    // The address matches without regard to case, but the port must match exactly: 4001 finds the
    // server and 4002 finds nothing.
    EXPECT_EQ(net.FindRemote(QStringLiteral("TS-A"), QStringLiteral("4001")), server);
    EXPECT_EQ(net.FindRemote(QStringLiteral("TS-A"), QStringLiteral("4002")), nullptr);
    // The XML terminal is found for port "80" even though the test sets no port on it.
    EXPECT_EQ(net.FindRemote(QStringLiteral("door-1"), QStringLiteral("80")), xml);
    // The master's numeric port 3001 is compared against the text port.
    EXPECT_EQ(net.FindRemote(QStringLiteral("10.0.0.9"), QStringLiteral("3001")), master);
    EXPECT_EQ(net.FindRemote(QStringLiteral("10.0.0.9"), QStringLiteral("3002")), nullptr);
    EXPECT_TRUE(net.HasVantaMaster());
}

TEST_F(NetTest, DriverXmlOfAnEmptyRootIsTheBareFrame)
{
    // An XML declaration and an empty terminals element, each line ended by CRLF.
    const QString frame = QStringLiteral("<?xml version=\"1.0\"?>\r\n<terminals>\r\n</terminals>\r\n");
    EXPECT_EQ(net.GetDriverXml(false, true), frame);
    EXPECT_EQ(net.GetDriverIdXml(), frame);
}

TEST_F(NetTest, DuplicateLineNumberIsError105)
{
    AddTo<tSerialLine>(&net, 1, QStringLiteral("COM"));
    // Both lines get id 1.
    AddTo<tSerialLine>(&net, 1, QStringLiteral("COM"));
    EXPECT_EQ(ValidationCode(), 105);
}

TEST_F(NetTest, SameServerTwiceIsError106)
{
    AddServer(1, QStringLiteral("10.0.0.1"), QStringLiteral("1234"));
    // Same address and same port on two servers.
    AddServer(2, QStringLiteral("10.0.0.1"), QStringLiteral("1234"));
    EXPECT_EQ(ValidationCode(), 106);
}

TEST_F(NetTest, AddressAndPortDoNotRunTogether)
{
    AddServer(1, QStringLiteral("10.0.0.1"), QStringLiteral("1234"));
    // Joining address and port without a separator would give the same text for both servers; the
    // check keeps the two fields apart and passes.
    AddServer(2, QStringLiteral("10.0.0.12"), QStringLiteral("234"));
    EXPECT_EQ(ValidationCode(), 0);
}

TEST_F(NetTest, SameXmlTerminalAddressTwiceIsError106)
{
    AddTo<tXmlTerm>(&net, 1, QStringLiteral("XMLTERM"))->fIpAddress = QStringLiteral("10.0.0.5");
    AddTo<tXmlTerm>(&net, 2, QStringLiteral("XMLTERM"))->fIpAddress = QStringLiteral("10.0.0.5");
    EXPECT_EQ(ValidationCode(), 106);
}

TEST_F(NetTest, UniquenessIsReportedForTheFirstDuplicateInFileOrder)
{
    // Pre-order meets the second server's address before the number its
    // terminal repeats.
    AddServer(1, QStringLiteral("ts"), QStringLiteral("1"));
    tTServer* second = AddServer(2, QStringLiteral("ts"), QStringLiteral("1"));
    // The terminal reuses the first server's id 1, which would give 105; the repeated address is
    // met first, so the result is 106.
    AddTo<tTalon>(second, 1, QStringLiteral("TALON"));
    EXPECT_EQ(ValidationCode(), 106);
}

TEST_F(NetTest, VantaElementsAreNotCheckedAndTerminalServersByNumberAndAddress)
{
    // The driver library numbers its own terminals: its elements are not checked at all.
    tVantaMaster* a = AddTo<tVantaMaster>(&net, 1, QStringLiteral("VANTAMASTER"));
    // Same id and same address as the first master, yet no error is raised.
    tVantaMaster* b = AddTo<tVantaMaster>(&net, 1, QStringLiteral("VANTAMASTER"));
    a->fIp = b->fIp = QStringLiteral("10.0.0.7");
    AddTo<tVantaSlave>(a, 3, QStringLiteral("VANTASLAVE"));
    // Each slave has id 3 under its master, and this still passes.
    AddTo<tVantaSlave>(b, 3, QStringLiteral("VANTASLAVE"));
    EXPECT_EQ(ValidationCode(), 0);

    // A terminal server's number is checked like every other line's: log
    // lines, the channel and the interface library tell elements apart by it.
    tTServer* ts = AddTo<tTServer>(&net, 3, QStringLiteral("TSERVER"));
    ts->fAddress = QStringLiteral("ts-a");
    ts->fPort = QStringLiteral("4001");
    AddTo<tTalon>(ts, 4, QStringLiteral("TALON"));
    EXPECT_EQ(ValidationCode(), 0);
    // This repeats the server's own id 3, which is the duplicate number reported as 105.
    AddTo<tTalon>(ts, 3, QStringLiteral("TALON"));
    EXPECT_EQ(ValidationCode(), 105);
}

TEST_F(NetTest, SummaryHeaderCarriesStartAndStopTimes)
{
    TempProgramFolder folder;
    // WriteSummary takes its header lines Sum1 to Sum6 from this message file; Sum3 and Sum4 each
    // hold one %s.
    folder.write(QStringLiteral("Quorvin.Msg"),
                 "[Messages]\r\nSum1=S1\r\nSum2=S2\r\nSum3=from %s\r\nSum4=to %s\r\nSum5=S5\r\nSum6=S6\r\n");
    // The start and stop times that fill those %s slots are read from the Events section.
    folder.write(QStringLiteral("Quorvin.Ini"),
                 "[Events]\r\nStartTime=01/02/2026 08:00:00\r\nStopTime=01/02/2026 09:30:00\r\n");

    QString text;
    QTextStream out(&text);
    net.WriteSummary(out);
    out.flush();
    // The header runs Sum1, Sum2, a blank line, the two time lines, a blank line, then Sum5, Sum6
    // and a blank line; each line ends in CRLF.
    EXPECT_EQ(text, QStringLiteral("S1\r\nS2\r\n\r\nfrom 01/02/2026 08:00:00\r\nto 01/02/2026 09:30:00\r\n\r\n"
                                   "S5\r\nS6\r\n\r\n"));
}

TEST(NetRootTest, SetAndFree)
{
    // No root may be installed yet; the fixture tests never call SetNetRoot, so they leave none
    // behind.
    EXPECT_EQ(NetRoot(), nullptr);
    auto root = std::make_unique<tNet>(nullptr, 0, QString());
    tNet* raw = root.get();
    // SetNetRoot takes ownership, so raw stays valid until FreeNetRoot.
    SetNetRoot(std::move(root));
    EXPECT_EQ(NetRoot(), raw);
    // Once installed, the root shows the kNet picture and the kind "PC".
    EXPECT_EQ(raw->fPicture, picture::kNet);
    EXPECT_EQ(raw->fKind, QStringLiteral("PC"));
    FreeNetRoot();
    EXPECT_EQ(NetRoot(), nullptr);
}
