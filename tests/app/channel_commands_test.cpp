/*
 * Tests the commands that clients send over the command channel, against a tree read from
 * structure text. The tree holds a serial line with a terminal and a concentrator with one
 * sub-terminal, and a multi-head XML device with one head. A recording port keeps every text, list
 * and disconnect in order, and each test takes what was sent since its last look. The controller
 * drives acquisition, and a held line keeps the installation stopping until the test releases it.
 * A derived fixture puts in an inline XML backend over a scripted transport so that transfers
 * finish inside the call, and restores the previous backend afterwards.
 */
#include "app/channel_commands.h"
#include "app/channel_fixture.h"
#include "app/controller.h"
#include "app/command_line.h"
#include "model/net.h"
#include "model/structure_loader.h"
#include "platform/clock.h"
#include "xml/xml_config.h"

#include "support/structure_text.h"
#include "xml/scripted_transport.h"

#include <QSignalSpy>

#include <set>
#include <thread>

namespace {

// A serial line with terminal 5 and concentrator 13 with sub-terminal 131,
// and a multi-head XML terminal 51 with head 53.
QByteArray Structure()
{
    using namespace structure_text;
    // The options given to terminal 5 appear as fields of its TERMLIST line.
    const QByteArray gate = Terminal(2, 5, "RM5100", "Gate", 5, {},
                                     {.type = 2, .programmable = true, .idMode = 1, .idLength = 4, .idValue = "AB"});
    const QByteArray hall =
        Terminal(2, 13, "TALON", "Hall", 3, Terminal(3, 131, "MIRAL", "Hall east", 1), {.compressed = true});
    const QByteArray head = Terminal(2, 53, "XTERM", "Head", 3, {}, {.type = 1, .more = "MODEL 1"});
    // KIND 1 makes device 51 multi-head, so its text must carry the HEADS key that LoadKeys then
    // expects.
    return Root(SerialLine(1, 1, 0, gate + hall) + R"(  51 XMLTERM
    DESCR 'Multi'
    IPADDRESS '10.0.0.6'
    TYPE 'base.xml'
    NAME 'MULTI1'
    SENT FALSE
    TESTINTERVAL 2
    KIND 1
    XMLMODEL 1
    XMLSTRING ''
    HEADS 4
    ISDN FALSE
    LEVEL 1
)" + head + "  END\n");
}

// A line that keeps the installation in Stopping until the test lets it report.
class HeldLine : public tElement {
public:
    // Stop does nothing here, so the root cannot finish stopping until the test calls
    // ReportStopped.
    HeldLine(tElement* parent, int32_t id) : tElement(parent, id, QStringLiteral("held"), QStringLiteral("LINE")) {}
    bool IsLine() const override { return true; }
    void Stop() override {}
    void ReportStopped() { fParent->ChildStopped(); }
};

struct Sent {
    tClientHandle client;
    char what; // 't' text, 'l' list, 'x' disconnect
    QStringList lines;
    bool operator==(const Sent&) const = default;
};

// PrintTo lets a failed comparison print each sent item as client, kind and lines.
void PrintTo(const Sent& sent, std::ostream* out)
{
    *out << sent.client << ' ' << sent.what << " [" << sent.lines.join(u',').toStdString() << ']';
}

class RecordingPort : public tChannelPort {
public:
    void SendText(tClientHandle client, const QString& text) override { sent.push_back({client, 't', {text}}); }
    void SendList(tClientHandle client, const QStringList& lines) override { sent.push_back({client, 'l', lines}); }
    void Disconnect(tClientHandle client) override { sent.push_back({client, 'x', {}}); }

    // What was sent since the last call.
    std::vector<Sent> Take() { return std::exchange(sent, {}); }

    std::vector<Sent> sent;
};

class ChannelCommands : public ChannelFixture {
protected:
    void SetUp() override
    {
        ChannelFixture::SetUp();
        InitModelLists();
        // The switches are reset both here and in TearDown, so a test that sets them does not leak
        // into the next one.
        Switches() = CommandLineSwitches{};
        tStructureRead read = ReadStructureLines(QString::fromLatin1(Structure()).split(u'\n'));
        // A structure that fails to read stops the test here and shows the error code.
        ASSERT_TRUE(read.Ok()) << read.error.code;
        SetNetRoot(std::move(read.root));
        commands = std::make_unique<tChannelCommands>(port, controller);
    }

    void TearDown() override
    {
        commands.reset();
        FreeNetRoot();
        Switches() = CommandLineSwitches{};
        // The clock goes back to system time because some tests freeze it.
        platform::Clock::UseSystemTime();
        ChannelFixture::TearDown();
    }

    // A tree whose only line stops when the test says.
    HeldLine& holdAcquisition()
    {
        // The root read in SetUp is replaced by a bare root holding only the held line.
        SetNetRoot(std::make_unique<tNet>(nullptr, 0, QString()));
        auto line = std::make_unique<HeldLine>(NetRoot(), 1);
        HeldLine& held = *line;
        NetRoot()->AddChild(std::move(line));
        // The root's stopped handler is linked to the controller, so releasing the line completes
        // the stop.
        NetRoot()->SetAcquisitionStoppedHandler([this] { controller.AcquisitionStopped(); });
        return held;
    }

    // This dereferences the search result, so the id must exist in the tree.
    tElement& element(int32_t id) { return *NetRoot()->FindById(id); }

    void send(tClientHandle client, const QStringList& lines) { commands->DispatchCommand(client, lines); }

    RecordingPort port;
    tController controller;
    std::unique_ptr<tChannelCommands> commands;
};

} // namespace

TEST_F(ChannelCommands, ImmediateRepliesGoToTheClientThatAsked)
{
    struct Case {
        QStringList request;
        std::vector<Sent> reply;
    };
    // TERMLIST echoes its arguments and then lists every terminal in tree order, the XML device
    // and its head included, but not the serial line. Command names must match exactly; an empty
    // or unknown command gets no reply.
    const Case cases[] = {
        {{"CONNECT", "X"}, {{4, 'l', {"CONNECT", "X", "OK"}}}},
        {{"ISREADY"}, {{4, 'l', {"ISREADY", "KO"}}}},
        {{"TERMLIST", "kept"},
         {{4, 'l', {"TERMLIST", "kept", "5|RM5100|Gate|5|2|1|0|1|4|AB|0|", "13|TALON|Hall|3|0|0|1|0|0||0|",
                    "131|MIRAL|Hall east|1|0|0|0|0|0||0|", "51|XMLTERM|Multi|0|0|0|0|0|0|base.xml|0|",
                    "53|XTERM|Head|3|1|0|0|0|0||0|"}}}},
        // Commands are compared exactly; anything else is passed over.
        {{"termlist"}, {}},
        {{"HELLO", "X"}, {}},
        {{"", "CONNECT"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.join(u',').toStdString());
        send(4, c.request);
        EXPECT_EQ(port.Take(), c.reply);
    }
    // A terminal in error says so at the end of its line.
    element(131).fInError = true;
    // Without arguments, entry 3 is sub-terminal 131, after the echo, terminal 5 and concentrator
    // 13.
    send(4, {"TERMLIST"});
    EXPECT_EQ(port.Take().front().lines.value(3), "131|MIRAL|Hall east|1|0|0|0|0|0||1|");
}

TEST_F(ChannelCommands, IsReadyOnlyWhileAcquisitionRunsAndStoppingReachesEveryListedClient)
{
    // The held line keeps the stop in the Stopping state until ReportStopped is called.
    HeldLine& line = holdAcquisition();
    commands->Ch1Connect(1);
    commands->Ch1Connect(2);
    controller.StartAcquisition();
    send(1, {"ISREADY"});
    EXPECT_EQ(port.Take(), (std::vector<Sent>{{1, 'l', {"ISREADY", "OK"}}}));

    controller.StopAcquisition();
    send(1, {"ISREADY"});
    EXPECT_EQ(port.Take(), (std::vector<Sent>{{1, 'l', {"ISREADY", "KO"}}})) << "Stopping is not running";

    // The STOPPING notice goes to each connected client, in table order, only once the line has
    // reported.
    line.ReportStopped();
    EXPECT_EQ(port.Take(), (std::vector<Sent>{{1, 't', {"STOPPING"}}, {2, 't', {"STOPPING"}}}));
}

TEST_F(ChannelCommands, TheTableHoldsThirtyTwoClientsAndTheRestHearNoNotices)
{
    // Client 33 finds the table full, and connecting client 5 again adds no second entry, so 32
    // are listed.
    for (tClientHandle client = 1; client <= 33; ++client)
        commands->Ch1Connect(client);
    commands->Ch1Connect(5);
    ASSERT_EQ(commands->Table().Clients().size(), 32u);

    // A removal moves the last client into the freed place.
    commands->Ch1Disconnect(2);
    // Removing an unknown client changes nothing. Client 32 now sits at index 1, where client 2
    // was.
    commands->Ch1Disconnect(99);
    EXPECT_EQ(commands->Table().Clients()[1], 32u);
    commands->Ch1Connect(33);

    commands->NotifyStopping();
    const std::vector<Sent> notices = port.Take();
    ASSERT_EQ(notices.size(), 32u);
    std::set<tClientHandle> told;
    for (const Sent& s : notices)
        told.insert(s.client);
    EXPECT_EQ(told.count(2), 0u);
    EXPECT_EQ(told.count(33), 1u) << "a place freed is taken by the next client";

    // A client outside the table is still served.
    commands->Ch1Disconnect(7);
    // Client 7 is off the table, yet CONNECT still gets its reply without listing it again.
    send(7, {"CONNECT"});
    EXPECT_EQ(port.Take().size(), 1u);

    // The program ends: every listed client hears it, once.
    commands.reset();
    // 31 clients are left after 7 left, and each gets one disconnect when the commands object is
    // destroyed.
    const std::vector<Sent> goodbyes = port.Take();
    EXPECT_EQ(goodbyes.size(), 31u);
    EXPECT_TRUE(std::all_of(goodbyes.begin(), goodbyes.end(), [](const Sent& s) { return s.what == 'x'; }));
}

TEST_F(ChannelCommands, AMessageGoesToTheTerminalAndItsOutcomeLater)
{
    // The first three characters form the message code, so 001 becomes character 1. A terminal
    // addressed directly gets message address -1.
    send(4, {"SENDMSG", "5", "001Hello"});
    tElement& terminal = element(5);
    EXPECT_TRUE(terminal.fSendMsg);
    EXPECT_EQ(terminal.fMessage, QStringLiteral("\x01Hello"));
    EXPECT_EQ(terminal.fMessageOwner, 4u);
    EXPECT_EQ(terminal.fMsgAddress, -1);
    EXPECT_TRUE(port.Take().empty()) << "the reply waits for the terminal";

    // The result is answered to client 4 with the terminal's number.
    ReplyMessageResult(4, 5, true);
    EXPECT_EQ(port.Take(), (std::vector<Sent>{{4, 'l', {"SENDMSG", "OK", "5"}}}));

    // The code is taken to its low eight bits; the text to 255 characters.
    send(4, {"SENDMSG", "5", "300" + QString(300, u'x')});
    // Code 300 keeps its low eight bits, 44, and the 300 characters of text are cut to 255.
    EXPECT_EQ(terminal.fMessage, QChar(300 & 0xFF) + QString(255, u'x'));
}

TEST_F(ChannelCommands, AMessageForASubTerminalGoesThroughItsConcentratorAndIsAnsweredForTheSubTerminal)
{
    // The message lands on concentrator 13 with message address 1, which is the address of
    // sub-terminal 131.
    send(4, {"SENDMSG", "131", "002Hi"});
    tElement& concentrator = element(13);
    EXPECT_FALSE(element(131).fSendMsg);
    EXPECT_TRUE(concentrator.fSendMsg);
    EXPECT_EQ(concentrator.fMessage, QStringLiteral("\x02Hi"));
    EXPECT_EQ(concentrator.fMsgAddress, 1);

    // The concentrator reports under its own number.
    ReplyMessageResult(4, 13, false);
    EXPECT_EQ(port.Take(), (std::vector<Sent>{{4, 'l', {"SENDMSG", "KO", "131"}}}));
}

TEST_F(ChannelCommands, AMessageThatCannotBeQueuedIsAnsweredKoAtOnce)
{
    struct Case {
        QStringList request;
        const char* logged;
    };
    // An unknown number is logged as NotId. A non-digit or empty number, a non-digit code, a text
    // too short to hold a code, or a missing text is logged as ChBadSendMsg.
    const Case cases[] = {
        {{"SENDMSG", "99", "001Hi"}, "NotId"},
        {{"SENDMSG", "x5", "001Hi"}, "ChBadSendMsg"},
        {{"SENDMSG", "", "001Hi"}, "ChBadSendMsg"},
        {{"SENDMSG", "5", "0A1Hi"}, "ChBadSendMsg"},
        {{"SENDMSG", "5", "01"}, "ChBadSendMsg"},
        {{"SENDMSG", "5"}, "ChBadSendMsg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.join(u',').toStdString());
        logged.clear();
        send(4, c.request);
        EXPECT_EQ(port.Take(), (std::vector<Sent>{{4, 'l', {"SENDMSG", "KO"}}}));
        EXPECT_EQ(LoggedWith(c.logged), 1);
        EXPECT_FALSE(element(5).fSendMsg);
    }
}

// A second message for the same concentrator replaces the first. Client 4 hears KO at once, and
// client 6 is answered when the result comes.
TEST_F(ChannelCommands, AMessageReplacedBeforeItWasShownIsAnsweredKo)
{
    send(4, {"SENDMSG", "131", "001First"});
    send(6, {"SENDMSG", "131", "001Second"});
    EXPECT_EQ(port.Take(), (std::vector<Sent>{{4, 'l', {"SENDMSG", "KO", "131"}}}));
    EXPECT_EQ(element(13).fMessage, QStringLiteral("\x01Second"));
    ReplyMessageResult(6, 13, true);
    EXPECT_EQ(port.Take(), (std::vector<Sent>{{6, 'l', {"SENDMSG", "OK", "131"}}}));
}

TEST_F(ChannelCommands, SetLegalStoresTheNextChangeAndAnnouncesIt)
{
    platform::Clock::Freeze(platform::EncodeDateTime({2024, 1, 15}, {10, 0, 0}));
    // The value reads as month 03, day 31, time 0200 and new time 0300. The year, 2024, is taken
    // from the frozen clock, and every serial terminal is flagged to receive the change.
    send(4, {"SETLEGAL", "033102000300"});
    EXPECT_EQ(Options().LegalDay, platform::EncodeDate(2024, 3, 31));
    EXPECT_EQ(Options().LegalTime, platform::EncodeTime(2, 0, 0));
    EXPECT_EQ(Options().LegalNewTime, platform::EncodeTime(3, 0, 0));
    EXPECT_TRUE(folder.read("Quorvin.Ini").contains("LegalDay"));
    EXPECT_TRUE(element(5).fSendLegal);
    EXPECT_TRUE(element(13).fSendLegal);
    EXPECT_TRUE(port.Take().empty()) << "SETLEGAL has no reply";
}

TEST_F(ChannelCommands, SetLegalWithABadValueChangesNothing)
{
    platform::Clock::Freeze(platform::EncodeDateTime({2024, 1, 15}, {10, 0, 0}));
    const platform::tDateTime before = platform::EncodeDate(2024, 10, 27);
    // The bad values are: a non-digit new time, 30 February, month 13, hour 25, minute 60, ten
    // digits, thirteen digits, an empty value and a leading sign. Each is logged once.
    for (const char* value : {"03300200AB00", "023002000300", "133102000300", "033125000300", "033102600300",
                              "0331020003", "0331020003000", "", "-33102000300"}) {
        SCOPED_TRACE(value);
        logged.clear();
        // LegalDay is set before each case, so the check after the command really shows that
        // nothing changed.
        Options().LegalDay = before;
        send(4, {"SETLEGAL", QString::fromLatin1(value)});
        EXPECT_EQ(Options().LegalDay, before);
        EXPECT_FALSE(element(5).fSendLegal);
        EXPECT_FALSE(folder.read("Quorvin.Ini").contains("LegalDay"));
        EXPECT_EQ(LoggedWith("ChBadSetLegal"), 1);
    }
    EXPECT_TRUE(port.Take().empty());
}

// The XML terminals' exchanges run at once against a script.
class ChannelSendFile : public ChannelCommands {
protected:
    void SetUp() override
    {
        ChannelCommands::SetUp();
        // The backend in force is kept so that TearDown can put it back.
        previousBackend = InstallXmlBackend(std::make_unique<InlineBackend>(transport));
        // This is the program file the transfer test sends; it lies under the programs folder.
        folder.write("programs/sub/prog.bin", "PROGRAM");
    }

    void TearDown() override
    {
        InstallXmlBackend(std::move(previousBackend));
        ChannelCommands::TearDown();
    }

    ScriptedTransport transport;
    std::unique_ptr<tXmlBackend> previousBackend;
};

TEST_F(ChannelSendFile, SendFileHandsTheRequestToTheXmlFileSender)
{
    const QByteArray accepted = "<?xml version=\"1.0\"?><resp><file rc=\"1\"/></resp>";
    transport.httpOutcomes = {ScriptedTransport::Completed(accepted)};
    // The file name carries spaces and a backslash; it still resolves to the file written in
    // SetUp.
    send(6, {"SENDFILE", "53", " sub\\prog.bin "});
    // A head's program goes to its device, named after the head.
    ASSERT_EQ(transport.calls.size(), 1);
    // Head 53 has no address of its own, so the upload goes to device 51's IP address.
    EXPECT_EQ(transport.calls[0].address, "10.0.0.6");
    EXPECT_EQ(transport.calls[0].body,
              FormUploadBody(upload_kind::kProgram, QStringLiteral("korvane.t03"), "PROGRAM"));
    // The reply carries the device's answer body as it came, and is sent only after the transfer
    // has ended.
    EXPECT_EQ(port.Take(), (std::vector<Sent>{{6, 'l', {"SENDFILE", "0", "OK", QString::fromLatin1(accepted)}}}))
        << "answered when the transfer ends";
    EXPECT_FALSE(element(51).fBusy);
}

TEST_F(ChannelSendFile, SendFileRefusesWhatIsNoXmlTerminalAndFilesOutsideThePrograms)
{
    // Missing, unreadable, and a serial terminal that a transfer would only
    // put in error.
    for (const char* number : {"99", "x", "5"}) {
        SCOPED_TRACE(number);
        // Each refusal echoes the number that was asked for.
        send(4, {"SENDFILE", QString::fromLatin1(number), "sub/prog.bin"});
        EXPECT_EQ(port.Take(), (std::vector<Sent>{{4, 'l', {"SENDFILE", QString::fromLatin1(number), "KO"}}}));
    }
    // Names that climb out of the programs folder, an absolute path, an empty name and a bare
    // parent reference are each refused and logged once. No HTTP call is made for any of them.
    for (const char* name : {"../Quorvin.Ini", "/etc/passwd", "a/../../Quorvin.Ini", "..\\Quorvin.Ini", "", ".."}) {
        SCOPED_TRACE(name);
        logged.clear();
        send(4, {"SENDFILE", "51", QString::fromLatin1(name)});
        EXPECT_EQ(port.Take(), (std::vector<Sent>{{4, 'l', {"SENDFILE", "51", "KO"}}}));
        EXPECT_EQ(LoggedWith("ChBadFileName"), 1);
    }
    EXPECT_TRUE(transport.calls.isEmpty());
    EXPECT_FALSE(element(5).InError());
}

TEST_F(ChannelCommands, TheControllersMessagesReachIt)
{
    // The test expects message 1026 to flag terminal 5 for a time send, and 1025 to be logged as
    // unknown. It expects 1024 with argument 1 to set the quit switch and a single pass limit of
    // 1, and, with acquisition idle, to ask the controller to close at once.
    commands->UserMessage(1026, 0, 0);
    EXPECT_TRUE(element(5).fSendTime);

    commands->UserMessage(1025, 0, 0);
    EXPECT_EQ(LoggedWith("ChUnknownMessage"), 1);

    QSignalSpy closing(&controller, &tController::closeRequested);
    commands->UserMessage(1024, 1, 0);
    EXPECT_TRUE(Switches().QuitSwitch);
    EXPECT_EQ(Switches().SinglePassLimit, 1);
    EXPECT_EQ(closing.count(), 1) << "idle: the program ends at once";
}

TEST_F(ChannelCommands, WatchingClientsHearEachTerminalsErrorStateAndOthersNothing)
{
    // The clock is frozen so that every TERMSTATE line carries the same time, in the form
    // day/month/year hours:minutes:seconds.
    platform::Clock::Freeze(platform::EncodeDate(2026, 3, 9) + platform::EncodeTime(7, 5, 30));
    // Client 1 is connected but not watching, so it gets no TERMSTATE. WATCH itself gets no reply
    // from client 2.
    commands->Ch1Connect(1);
    send(2, {"WATCH"});
    EXPECT_EQ(port.Take(), std::vector<Sent>{}) << "no reply";

    element(131).SetInError();
    element(53).SetInError();
    // A line's error is not reported. Setting the same state again is not reported either, and
    // clearing an error is reported with 0.
    element(1).SetInError(); // a line is no terminal
    element(131).SetInError(); // no change
    element(131).ClearError();
    EXPECT_EQ(port.Take(), (std::vector<Sent>{{2, 't', {"TERMSTATE|131|1|09/03/2026 07:05:30|"}},
                                              {2, 't', {"TERMSTATE|53|1|09/03/2026 07:05:30|"}},
                                              {2, 't', {"TERMSTATE|131|0|09/03/2026 07:05:30|"}}}));

    // A change made on a worker thread reaches the client from the event loop.
    std::thread worker([&] { element(5).SetInError(); });
    // A change made on another thread is queued to the event loop, so nothing arrives until the
    // events are processed.
    worker.join();
    EXPECT_EQ(port.Take(), std::vector<Sent>{});
    QCoreApplication::processEvents();
    EXPECT_EQ(port.Take(), (std::vector<Sent>{{2, 't', {"TERMSTATE|5|1|09/03/2026 07:05:30|"}}}));

    // A watching client is listed for the notices as well, until it leaves.
    commands->NotifyStopping();
    // The watching client 2 gets STOPPING after connected client 1. Once it disconnects, it hears
    // no further states.
    EXPECT_EQ(port.Take(), (std::vector<Sent>{{1, 't', {"STOPPING"}}, {2, 't', {"STOPPING"}}}));
    commands->Ch1Disconnect(2);
    element(5).ClearError();
    EXPECT_EQ(port.Take(), std::vector<Sent>{});
}
