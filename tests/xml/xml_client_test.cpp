/*
 * Drives the XML client one scheduler tick at a time over the three-device fixture, and checks
 * through the scripted transport which requests go out, in what order and with what bodies. SetUp
 * freezes the clock, so texts built from the current time are fixed. It also collects screen log
 * lines, which logged() reduces to "element: text". Each tick runs at most one action for a
 * device, chosen by the priority the first test shows. Direct calls such as StartStatusCheck,
 * StartTimeSend and StartProgramSend skip the scheduler and finish at once against the script.
 * Flags, error state and files then show the outcome.
 */
#include "config/files.h"
#include "config/messages.h"
#include "config/options.h"
#include "log/event_log.h"
#include "platform/client_reply.h"
#include "platform/web_accepting.h"
#include "xml/http_library.h"
#include "xml/xml_client.h"
#include "xml/xml_config.h"
#include "xml/xml_options.h"
#include "xml_fixture.h"
#include "scripted_transport.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using End = tHttpOutcome::End;

// A reply whose file element has rc 1; file and program uploads treat it as taken, but a
// configuration upload does not.
const QByteArray kAccepted = "<?xml version=\"1.0\"?><resp><file rc=\"1\"/></resp>";

// The client over the three devices of XmlInstallation, its exchanges run at
// once against a script, the clock frozen, the screen log collected.
class XmlClientTest : public ::testing::Test {
protected:
    // Order matters: the library is installed into the program folder before it is loaded, and the
    // replaced backend is kept in previous so TearDown can put it back. The final logged()
    // discards whatever setup wrote, so each test sees only its own lines.
    void SetUp() override
    {
        folder.installDelivered("QuorHTTP.so");
        ASSERT_TRUE(LoadHttpLibrary());
        previous = InstallXmlBackend(std::make_unique<InlineBackend>(transport));
        SetWebAccepting(true);
        tXmlOptions options;
        // The status check goes to the UDP port and every HTTP call to the HTTP port, as the
        // expected request strings and call ports show.
        options.TestUdpPort = 7666;
        options.TestHttpPort = 7500;
        SetXmlOptions(options);
        InitOptions();
        Options().LogToScreenLevel = 3;
        SetScreenLogging(true);
        SetFilterAll(true);
        // Frozen so the time text in bodies is predictable, and time moves only when a test calls
        // Advance.
        platform::Clock::Freeze(platform::EncodeDateTime({2026, 3, 9}, {14, 5, 30}));
        logged();
    }
    // Undoes SetUp's global changes so the next test starts with the earlier backend, no reply
    // handler and the system clock. It runs before the members are destroyed, so the backend built
    // over transport is swapped out while transport still exists.
    void TearDown() override
    {
        InstallXmlBackend(std::move(previous));
        SetWebAccepting(false);
        SetXmlOptions({});
        SetClientReplyHandler({});
        platform::Clock::UseSystemTime();
        FreeHttpLibrary();
        Options().LogToScreenLevel = 0;
    }

    // The screen lines logged since the last call, as "element: text".
    QStringList logged()
    {
        DrainLogBuffer();
        QStringList lines;
        // Each line is split at its first colon: "10 : text: more" gives "10" and "text: more", so
        // the result is "10: text: more". The lines are cleared once read.
        for (const QString& line : op->logLines)
            lines << line.section(u':', 0, 0).trimmed() + QStringLiteral(": ") + line.section(u':', 1).trimmed();
        op->logLines.clear();
        return lines;
    }

    // One call is one scheduler second at the frozen time; time-based rules only see time pass
    // after Clock::Advance.
    void tick() { NetRoot()->ScheduleTick(platform::Clock::Now()); }

    // The file is named by the target element's id with the given extension under FILES; the
    // client picks it up for that element on a later tick.
    void queueFile(int32_t element, const char* name, const QByteArray& content)
    {
        folder.write(QStringLiteral("FILES/%1.%2").arg(element).arg(QLatin1String(name)), content);
    }

    // State requests come first and HTTP paths after, whatever their real order, so a test that
    // mixes both must expect this order.
    QStringList requests() const
    {
        QStringList sent = transport.stateRequests;
        for (const tHttpCall& call : transport.calls)
            sent << QString::fromLatin1(call.path);
        return sent;
    }

    // Members are built in declaration order, so the folder exists before the operator and
    // installation and is removed last.
    TempProgramFolder folder;
    ScopedScriptedOperator op;
    XmlInstallation plant;
    ScriptedTransport transport;
    std::unique_ptr<tXmlBackend> previous;
};

// The gate's three flags and a queued file are all pending. Each tick sends exactly one request,
// in the order status check, legal time, time, file, and a fifth tick sends nothing. The
// legal-time call carries id 08 with LegalText, the time call id 01 with TimeText of the frozen
// clock.
TEST_F(XmlClientTest, EachSecondTheFirstRuleThatAppliesRuns)
{
    tXmlTerm& gate = *plant.gate;
    gate.fStatusCheck = gate.fSendLegal = gate.fSendTime = true;
    Options().LegalDay = platform::EncodeDate(2026, 10, 25);
    Options().LegalTime = platform::EncodeTime(3, 0, 0);
    Options().LegalNewTime = platform::EncodeTime(2, 0, 0);
    queueFile(10, "dat", "row\r\n");
    // Three HTTP outcomes for the two commands and the file; only the upload needs kAccepted to
    // count as taken.
    transport.stateReplies = {QByteArray("OK00000000")};
    transport.httpOutcomes = {ScriptedTransport::Completed({}), ScriptedTransport::Completed({}),
                              ScriptedTransport::Completed(kAccepted)};
    QStringList expected{"127.0.0.10:7666 READ STATUS SH 00"};
    tick();
    EXPECT_EQ(requests(), expected);
    for (const char* path : {"/command", "/command", "/files"}) {
        tick();
        expected << path;
        EXPECT_EQ(requests(), expected);
    }
    tick();
    EXPECT_EQ(requests(), expected) << "nothing left to do";
    EXPECT_EQ(transport.calls[0].body, "pwd=tarvis&term=00&id=08&dati=10250300261025020000\r\n");
    EXPECT_EQ(transport.calls[1].body, "pwd=tarvis&term=00&id=01&dati=260309140530\r\n");
    EXPECT_FALSE(gate.fStatusCheck || gate.fSendLegal || gate.fSendTime || gate.fBusy);
    EXPECT_FALSE(QFile::exists(folder.file("FILES/10.dat"))) << "taken by the terminal";
}

// An error blocks the legal and time sends but not the file upload, which goes as 00.dat. A later
// status check that gets a ten-character answer clears the error, and the next tick then sends a
// command again.
TEST_F(XmlClientTest, ADeviceInErrorGetsChecksAndFilesButNoTime)
{
    plant.gate->SetInError();
    plant.gate->fSendTime = plant.gate->fSendLegal = true;
    queueFile(10, "a", "row\r\n");
    transport.httpOutcomes = {ScriptedTransport::Completed(kAccepted)};
    tick();
    ASSERT_EQ(requests(), QStringList{"/files"});
    EXPECT_EQ(transport.calls[0].headers.value(0).second, "Nf: \\00.dat");
    plant.gate->fStatusCheck = true;
    transport.stateReplies = {QByteArray("OK00000000")};
    tick();
    EXPECT_FALSE(plant.gate->InError()) << "the check cleared it";
    tick();
    EXPECT_EQ(requests().last(), "/command") << "time again once the error is gone";
}

// With PollTimer1 at 5 and an interval of 1, the periodic check comes due 300 seconds after the
// first tick records fLastCheck. At 299 seconds nothing goes; at 300 the check is sent and logged
// as periodic. An interval of 0 stops it even an hour later.
TEST_F(XmlClientTest, PeriodicCheckFirstOnlyRecordsTheTime)
{
    tXmlOptions options = XmlOptions();
    options.PollTimer1 = 5;
    SetXmlOptions(options);
    plant.gate->fTestInterval = 1;
    tick();
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(plant.gate->fLastCheck, platform::Clock::Now());
    platform::Clock::Advance(4 * 60 + 59);
    tick();
    EXPECT_TRUE(requests().isEmpty());
    platform::Clock::Advance(1);
    transport.stateReplies = {QByteArray("OK00000000")};
    tick();
    EXPECT_EQ(requests(), QStringList{"127.0.0.10:7666 READ STATUS SH 00"});
    EXPECT_TRUE(logged().contains("10: " + Msg("XmlSendPeriodic") + " READ STATUS SH 00"));
    plant.gate->fTestInterval = 0;
    platform::Clock::Advance(3600);
    tick();
    EXPECT_EQ(requests().size(), 1) << "no interval, no periodic check";
}

TEST_F(XmlClientTest, NothingRunsForADisabledOrBusyDeviceOrWhileNotAcquiring)
{
    // Each pass restores enabled, not busy and accepting, sets a pending check, then applies one
    // condition, so each condition is shown to block the check on its own.
    const std::function<void()> conditions[] = {
        [this] { plant.gate->Disable(); },
        [this] { plant.gate->fBusy = true; },
        [] { SetWebAccepting(false); },
    };
    for (const auto& condition : conditions) {
        plant.gate->Enable();
        plant.gate->fBusy = false;
        SetWebAccepting(true);
        plant.gate->fStatusCheck = true;
        condition();
        tick();
        EXPECT_TRUE(requests().isEmpty());
    }
}

// A converter serves one terminal per tick by its address: two ticks give status checks for 01 and
// 02, and files queued for terminals 7 and 32 go as 01.dat and 02.dat.
TEST_F(XmlClientTest, ConverterTerminalsTakeTurnsOnePerSecond)
{
    plant.conv->RequestStatusCheck();
    transport.stateReplies = {QByteArray("OK00000010"), QByteArray("OK00000020")};
    tick();
    tick();
    EXPECT_EQ(requests(), QStringList({"127.0.0.30:7666 READ STATUS SH 01", "127.0.0.30:7666 READ STATUS SH 02"}));
    queueFile(7, "x", "a\r\n");
    queueFile(32, "x", "b\r\n");
    transport.httpOutcomes = {ScriptedTransport::Completed(kAccepted), ScriptedTransport::Completed(kAccepted)};
    tick();
    tick();
    ASSERT_EQ(transport.calls.size(), 2);
    EXPECT_EQ(transport.calls[0].headers.value(0).second, "Nf: \\01.dat");
    EXPECT_EQ(transport.calls[1].headers.value(0).second, "Nf: \\02.dat");
    // With the current turn's terminal marked busy, the tick sends nothing although a new file is
    // queued for terminal 7.
    plant.conv->fChildren.At(plant.conv->fTurn)->fBusy = true;
    queueFile(7, "y", "c\r\n");
    tick();
    EXPECT_EQ(transport.calls.size(), 2) << "the turn's terminal is busy: nothing this second";
}

// Files are queued for head 21 and for device 20. Over two ticks only the device's file goes,
// under the name in its header, and the head's file stays in FILES.
TEST_F(XmlClientTest, HeadsAreServedOnlyThroughTheirDevice)
{
    queueFile(21, "x", "a\r\n");
    queueFile(20, "x", "b\r\n");
    transport.httpOutcomes = {ScriptedTransport::Completed(kAccepted)};
    tick();
    tick();
    ASSERT_EQ(transport.calls.size(), 1);
    EXPECT_EQ(transport.calls[0].headers.value(0).second, "Nf: \\rm5100.dat");
    EXPECT_TRUE(QFile::exists(folder.file("FILES/21.x")));
}

// One status-check scenario: the scripted replies in order, with nullopt meaning a network error;
// the number of requests expected; and whether the device must end in error.
struct SingleCase {
    const char* name;
    std::vector<std::optional<QByteArray>> replies;
    int requests;
    bool inError;
};

class SingleStateCheck : public XmlClientTest, public ::testing::WithParamInterface<SingleCase> {};

// A reply of exactly ten characters counts as working. Any other length, an empty reply or a
// network error is retried once after a 2000 ms pause, and a second failure puts the device in
// error. Each request waits 4000 ms, and busy and the check flag are cleared in every case.
TEST_P(SingleStateCheck, TenCharactersMeanWorkingAndTwoFailuresTwoSecondsApartAnError)
{
    const SingleCase& c = GetParam();
    transport.stateReplies.assign(c.replies.begin(), c.replies.end());
    StartStatusCheck(*plant.gate, false);
    EXPECT_EQ(transport.stateRequests.size(), c.requests);
    EXPECT_EQ(transport.pauses, c.requests == 2 ? QList<int>{2000} : QList<int>{});
    EXPECT_EQ(transport.lastWaitMs, 4000);
    EXPECT_EQ(plant.gate->InError(), c.inError);
    EXPECT_FALSE(plant.gate->fBusy || plant.gate->fStatusCheck);
}

// Nine and eleven characters both fail, so the length must be exactly ten; NoneThenTen shows that
// a successful retry leaves no error.
INSTANTIATE_TEST_SUITE_P(
    Replies, SingleStateCheck,
    ::testing::Values(SingleCase{"Ten", {QByteArray("0123456789")}, 1, false},
                      SingleCase{"Nine", {QByteArray("012345678"), QByteArray("012345678")}, 2, true},
                      SingleCase{"Eleven", {QByteArray("01234567890"), QByteArray("01234567890")}, 2, true},
                      SingleCase{"NoneThenTen", {QByteArray(), QByteArray("0123456789")}, 2, false},
                      SingleCase{"NetworkErrorTwice", {std::nullopt, std::nullopt}, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A network error is logged as the timeout message and the retry's answer as received, and the
// last line is the answer-ok message.
TEST_F(XmlClientTest, NetworkErrorIsLoggedAsNoAnswer)
{
    transport.stateReplies = {std::nullopt, QByteArray("0123456789")};
    StartStatusCheck(*plant.gate, false);
    const QStringList lines = logged();
    EXPECT_TRUE(lines.contains("10: " + Msg("XmlTimeout")));
    EXPECT_TRUE(lines.contains("10: " + Msg("XmlAnswerReceived") + " 0123456789"));
    EXPECT_EQ(lines.last(), "10: " + Msg("XmlAnswOk"));
}

// Expected error state of the hall and of its heads at address 0 and address 1 after a single
// reply.
struct MultiCase {
    const char* name;
    QByteArray reply;
    bool deviceInError;
    bool head0InError;
    bool head1InError;
};

class MultiStateCheck : public XmlClientTest, public ::testing::WithParamInterface<MultiCase> {};

// A multi device gets one request for all its heads and no retry, whatever the reply. A reply too
// short for its form, or none at all, puts the device in error and leaves the heads as they were.
TEST_P(MultiStateCheck, OneReplyTellsEveryHeadAndIsNeverTriedTwice)
{
    const MultiCase& c = GetParam();
    transport.stateReplies = {c.reply};
    StartStatusCheck(*plant.hall, false);
    EXPECT_EQ(transport.stateRequests, QStringList{"127.0.0.20:7666 READ STATUS SH 00"});
    EXPECT_TRUE(transport.pauses.isEmpty());
    EXPECT_EQ(plant.hall->InError(), c.deviceInError);
    EXPECT_EQ(plant.hall->FindTerminal(0)->InError(), c.head0InError);
    EXPECT_EQ(plant.hall->FindTerminal(1)->InError(), c.head1InError);
}

// LongForm is 20 characters, with '3' at position 13 for head 0 and '1' at 14 for head 1, so only
// head 1 is in error; one character fewer fails. In the 10-character short form, '?' and 'V' mark
// a head in error while '3' and 'A' do not; nine characters fail.
INSTANTIATE_TEST_SUITE_P(
    Replies, MultiStateCheck,
    ::testing::Values(
        // Long form: head n at character 13 + n.
        MultiCase{"LongForm", "S00000000000" "31" "333333", false, false, true},
        MultiCase{"LongFormTooShort", "S00000000000" "3333333", true, false, false},
        // Short form: head n at character 6 + n.
        MultiCase{"ShortForm", "00000?3000", false, true, false},
        MultiCase{"ShortFormV", "00000AV000", false, false, true},
        MultiCase{"ShortFormTooShort", "00000A300", true, false, false},
        MultiCase{"NoAnswer", "", true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A head's time goes to its device's address on the HTTP port, with the head's own address as
// term. A failed, refused or unfinished send frees the element and marks it in error. After the
// failure the head's time flag stays set; a completed send clears both the error and the flag.
TEST_F(XmlClientTest, TimeGoesToTheTerminalsHttpPortAndAFailureLeavesTheRequest)
{
    plant.hall->FindTerminal(1)->fSendTime = true;
    transport.httpOutcomes = {ScriptedTransport::Ended(End::Failed, 1)};
    StartTimeSend(*plant.hall->FindTerminal(1), false);
    ASSERT_EQ(transport.calls.size(), 1);
    const tHttpCall& call = transport.calls[0];
    EXPECT_EQ(call.address, "127.0.0.20") << "a head has its device's address";
    EXPECT_EQ(call.port, 7500);
    EXPECT_EQ(call.path, "/command");
    EXPECT_EQ(call.headers, (QList<QPair<uint8_t, QByteArray>>{{QUORHTTP_HEADER_CACHE, "no-cache"}}));
    EXPECT_EQ(call.body, "pwd=tarvis&term=01&id=01&dati=260309140530\r\n");
    EXPECT_EQ(call.timeoutSeconds, 10);
    EXPECT_EQ(call.waitSeconds, 6);
    tElement& head = *plant.hall->FindTerminal(1);
    EXPECT_TRUE(head.InError());
    EXPECT_TRUE(head.fSendTime) << "tried again later";
    EXPECT_FALSE(head.fBusy);

    for (End end : {End::Refused, End::NoEnd}) {
        transport.httpOutcomes = {ScriptedTransport::Ended(end)};
        StartTimeSend(*plant.gate, false);
        EXPECT_FALSE(plant.gate->fBusy) << "a refused send frees the element";
        EXPECT_TRUE(plant.gate->InError());
    }
    transport.httpOutcomes = {ScriptedTransport::Completed({})};
    plant.gate->fSendTime = true;
    StartTimeSend(*plant.gate, false);
    EXPECT_FALSE(plant.gate->InError());
    EXPECT_FALSE(plant.gate->fSendTime);
}

// LegalText is month and day, old time as hours and minutes, two-digit year, then month and day
// again and the new time with seconds. TimeText is year, month, day, hours, minutes and seconds,
// two digits each.
TEST_F(XmlClientTest, DaylightSavingTextRepeatsTheDayAroundTheYear)
{
    tOptions options;
    options.LegalDay = platform::EncodeDate(2026, 3, 29);
    options.LegalTime = platform::EncodeTime(2, 0, 0);
    options.LegalNewTime = platform::EncodeTime(3, 0, 0);
    EXPECT_EQ(LegalText(options), "03290200260329030000");
    EXPECT_EQ(TimeText(platform::EncodeDateTime({2031, 12, 1}, {8, 9, 7})), "311201080907");
}

// Three refusals, rc 0, no rc and a reply that is not XML, each move the file from FILES to
// SCARTI. The loop puts an older copy back each time, so every pass shows the new file replacing
// it, and each refusal logs one send-file error.
TEST_F(XmlClientTest, FileNotTakenMovesToScartiReplacingAnOlderOne)
{
    folder.write("SCARTI/10.dat", "old");
    const QByteArray replies[] = {"<?xml version=\"1.0\"?><resp><file rc=\"0\"/></resp>",
                                  "<?xml version=\"1.0\"?><resp><file/></resp>", "not xml"};
    for (const QByteArray& reply : replies) {
        queueFile(10, "dat", "row 1\r\nrow 2\r\n");
        transport.httpOutcomes = {ScriptedTransport::Completed(reply)};
        tick();
        EXPECT_FALSE(QFile::exists(folder.file("FILES/10.dat")));
        EXPECT_EQ(folder.read("SCARTI/10.dat"), "row 1\r\nrow 2\r\n") << reply.toStdString();
        QFile::remove(folder.file("SCARTI/10.dat"));
        folder.write("SCARTI/10.dat", "old");
    }
    EXPECT_EQ(logged().filter(Msg("XmlSendFileErr")).size(), 3);
}

// With Critto on, the body is enciphered with Chiave and the reply must be too; running CryptBody
// over the sent body with the other flag gives the plain form body. TimeoutFiles sets the call
// timeout, the wait is 300 seconds, and an accepted file is deleted with no copy in SCARTI.
TEST_F(XmlClientTest, EncipheredFileBodyAndReply)
{
    tXmlOptions options = XmlOptions();
    options.Critto = true;
    options.Chiave = QStringLiteral("k3y");
    options.TimeoutFiles = 12;
    SetXmlOptions(options);
    QByteArray reply = kAccepted;
    CryptBody(reply, options.Chiave, false);
    transport.httpOutcomes = {ScriptedTransport::Completed(reply)};
    queueFile(10, "dat", "content");
    tick();
    ASSERT_EQ(transport.calls.size(), 1);
    QByteArray body = transport.calls[0].body;
    CryptBody(body, options.Chiave, true);
    EXPECT_EQ(body, FormUploadBody(upload_kind::kFile, QStringLiteral("00.dat"), "content"));
    EXPECT_EQ(transport.calls[0].timeoutSeconds, 12);
    EXPECT_EQ(transport.calls[0].waitSeconds, 300);
    EXPECT_FALSE(QFile::exists(folder.file("FILES/10.dat")));
    EXPECT_FALSE(QFile::exists(folder.file("SCARTI/10.dat")));
}

// Collects every client reply as "client:item|item" and puts a program file in the programs folder
// before each test.
class ProgramSend : public XmlClientTest {
protected:
    void SetUp() override
    {
        XmlClientTest::SetUp();
        SetClientReplyHandler([this](tClientHandle client, const QStringList& items) {
            replies << QString::number(client) + u':' + items.join(u'|');
        });
        folder.write("programs/prog.bin", "PROGRAM");
    }
    QStringList replies;
};

// A program for head 22 goes to its device's address under a fixed program name, with the spaces
// around the file name dropped. Client 77 hears OK with the raw reply, and the device is free
// again afterwards.
TEST_F(ProgramSend, HeadsProgramGoesToItsDeviceAndTheClientHearsTheEnd)
{
    transport.httpOutcomes = {ScriptedTransport::Completed(kAccepted)};
    StartProgramSend(22, QStringLiteral("  prog.bin "), 77);
    ASSERT_EQ(transport.calls.size(), 1);
    EXPECT_EQ(transport.calls[0].address, "127.0.0.20");
    EXPECT_EQ(transport.calls[0].body, FormUploadBody(upload_kind::kProgram, QStringLiteral("korvane.t01"), "PROGRAM"));
    EXPECT_EQ(replies, QStringList{"77:SENDFILE|0|OK|" + QString::fromLatin1(kAccepted)});
    EXPECT_FALSE(plant.hall->fBusy);
}

// Four failures in order. An unknown element answers KO with its own id and no reason. A busy
// element, a missing file and a failed transfer answer with 0 and a reason, the last with its
// code. The failed transfer leaves the gate in error but not busy.
TEST_F(ProgramSend, FailuresAnswerKoWithTheirReason)
{
    StartProgramSend(99, QStringLiteral("prog.bin"), 5);
    plant.gate->fBusy = true;
    StartProgramSend(10, QStringLiteral("prog.bin"), 5);
    plant.gate->fBusy = false;
    StartProgramSend(10, QStringLiteral("missing.bin"), 5);
    transport.httpOutcomes = {ScriptedTransport::Ended(End::Failed, 2)};
    StartProgramSend(10, QStringLiteral("prog.bin"), 5);
    EXPECT_EQ(replies, QStringList({"5:SENDFILE|99|KO", "5:SENDFILE|0|KO|" + Msg("XmlBusy"),
                                    "5:SENDFILE|0|KO|" + MsgFormat("FileNotFound", {ProgramsFolder() + "missing.bin"}),
                                    "5:SENDFILE|0|KO|" + Msg("XmlCommError") + " 2"}));
    EXPECT_TRUE(plant.gate->InError());
    EXPECT_FALSE(plant.gate->fBusy);
}

// A configuration upload is enciphered with kConfigurationKey whatever the options say, and so is
// its reply. An enciphered rc 171 is accepted and returns an empty string, while the plain
// kAccepted reply returns an error text.
TEST_F(XmlClientTest, ConfigurationUploadsAlwaysCarryTheBuiltInKey)
{
    QByteArray reply = "<?xml version=\"1.0\"?><resp><file rc=\"171\"/></resp>";
    CryptBody(reply, kConfigurationKey, false);
    transport.httpOutcomes = {ScriptedTransport::Completed(reply), ScriptedTransport::Completed(kAccepted)};
    EXPECT_EQ(UploadConfiguration(transport, QStringLiteral("10.0.0.1"), "<config/>", 9, 25), QString());
    QByteArray body = transport.calls[0].body;
    CryptBody(body, kConfigurationKey, true);
    EXPECT_EQ(body, FormUploadBody(upload_kind::kConfiguration, QStringLiteral("config.xml"), "<config/>"));
    EXPECT_FALSE(UploadConfiguration(transport, QStringLiteral("10.0.0.1"), "<config/>", 9, 25).isEmpty())
        << "rc 1 is no configuration's answer";
}

} // namespace
