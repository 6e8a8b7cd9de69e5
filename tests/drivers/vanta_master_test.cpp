/*
 * Tests the driver for a master terminal (element 60) and its heads 61 and 62, at driver addresses
 * 5 and 7. The fixture records each call made to the simulated RvConvDll and mirto libraries and
 * each logged event. Calls and Events return what was recorded since they were last asked, so a
 * test calls them once to drop what came before the step it checks. The VantaMaster tests run with
 * acquisition started and VantaMasterCommands with it stopped. The plain DriverTest tests check
 * the driver document, tree texts, address lookup and the status reports sent to mirto.
 */
#include "driver_fixture.h"

#include "config/files.h"
#include "drivers/driver_common.h"

#include <QDir>
#include <QFileInfo>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class VantaMaster : public DriverTest {
protected:
    // Starts acquisition and drops the mirto calls that made, so each test sees only the calls its
    // own steps cause.
    void SetUp() override
    {
        LoadFamily();
        StartAcquiring();
        Calls("mirto");
    }

    // A status of 32 characters: '-' everywhere but at the positions given.
    static QByteArray Status(std::initializer_list<std::pair<int, char>> positions)
    {
        // Position 1 is the master's and position n the head at driver address n; '1' answers, '0'
        // is in error and '-' leaves that terminal as it was. Positions count from 1, so {{5,
        // '0'}} writes index 4.
        QByteArray status(32, '-');
        for (const auto& [position, state] : positions)
            status[position - 1] = state;
        return status;
    }

    // Writes a file under FILES named with its terminal number first and holding "data of " plus
    // the name; Queued gives the full path the driver reports for it.
    void Queue(const QString& name) const { folder.write(QStringLiteral("FILES/") + name, "data of " + name.toUtf8()); }
    QString Queued(const QString& name) const { return FilesFolder() + name; }
};

TEST_F(VantaMaster, StatusAnswersSetTheMasterAndEachHeadByItsAddress)
{
    // The master answers, the head at address 5 is in error and the one at 7 answers. head7 is put
    // in error first so the test can show the answer clearing it.
    SetText("GetTerminalStatus", Status({{1, '1'}, {5, '0'}, {7, '1'}}).constData());
    head7->SetInError();
    Calls("mirto");

    Tick();

    EXPECT_EQ(Calls("RvConvDll"), "GetTerminalStatus 60;");
    EXPECT_FALSE(master->InError());
    EXPECT_TRUE(head5->InError());
    EXPECT_FALSE(head7->InError());
    EXPECT_FALSE(master->fBusy);
    // mirto hears 0 for a terminal that answers and 1 for one in error, in element order.
    EXPECT_EQ(Calls("mirto"), "SetRvStatus 60 0;SetRvStatus 61 1;SetRvStatus 62 0;");
    EXPECT_THAT(Events(), ElementsAre(Event(60, Msg("RvStatusReq")),
                                      Event(60, Msg("RvStatusOK") + " " + Status({{1, '1'}, {5, '0'}, {7, '1'}}))));

    // A master that answers neither status nor anything else is in error.
    SetText("GetTerminalStatus", Status({{1, '0'}}).constData());
    // The next request finds only position 1, now '0'; head 5 keeps its error and head 7, at '-',
    // keeps its state.
    Tick(5 * 60);
    EXPECT_TRUE(master->InError());
    EXPECT_TRUE(head5->InError());
    EXPECT_FALSE(head7->InError());
}

TEST_F(VantaMaster, AMasterThatDoesNotAnswerGoesIntoErrorAndRecoversWithItsNextAnswer)
{
    SetText("GetTerminalStatus", Status({{1, '1'}}).constData());
    Tick();
    ASSERT_FALSE(master->InError());

    // A GetTerminalStatus result of 0 counts as no answer. The earlier events are dropped so the
    // check finds the error event.
    SetResult("GetTerminalStatus", 0);
    Events();
    Tick(5 * 60);
    EXPECT_TRUE(master->InError());
    EXPECT_THAT(Events(), Contains(Event(60, Msg("RvStatusErr"))));

    SetResult("GetTerminalStatus", 1);
    Tick(5 * 60);
    EXPECT_FALSE(master->InError());
}

TEST_F(VantaMaster, StatusIsAskedAtTheMastersIntervalOnly)
{
    SetText("GetTerminalStatus", Status({{1, '1'}}).constData());
    Tick();
    EXPECT_EQ(Calls("RvConvDll"), "GetTerminalStatus 60;");

    // The first request came at the first tick. 4*60+58 more ticks go by without one and two more
    // bring the next, so by default requests are 300 ticks apart.
    Tick(4 * 60 + 58);
    EXPECT_EQ(Calls("RvConvDll"), "");
    Tick(2);
    EXPECT_EQ(Calls("RvConvDll"), "GetTerminalStatus 60;");

    // With fTestInterval at 2 the gap becomes 30*60 ticks: nothing within 29*60, then a request in
    // the following 60.
    master->fTestInterval = 2;
    Tick(29 * 60);
    EXPECT_EQ(Calls("RvConvDll"), "");
    Tick(60);
    EXPECT_EQ(Calls("RvConvDll"), "GetTerminalStatus 60;");
}

TEST_F(VantaMaster, WithoutIntervalAMasterIsNeverAskedAndStaysInError)
{
    // An interval of 0 turns status requests off. The master starts in error, and with no answer
    // nothing clears it over 3 × 3600 ticks.
    master->fTestInterval = 0;
    for (int i = 0; i < 3; ++i)
        Tick(3600);
    EXPECT_EQ(Calls("RvConvDll"), "");
    EXPECT_TRUE(master->InError());
}

TEST_F(VantaMaster, TheScheduleLeavesAMasterThatIsOffOrAfterAcquisition)
{
    // A disabled master is skipped at its tick; once it is enabled again, stopping the net root
    // also keeps it from being asked. The Calls call drops whatever the earlier steps made.
    master->Disable();
    Tick();
    master->Enable();
    NetRoot()->Stop();
    Calls("RvConvDll");
    Tick();
    EXPECT_EQ(Calls("RvConvDll"), "");
}

TEST_F(VantaMaster, DateAndTimeGoToAMasterThatIsNotInError)
{
    // With requests off the master stays in error from the start, so the time request waits in
    // fSendTime.
    master->fTestInterval = 0;
    NetRoot()->RequestSendTime();
    Tick();
    EXPECT_EQ(Calls("RvConvDll"), "") << "a master in error waits";
    EXPECT_TRUE(master->fSendTime);

    // Once the error is cleared, the next tick sends the fixture's clock and clears fSendTime.
    master->ClearError();
    Events();
    Tick();
    EXPECT_EQ(Calls("RvConvDll"), "SendDatetime 60 2024-03-09 14:05:09 10;");
    EXPECT_FALSE(master->fSendTime);
    EXPECT_THAT(Events(), ElementsAre(Event(60, Msg("RvTimeSend")), Event(60, Msg("RvTimeSent"))));

    // A SendDatetime result of 0 puts the master in error and logs RvTimeErr; fBusy is false again
    // after the failure too.
    SetResult("SendDatetime", 0);
    NetRoot()->RequestSendTime();
    Tick();
    EXPECT_TRUE(master->InError());
    EXPECT_THAT(Events(), ElementsAre(Event(60, Msg("RvTimeSend")), Event(60, Msg("RvTimeErr"))));
    EXPECT_FALSE(master->fBusy);
}

TEST_F(VantaMaster, QueuedFilesGoOutSettingsFirstAndTheMastersBeforeItsHeads)
{
    // Status requests are off so only the file traffic appears. 600.other names terminal 600,
    // which is neither the master nor a head, so it stays queued.
    master->fTestInterval = 0;
    for (const char* name : {"60.ltcom.cfc", "60.abc.dat", "60.ltcom.rea", "61.prog.bin.001", "600.other"})
        Queue(QString::fromLatin1(name));

    QStringList sent;
    for (int i = 0; i < 5; ++i) {
        Tick();
        // Only SendFile calls count. mid(9) drops "SendFile " and removing the folder prefix
        // leaves the queued name and the target name.
        for (const QString& call : Calls("RvConvDll").split(u';')) {
            if (call.startsWith(QStringLiteral("SendFile ")))
                sent << call.mid(9).remove(FilesFolder());
        }
    }

    // The master's files go before its head's, and among the master's .rea goes before .cfc and
    // both before the rest. Each target name loses its terminal number, and the numbered file also
    // loses .001.
    EXPECT_THAT(sent, ElementsAre("60.ltcom.rea ltcom.rea", "60.ltcom.cfc ltcom.cfc", "60.abc.dat abc.dat",
                                  "61.prog.bin.001 prog.bin"));
    EXPECT_THAT(QDir(FilesFolder()).entryList(QDir::Files), ElementsAre("600.other"));
    EXPECT_FALSE(master->InError()) << "a file that went out clears the error";
}

TEST_F(VantaMaster, AFileIsSentWithASenderThatIsClosedAfterItsWait)
{
    master->fTestInterval = 0;
    Queue(QStringLiteral("61.ltcom.rea"));
    Events();

    Tick();

    // A head's file goes through a sender made for the head's element and driver address, followed
    // by WaitFilesSent 15000 and CloseSender. The start is logged on the master, success and
    // deletion on the head.
    EXPECT_EQ(Calls("RvConvDll"), "CreateSender 61 5;SendFile " + Queued("61.ltcom.rea")
                                      + " ltcom.rea;WaitFilesSent 15000;CloseSender;");
    EXPECT_THAT(Events(),
                ElementsAre(Event(60, MsgFormat("RvSendFile", {Queued("61.ltcom.rea")})),
                            Event(61, MsgFormat("RvSendFileOk", {Queued("61.ltcom.rea")})),
                            Event(61, MsgFormat("RvSendFileDeleted", {Queued("61.ltcom.rea")}))));
    EXPECT_FALSE(master->fBusy);
    EXPECT_FALSE(master->fSendingFile);
}

TEST_F(VantaMaster, AFileThatCannotBeDeletedIsNotSentAgain)
{
    master->fTestInterval = 0;
    Queue(QStringLiteral("60.ltcom.rea"));
    Queue(QStringLiteral("61.a.dat"));
    // While stuck lives the queued file cannot be removed; if the system cannot arrange that, the
    // test is skipped.
    UndeletableFile stuck(Queued(QStringLiteral("60.ltcom.rea")));
    if (!stuck.Made())
        GTEST_SKIP() << "the system does not let the test keep a file from being deleted";

    for (int i = 0; i < 4; ++i)
        Tick();

    const QString calls = Calls("RvConvDll");
    // The stuck file goes out once and after that is only logged as not deleted, and the other
    // file still goes out once.
    EXPECT_EQ(calls.count(QStringLiteral("SendFile ") + Queued(QStringLiteral("60.ltcom.rea"))), 1) << calls.toStdString();
    EXPECT_EQ(calls.count(QStringLiteral("SendFile ") + Queued(QStringLiteral("61.a.dat"))), 1) << calls.toStdString();
    EXPECT_THAT(Events(), Contains(Event(60, MsgFormat("RvSendFileNotDeleted", {Queued(QStringLiteral("60.ltcom.rea"))}))));
}

// One way a file send can fail. code and value are what the simulated library reports for the
// send, sender is whether CreateSender succeeds, key names the message logged, and withValue says
// whether value appears in it.
struct FileFailure {
    int code;      // completion code; below 0 none comes
    int value;
    bool sender;   // the driver gives a sender
    const char* key;
    bool withValue;
};

// Names each case in gtest output by its message key and code.
void PrintTo(const FileFailure& c, std::ostream* out)
{
    *out << c.key << " " << c.code;
}

class VantaMasterFileFailures : public VantaMaster, public ::testing::WithParamInterface<FileFailure> {};

TEST_P(VantaMasterFileFailures, AFailedFileIsLoggedPutsTheMasterInErrorAndIsTriedAgainAfterTenTicks)
{
    const FileFailure& c = GetParam();
    master->fTestInterval = 0;
    master->ClearError();
    Queue(QStringLiteral("60.ltcom.rea"));
    // TestSetSendResult is a hook of the simulated RvConvDll that sets the code and value the send
    // reports. With code -1 no completion comes and RvSendFileErr8 is logged.
    Entry<void (*)(int, int)>("RvConvDll", "TestSetSendResult")(c.code, c.value);
    SetResult("CreateSender", c.sender ? 1 : 0);
    Events();

    Tick();

    const QString path = Queued(QStringLiteral("60.ltcom.rea"));
    // The message carries the path, plus the value when the case has one, such as 44 for code 6.
    const QString text = c.withValue ? MsgFormat(QString::fromLatin1(c.key), {path, c.value})
                                     : MsgFormat(QString::fromLatin1(c.key), {path});
    EXPECT_THAT(Events(), Contains(Event(60, text)));
    EXPECT_TRUE(master->InError());
    EXPECT_FALSE(master->fBusy);
    EXPECT_FALSE(master->fSendingFile);
    // A failed file stays queued.
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_THAT(Calls("RvConvDll").toStdString(), HasSubstr("CreateSender 60 5;"));

    // No retry comes within ten ticks; the eleventh tries the same file again with a new sender.
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(Calls("RvConvDll"), "");
    Tick();
    EXPECT_THAT(Calls("RvConvDll").toStdString(), HasSubstr("CreateSender 60 5;"));
}

// Codes 6 and 5 report a value and code 2 reports none. -1 leaves the send without a completion,
// and the last case fails at CreateSender.
INSTANTIATE_TEST_SUITE_P(Failures, VantaMasterFileFailures,
                         ::testing::Values(FileFailure{6, 44, true, "RvSendFileErr6", true},
                                           FileFailure{5, 3, true, "RvSendFileErr5", true},
                                           FileFailure{2, 0, true, "RvSendFileErr2", false},
                                           FileFailure{-1, 0, true, "RvSendFileErr8", false},
                                           FileFailure{0, 0, false, "RvNoSender", false}));

TEST_F(VantaMaster, CommandsAreOfferedOnlyWhileAcquisitionIsStopped)
{
    // answered starts true so the test can see the completion set it to false.
    bool answered = true;
    // SetUp started acquisition, so the command is refused at once and nothing reaches the library
    // even after Settle; heads offer no commands at all.
    master->DriverSendCommand(QStringLiteral("reboot"), 60, [&](bool ok) { answered = ok; });
    EXPECT_FALSE(answered);
    EXPECT_FALSE(head5->SupportsDriverCommands());
    Settle();
    EXPECT_EQ(Calls("RvConvDll"), "");
}

class VantaMasterCommands : public DriverTest {
protected:
    // Loads the terminals without starting acquisition and drops the library calls the load made.
    void SetUp() override
    {
        LoadFamily();
        Calls("RvConvDll");
    }

    // Runs a command and gives what its completion said.
    std::optional<bool> Run(const std::function<void(tDriverDone)>& command)
    {
        // Stays empty if the command has not called its completion by the time Settle returns.
        std::optional<bool> result;
        command([&result](bool ok) { result = ok; });
        Settle();
        return result;
    }
};

TEST_F(VantaMasterCommands, SendingAFileStartsTheDriverForItAndKeepsTheFile)
{
    folder.write(QStringLiteral("prog.bin"), "program");
    const QString file = folder.file(QStringLiteral("prog.bin"));

    EXPECT_EQ(Run([&](tDriverDone done) { master->DriverSendFile(file, QStringLiteral("prog.bin"), done, 61); }), true);

    // With acquisition stopped, the driver is configured and started for this one file and stopped
    // afterwards. The file is sent from where it is and left in place.
    EXPECT_EQ(Calls("RvConvDll"), "SetTerminals;StartAll;CreateSender 61 5;SendFile " + file
                                      + " prog.bin;WaitFilesSent 15000;CloseSender;StopAll;");
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_THAT(Events(), Contains(Event(61, MsgFormat("RvSendFileOk", {file}))));

    // When StartAll fails, no file is sent and StopAll is not called. The completion still reports
    // true and the failure is logged on the head.
    SetResult("StartAll", 0);
    EXPECT_EQ(Run([&](tDriverDone done) { master->DriverSendFile(file, QStringLiteral("prog.bin"), done, 61); }), true);
    EXPECT_EQ(Calls("RvConvDll"), "SetTerminals;StartAll;");
    EXPECT_THAT(Events(), ElementsAre(Event(61, Msg("RvStartAllFailed"))));
}

TEST_F(VantaMasterCommands, FetchingAFileTellsWhetherItCame)
{
    const QString local = folder.file(QStringLiteral("VantaFile.Txt"));
    EXPECT_EQ(Run([&](tDriverDone done) { master->DriverReceiveFile(QStringLiteral("log.txt"), local, done, 62); }),
              true);
    // GetFile takes the element, the local path, the remote name and 10.
    EXPECT_EQ(Calls("RvConvDll"), "SetTerminals;GetFile 62 " + local + " log.txt 10;");
    EXPECT_THAT(Events(), ElementsAre(Event(62, Msg("RvGetFile")), Event(62, Msg("RvGetFileOK"))));

    // A GetFile result of 0 makes the completion false and logs RvGetFileKO.
    SetResult("GetFile", 0);
    EXPECT_EQ(Run([&](tDriverDone done) { master->DriverReceiveFile(QStringLiteral("log.txt"), local, done, 62); }),
              false);
    EXPECT_THAT(Events(), ElementsAre(Event(62, Msg("RvGetFile")), Event(62, Msg("RvGetFileKO"))));
}

TEST_F(VantaMasterCommands, CommandAndVersionAnswersAreShownAndFreed)
{
    SetText("ExecCommand", "done: 3 badges");
    EXPECT_EQ(Run([&](tDriverDone done) { master->DriverSendCommand(QStringLiteral("count"), 61, done); }), true);
    // The ExecCommand answer is shown in the operator messages and then released with FreeAnswer.
    EXPECT_EQ(Calls("RvConvDll"), "SetTerminals;ExecCommand 61 count 10;FreeAnswer;");

    EXPECT_EQ(Run([&](tDriverDone done) { master->DriverRequestVersion(60, done); }), true);
    // No text is set for GetTerminalVersion, so the message shows RvNoAnswer and no FreeAnswer
    // follows.
    EXPECT_EQ(Calls("RvConvDll"), "SetTerminals;GetTerminalVersion 60 10;");

    EXPECT_THAT(op->messages,
                ElementsAre(Msg("RvCommandReceived") + ": " + Msg("RvCommandResult") + " done: 3 badges",
                            Msg("RvVersionReceived") + ": " + Msg("RvVersionResult") + " " + Msg("RvNoAnswer")));
}

TEST_F(VantaMasterCommands, ARefusedConfigurationIsShownAndTheCommandGoesOn)
{
    // SetTerminals returning 0 is shown as RvConfigRejected, and the version request goes on as
    // before.
    SetResult("SetTerminals", 0);
    EXPECT_EQ(Run([&](tDriverDone done) { master->DriverRequestVersion(60, done); }), true);
    EXPECT_EQ(Calls("RvConvDll"), "SetTerminals;GetTerminalVersion 60 10;");
    EXPECT_THAT(op->messages, Contains(Msg("RvConfigRejected")));
}

TEST_F(DriverTest, TheDocumentDescribesMastersAndHeadsWithTheirValuesEscaped)
{
    // The password and description hold &, <, > and quotes so each escape shows. head7 is deleted
    // so only the head at address 5 is written, with rv_id 5 and its model as type.
    master->fUseTvrv = true;
    master->fUserName = QStringLiteral("admin");
    master->fPassword = QStringLiteral("p<&>w");
    master->fModel = 2;
    master->fDescr = QStringLiteral("Hall & \"stairs\"");
    head7->DeleteSelf();
    head5->fModel = 1;

    EXPECT_EQ(NetRoot()->GetDriverXml(true, false),
              "<?xml version=\"1.0\"?>\r\n"
              "<terminals>\r\n"
              "  <terminal quorvin_id=\"60\" rv_id=\"1\">\r\n"
              "    <ip>127.0.0.1</ip>\r\n"
              "    <port>4660</port>\r\n"
              "    <use_tvrv>1</use_tvrv>\r\n"
              "    <username>admin</username>\r\n"
              "    <password>p&lt;&amp;&gt;w</password>\r\n"
              "    <type>2</type>\r\n"
              "    <descrizione>Hall &amp; &quot;stairs&quot;</descrizione>\r\n"
              "    <head quorvin_id=\"61\" rv_id=\"5\">\r\n"
              "      <type>1</type>\r\n"
              "      <descrizione>E61</descrizione>\r\n"
              "    </head>\r\n"
              "  </terminal>\r\n"
              "</terminals>\r\n");
    // GetDriverIdXml lists no terminal here.
    EXPECT_EQ(NetRoot()->GetDriverIdXml(), "<?xml version=\"1.0\"?>\r\n<terminals>\r\n</terminals>\r\n");
}

TEST_F(DriverTest, TreeTextsShowModelAddressAndDescription)
{
    master->fModel = 1;
    head5->fModel = 7;
    // The master shows element, model name from RvModels, IP and port, and description. A head
    // shows its address in place of IP and port, and model 7, which has no name, shows
    // RvUnknownModel.
    EXPECT_EQ(master->GetDisplayText(), " 60 " + RvModels()[1] + "   127.0.0.1:4660 E60");
    EXPECT_EQ(head5->GetDisplayText(), " 61 " + Msg("RvUnknownModel") + "   5 - E61");
}

TEST_F(DriverTest, HeadsAreFoundByTheirDriverAddress)
{
    // The largest head address is 7; an address no head has gives nullptr, and with no heads left
    // the maximum is -1.
    EXPECT_EQ(master->GetMaxAddress(), 7);
    EXPECT_EQ(master->FindTerminal(5), head5);
    EXPECT_EQ(master->FindTerminal(6), nullptr);
    head5->DeleteSelf();
    head7->DeleteSelf();
    EXPECT_EQ(master->GetMaxAddress(), -1);
}

TEST_F(DriverTest, SwitchingATerminalTellsTheConfigurationLibrary)
{
    LoadFamily();
    Calls("mirto");
    master->DisableTerminals();
    master->EnableTerminals();
    head5->SetInError();
    head5->ClearError();
    // Each switched-off terminal gets 2, and switching on or clearing an error gives 0; an error
    // gives 1. Heads come before their master.
    EXPECT_EQ(Calls("mirto"), "SetRvStatus 61 2;SetRvStatus 62 2;SetRvStatus 60 2;"
                              "SetRvStatus 61 0;SetRvStatus 62 0;SetRvStatus 60 0;"
                              "SetRvStatus 61 1;SetRvStatus 61 0;");
}

TEST(TargetName, IsTheNameWithoutTheTerminalNumberAndALastExtension)
{
    // The leading terminal number and its dot go. .001 goes but .rea stays, and a name with no
    // number passes unchanged.
    EXPECT_EQ(TargetNameOf(QStringLiteral("/x/FILES/7.ltcom.rea")), "ltcom.rea");
    EXPECT_EQ(TargetNameOf(QStringLiteral("/x/FILES/7.prog.bin.001")), "prog.bin");
    EXPECT_EQ(TargetNameOf(QStringLiteral("/x/FILES/7.readme")), "readme");
    EXPECT_EQ(TargetNameOf(QStringLiteral("/x/FILES/noterminal")), "noterminal");
}

} // namespace
