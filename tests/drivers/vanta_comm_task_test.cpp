/*
 * Exercises the task that calls a remote through the scripted RvCommDll. The library records each
 * entry it is asked as text and returns codes a test scripts in advance, so the expected call
 * strings and logged steps fix the whole exchange. CommTask runs tasks directly for remote 40 and
 * its head 41. RemoteCommands adds a modem line with a telephone entry and goes through the
 * remote's driver commands and the dial-up worker. These finish on another thread and report back
 * through the event loop. The last tests cover the library-loading failures.
 */
#include "driver_fixture.h"

#include "config/files.h"
#include "drivers/comm_driver.h"
#include "drivers/rv_remote.h"
#include "drivers/vanta_comm_task.h"
#include "remote/dial_up_worker.h"
#include "remote/modem.h"
#include "remote/telephon.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <thread>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The remote 40 (at address 1) with its head 41 at address 5, called through
// the scripted communication library.
class CommTask : public DriverTest {
protected:
    void SetUp() override
    {
        // Installs the scripted_rvcomm build under the name RvCommDll before loading, so
        // CommDriverLoaded finds it.
        Install("drivers", "scripted_rvcomm", "RvCommDll");
        LoadFamily();
        ASSERT_TRUE(CommDriverLoaded());
        remote = Add<tRvRemote>(NetRoot(), 40, QStringLiteral("VANTAREMOTE"));
        remote->fAddress = 1;
        Add<tVantaSlave>(remote, 41, QStringLiteral("VANTASLAVE"))->fTermAddress = 5;
        // Reading calls and events here drops what loading and building the tree produced, so each
        // test starts from empty logs.
        Calls("RvCommDll");
        Events();
    }

    // Port 3 appears as COM3 in rvcom_createModem, with remoteNumber 40 as its second argument.
    // connectSeconds 30 is the second argument of rvcom_connect. fileNumbers lists whose queued
    // files go out, so a file named 4.x stays. A pause of 0 keeps retries from waiting.
    static tCommTaskSetup Setup(tCommMode mode = tCommMode::FullWork, int attempts = 1)
    {
        tCommTaskSetup setup;
        setup.portNumber = 3;
        setup.remoteNumber = 40;
        setup.fileNumbers = {40, 41};
        setup.targetNumber = 40;
        setup.mode = mode;
        setup.attempts = attempts;
        setup.connectSeconds = 30;
        setup.pauseSeconds = 0;
        return setup;
    }

    // Codes are comma-separated and taken one per call of that entry, as "7,2,4" over three
    // connect attempts shows. An entry left unscripted answers success.
    void Script(const char* entry, const char* codes) const
    {
        Entry<void (*)(const char*, const char*)>("RvCommDll", "TestScript")(entry, codes);
    }

    // Runs a task to its end and gives how it ended, once its hand-over ran.
    std::optional<tCommTaskResult> Run(const tCommTaskSetup& setup)
    {
        std::optional<tCommTaskResult> result;
        tVantaCommTask task(setup, [&result](const tCommTaskResult& r) { result = r; });
        task.Start();
        task.Wait();
        // The hand-over is posted to the event loop rather than called from Wait; without this the
        // result would still be empty.
        QCoreApplication::processEvents();
        return result;
    }

    // The events logged for the remote, without its number; the others are
    // left in others.
    QStringList Steps()
    {
        QStringList steps;
        others.clear();
        for (const QString& event : Events()) {
            // The prefix is the remote number and a space, three characters, which mid(3) cuts
            // off. Events of head 41 or of element 0 go to others.
            if (event.startsWith(QStringLiteral("40 ")))
                steps << event.mid(3);
            else
                others << event;
        }
        return steps;
    }

    static QString Step(const char* key, const QString& value = {})
    {
        // A key with a value renders as the message, one space and the value, matching how the
        // task logs a path or a head number.
        return value.isEmpty() ? Msg(QString::fromLatin1(key)) : Msg(QString::fromLatin1(key)) + u' ' + value;
    }

    // Each file holds its own name as content, under FILES/ in the test folder.
    void Queue(const QString& name) const { folder.write(QStringLiteral("FILES/") + name, name.toUtf8()); }

    tRvRemote* remote = nullptr;
    QStringList others;
};

TEST_F(CommTask, OneAttemptConnectsOnceAndItsFailureEndsTheCallWithTheCodesText)
{
    // One attempt with code 7 gives no retry step: the line is closed and the code's text comes
    // last.
    Script("rvcom_connect", "7");
    ASSERT_TRUE(Run(Setup()));

    // 5 is the line handle from rvcom_createModem that every later entry receives.
    EXPECT_EQ(Calls("RvCommDll"), "rvcom_createModem COM3 40;rvcom_connect 5 30;rvcom_destroyModem 5;");
    EXPECT_THAT(Events(), ElementsAre(Event(40, Step("VantaOpenLine")), Event(40, Step("VantaCloseLine")),
                                      Event(40, Msg("VantaErrNoAnsw"))));
}

TEST_F(CommTask, EveryAttemptButTheLastIsRetriedOnAFreshLine)
{
    // Attempts 1 and 2 log only a timeout and a retry, whatever their code. The last attempt's
    // code 4 decides the final text, NoCarrier. Each attempt creates and destroys its own line.
    Script("rvcom_connect", "7,2,4");
    Run(Setup(tCommMode::FullWork, 3));

    EXPECT_EQ(Calls("RvCommDll"), "rvcom_createModem COM3 40;rvcom_connect 5 30;"
                                  "rvcom_destroyModem 5;rvcom_createModem COM3 40;rvcom_connect 5 30;"
                                  "rvcom_destroyModem 5;rvcom_createModem COM3 40;rvcom_connect 5 30;"
                                  "rvcom_destroyModem 5;");
    EXPECT_THAT(Steps(), ElementsAre(Step("VantaOpenLine"), Step("VantaConnectionTimeout"),
                                     Step("VantaRetryConnection"), Step("VantaConnectionTimeout"),
                                     Step("VantaRetryConnection"), Step("VantaCloseLine"), Msg("VantaErrNoCarrier")));

    // A connection on the second attempt needs no third.
    Script("rvcom_connect", "7,0");
    Run(Setup(tCommMode::Version, 3));
    EXPECT_EQ(Calls("RvCommDll").count("rvcom_connect"), 2);
}

TEST_F(CommTask, EachCodeEndsTheCallWithItsText)
{
    // Codes with no text of their own end with VantaErrUnknown; 99 and the largest 32-bit unsigned
    // value are examples.
    const std::pair<const char*, const char*> cases[] = {
        {"1", "VantaErrErr"},      {"4", "VantaErrNoCarrier"},    {"10", "VantaErrAborted"},
        {"11", "VantaErrDisconnected"}, {"12", "VantaErrData"},    {"13", "VantaErrUnknown"},
        {"99", "VantaErrUnknown"}, {"4294967295", "VantaErrUnknown"},
    };
    for (const auto& [code, key] : cases) {
        Script("rvcom_connect", code);
        Run(Setup());
        EXPECT_THAT(Events(), Contains(Event(40, Msg(QString::fromLatin1(key))))) << code;
    }
}

TEST_F(CommTask, ALineThatDoesNotOpenEndsTheCallAtOnce)
{
    // A zero from rvcom_createModem means no line. Nothing else is called, not even
    // rvcom_destroyModem, and only VantaCommOpenError is logged.
    Script("rvcom_createModem", "0");
    Run(Setup());
    EXPECT_EQ(Calls("RvCommDll"), "rvcom_createModem COM3 40;");
    EXPECT_THAT(Events(), ElementsAre(Event(40, Msg("VantaCommOpenError"))));
}

TEST_F(CommTask, AFullCallDownloadsSendsTheRemotesFilesThenItsHeadsAndTheTime)
{
    // Names start with the element number. 4.x belongs to no number in fileNumbers and must stay
    // in the folder.
    for (const char* name : {"40.ltcom.cfc", "40.a.dat", "40.ltcom.rea", "41.prog.bin.001", "4.x"})
        Queue(QString::fromLatin1(name));
    auto hold = Entry<void (*)(int32_t, const char*)>("RvCommDll", "TestHold");
    // Held stamps come back from the download. The one for 41 is delivered to head 41 as
    // VANTADataArrived. 77 is not in the tree, so it is logged against element 0 as unknown.
    hold(41, "41000123240309140500");
    hold(77, "77000123240309140500");
    ScriptSaves({0});

    ASSERT_TRUE(Run(Setup()));

    const QString files = FilesFolder();
    // The remote's own files go first, ltcom.rea before ltcom.cfc before other names. Then each
    // head's files go between rvcom_setHead and rvcom_unsetHead, and then the time. Remote names
    // drop the number prefix, so 41.prog.bin.001 is sent as prog.bin.
    EXPECT_EQ(Calls("RvCommDll"),
              "rvcom_createModem COM3 40;rvcom_connect 5 30;rvcom_downloadStamps 5;"
              "rvcom_sendFile 5 " + files + "40.ltcom.rea ltcom.rea;"
              "rvcom_sendFile 5 " + files + "40.ltcom.cfc ltcom.cfc;"
              "rvcom_sendFile 5 " + files + "40.a.dat a.dat;"
              "rvcom_setHead 5 41;rvcom_sendFile 5 " + files + "41.prog.bin.001 prog.bin;rvcom_unsetHead 5;"
              "rvcom_sendDataTime 5 2024-3-9 14:5;rvcom_destroyModem 5;");
    EXPECT_STREQ(Entry<const char* (*)()>("RvCommDll", "TestTaken")(), "10");
    EXPECT_THAT(QDir(files).entryList(QDir::Files), ElementsAre("4.x"));

    const QString rea = files + "40.ltcom.rea";
    const QString cfc = files + "40.ltcom.cfc";
    const QString dat = files + "40.a.dat";
    const QString head = files + "41.prog.bin.001";
    const auto sent = [](const QString& path) {
        return QStringList{Step("VantaStartSendFile", path), Step("VantaDeleteFile", path),
                           Step("VantaDeleteFileOk", path), Step("VantaStopSendFile", path)};
    };
    QStringList expected{Step("VantaOpenLine"), Step("VantaStartFullWork"), Step("VantaStartDownLoad"),
                         Step("VantaDownLoadError")};
    // A head's file is deleted only after rvcom_unsetHead, which is why its start step is split
    // from the rest of sent(head).
    expected << sent(rea) << sent(cfc) << sent(dat) << Step("VantaSetChild", "41") << Step("VantaStartSendFile", head)
             << Step("VantaUnsetChild") << sent(head).mid(1) << Step("VantaStartSendTime") << Step("VantaStopSendTime")
             << Step("VantaStopFullWork") << Step("VantaCloseLine");
    EXPECT_THAT(Steps(), ElementsAreArray(expected)) << "a clocking left in the remote makes the download fail";
    EXPECT_THAT(others, Contains(Event(41, Msg("VANTADataArrived") + " 41000123240309140500")));
    EXPECT_THAT(others, Contains(Event(0, MsgFormat("VANTAUnknownElement", {77}))));
}

TEST_F(CommTask, AFailedDownloadStillLetsTheFilesAndTheTimeGo)
{
    Queue(QStringLiteral("40.ltcom.rea"));
    // Download code 8 fails the download step, but the call still goes on to the files and the
    // time.
    Script("rvcom_downloadStamps", "8");
    Run(Setup());

    const QString calls = Calls("RvCommDll");
    EXPECT_TRUE(calls.contains(u"rvcom_sendFile")) << calls.toStdString();
    EXPECT_TRUE(calls.contains(u"rvcom_sendDataTime")) << calls.toStdString();
    const QStringList steps = Steps();
    EXPECT_THAT(steps, Contains(Step("VantaDownLoadError")));
    EXPECT_THAT(steps, Contains(Step("VantaStopFullWork")));
}

TEST_F(CommTask, AFileThatCannotBeDeletedIsSentOnceInACall)
{
    Queue(QStringLiteral("40.ltcom.rea"));
    Queue(QStringLiteral("40.b.dat"));
    // The file is sent, its deletion fails, and it must not be picked up again in the same call.
    // Two sends for two queued files shows this.
    UndeletableFile stuck(FilesFolder() + "40.ltcom.rea");
    if (!stuck.Made())
        GTEST_SKIP() << "the system does not let the test keep a file from being deleted";

    Run(Setup());

    const QString calls = Calls("RvCommDll");
    EXPECT_EQ(calls.count(u"rvcom_sendFile"), 2) << calls.toStdString();
    EXPECT_THAT(Steps(), Contains(Step("VantaDeleteFileKo", FilesFolder() + "40.ltcom.rea")));
}

TEST_F(CommTask, AFailedFileEndsTheCallAndKeepsTheFile)
{
    Queue(QStringLiteral("41.ltcom.rea"));
    // Code 9 on a send ends the call before the time is set. The head's file is kept for a later
    // call, and VantaErrInvFile follows the line's close.
    Script("rvcom_sendFile", "9");
    Run(Setup());

    EXPECT_FALSE(Calls("RvCommDll").contains(u"rvcom_sendDataTime"));
    EXPECT_TRUE(QFileInfo::exists(FilesFolder() + "41.ltcom.rea"));
    const QStringList steps = Steps();
    EXPECT_EQ(steps.mid(steps.size() - 2), QStringList({Step("VantaCloseLine"), Msg("VantaErrInvFile")}));
}

TEST_F(CommTask, StoppingDuringTheDownloadAbortsTheDownloadAndEndsTheCall)
{
    Queue(QStringLiteral("40.ltcom.rea"));
    Entry<void (*)()>("RvCommDll", "TestHoldDownload")();
    std::optional<tCommTaskResult> result;
    tVantaCommTask task(Setup(), [&result](const tCommTaskResult& r) { result = r; });
    task.Start();
    Entry<void (*)()>("RvCommDll", "TestWaitDownloading")();

    // An abort during the download reaches the library as rvcom_abortDownload, and the line is
    // still destroyed. The queued file is kept and the last step is VantaCommInterrupted.
    task.Abort();
    task.Wait();

    EXPECT_EQ(Calls("RvCommDll"), "rvcom_createModem COM3 40;rvcom_connect 5 30;rvcom_downloadStamps 5;"
                                  "rvcom_abortDownload 5;rvcom_destroyModem 5;");
    const QStringList steps = Steps();
    EXPECT_THAT(steps, Contains(Step("VantaDownLoadAborted")));
    EXPECT_THAT(steps, Not(Contains(Step("VantaDownLoadError"))));
    EXPECT_EQ(steps.mid(steps.size() - 2), QStringList({Step("VantaCloseLine"), Msg("VantaCommInterrupted")}));
    EXPECT_TRUE(QFileInfo::exists(FilesFolder() + "40.ltcom.rea"));
    // Wait has returned but the hand-over is still queued; it arrives on the next event
    // processing.
    EXPECT_FALSE(result);
    QCoreApplication::processEvents();
    EXPECT_TRUE(result) << "the hand-over comes after an abort too";
}

TEST_F(CommTask, ATaskDestroyedBeforeItsHandOverNeverCallsBack)
{
    bool called = false;
    {
        // The task goes out of scope after Wait but before events are processed, so its queued
        // hand-over is dropped.
        tVantaCommTask task(Setup(tCommMode::Version), [&called](const tCommTaskResult&) { called = true; });
        task.Start();
        task.Wait();
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(CommTask, CommandsGoToTheRemoteOrToOneOfItsHeads)
{
    auto answer = Entry<void (*)(const char*)>("RvCommDll", "TestAnswer");
    // The answer set here is what the next query returns, and rvcom_freeAnswer follows its use.
    answer("v2.1");

    tCommTaskSetup version = Setup(tCommMode::Version);
    // A target other than the remote selects that head with rvcom_setHead around the query and
    // releases it afterwards.
    version.targetNumber = 41;
    std::optional<tCommTaskResult> result = Run(version);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->success);
    EXPECT_EQ(result->answer, "v2.1");
    EXPECT_EQ(Calls("RvCommDll"), "rvcom_createModem COM3 40;rvcom_connect 5 30;rvcom_setHead 5 41;"
                                  "rvcom_getVersion 5;rvcom_freeAnswer;rvcom_unsetHead 5;rvcom_destroyModem 5;");
    EXPECT_THAT(Steps(), ElementsAre(Step("VantaOpenLine"), Step("VantaSetChild", "41"), Step("VantaStartVersion"),
                                     Step("VantaStopVersion"), Step("VantaUnsetChild"), Step("VantaCloseLine")));

    tCommTaskSetup command = Setup(tCommMode::Command);
    command.text1 = QStringLiteral("count badges");
    // Code 6 on the command gives VantaErrIllegal. With no answer there is no rvcom_freeAnswer and
    // no success.
    Script("rvcom_execCommand", "6");
    result = Run(command);
    EXPECT_FALSE(result->success);
    EXPECT_EQ(Calls("RvCommDll"), "rvcom_createModem COM3 40;rvcom_connect 5 30;rvcom_execCommand 5 count badges;"
                                  "rvcom_destroyModem 5;");
    EXPECT_THAT(Steps(), ElementsAre(Step("VantaOpenLine"), Step("VantaStartCommand", "count badges"),
                                     Step("VantaCloseLine"), Msg("VantaErrIllegal")));

    tCommTaskSetup fetch = Setup(tCommMode::GetFile);
    // text1 is the local path and text2 the name on the remote. rvcom_getFile takes them the other
    // way round, remote name first.
    fetch.text1 = QStringLiteral("/tmp/VantaFile.Txt");
    fetch.text2 = QStringLiteral("log.txt");
    EXPECT_TRUE(Run(fetch)->success);
    EXPECT_EQ(Calls("RvCommDll"), "rvcom_createModem COM3 40;rvcom_connect 5 30;"
                                  "rvcom_getFile 5 log.txt /tmp/VantaFile.Txt;rvcom_destroyModem 5;");

    tCommTaskSetup send = Setup(tCommMode::SendFile);
    // For a send, the local path comes first both in text1 and in rvcom_sendFile.
    send.text1 = QStringLiteral("/tmp/prog.bin");
    send.text2 = QStringLiteral("prog.bin");
    Run(send);
    EXPECT_EQ(Calls("RvCommDll"), "rvcom_createModem COM3 40;rvcom_connect 5 30;"
                                  "rvcom_sendFile 5 /tmp/prog.bin prog.bin;rvcom_destroyModem 5;");
}

TEST_F(CommTask, TheLibraryIsConfiguredWithTheRemotesAtEveryStart)
{
    // Start hands the library a document equal to GetDriverIdXml. A result scripted to 0 then
    // makes the next start log VantaComConfigKO.
    NetRoot()->Start();
    EXPECT_EQ(Calls("RvCommDll"), "rvcom_setConfig;");
    EXPECT_EQ(QString::fromUtf8(Entry<const char* (*)()>("RvCommDll", "TestDocument")()),
              NetRoot()->GetDriverIdXml());
    EXPECT_THAT(Events(), Contains(Event(0, Msg("VantaComConfigOk"))));

    NetRoot()->Stop();
    Entry<void (*)(int32_t)>("RvCommDll", "TestSetConfigResult")(0);
    NetRoot()->Start();
    EXPECT_THAT(Events(), Contains(Event(0, Msg("VantaComConfigKO"))));
}

// The remote 45 (address 1, type 2, heads 46 at address 3) under a telephone
// entry of the modem line on COM2, while acquisition is stopped.
class RemoteCommands : public CommTask {
protected:
    void SetUp() override
    {
        CommTask::SetUp();
        modem = Add<tModem>(NetRoot(), 30, QStringLiteral("MODEM"));
        modem->fLineNo = 1;
        modem->fRetries = 2;
        modem->fConnectTimeout = 45;
        modem->fRetryInterval = 0;
        entry = Add<tTelephon>(modem, 31, QStringLiteral("TELEPHON"));
        dialUp = Add<tRvRemote>(entry, 45, QStringLiteral("VANTAREMOTE"));
        dialUp->fAddress = 1;
        dialUp->fType = 2;
        Add<tVantaSlave>(dialUp, 46, QStringLiteral("VANTASLAVE"))->fTermAddress = 3;
        Calls("RvCommDll");
        Events();
    }

    // Runs a command until its completion came back to the main thread; the
    // deadline only keeps a broken test from hanging.
    std::optional<bool> Run(const std::function<void(tDriverDone)>& command)
    {
        std::optional<bool> result;
        command([&result](bool ok) { result = ok; });
        QDeadlineTimer deadline(30000);
        while (!result && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return result;
    }

    tModem* modem = nullptr;
    tTelephon* entry = nullptr;
    tRvRemote* dialUp = nullptr;
};

TEST_F(RemoteCommands, ACommandCallsOverTheModemLineWithItsSettings)
{
    Entry<void (*)(const char*)>("RvCommDll", "TestAnswer")("done: open");
    EXPECT_EQ(Run([&](tDriverDone done) { dialUp->DriverSendCommand(QStringLiteral("open"), 46, done); }), true);

    // The command's call list begins with rvcom_setConfig, before the line is opened.
    EXPECT_EQ(Calls("RvCommDll"), "rvcom_setConfig;rvcom_createModem COM2 45;rvcom_connect 5 45;rvcom_setHead 5 46;"
                                  "rvcom_execCommand 5 open;rvcom_freeAnswer;rvcom_unsetHead 5;rvcom_destroyModem 5;");
    EXPECT_THAT(op->messages, ElementsAre(Msg("RvCommandReceived") + ": " + Msg("RvCommandResult") + " done: open"));
}

TEST_F(RemoteCommands, AFetchTellsWhetherTheFileCame)
{
    // Code 9 fails only the first fetch; the second gets the unscripted success.
    Script("rvcom_getFile", "9");
    EXPECT_EQ(Run([&](tDriverDone done) {
                  dialUp->DriverReceiveFile(QStringLiteral("log.txt"), QStringLiteral("/tmp/x"), done, 45);
              }),
              false);
    EXPECT_EQ(Run([&](tDriverDone done) {
                  dialUp->DriverReceiveFile(QStringLiteral("log.txt"), QStringLiteral("/tmp/x"), done, 45);
              }),
              true);
    EXPECT_EQ(Run([&](tDriverDone done) {
                  dialUp->DriverSendFile(QStringLiteral("/tmp/p.bin"), QStringLiteral("p.bin"), done, 45);
              }),
              true);
}

TEST_F(RemoteCommands, NoCommandWhileAcquisitionRunsOrAnotherIsUnderWay)
{
    Entry<void (*)()>("RvCommDll", "TestHoldDownload")();
    std::optional<bool> first;
    std::optional<bool> second;
    dialUp->DriverRequestVersion(45, [&first](bool ok) { first = ok; });
    // The second request is refused at once while the first is under way, and its callback has run
    // before the call returns.
    dialUp->DriverRequestVersion(45, [&second](bool ok) { second = ok; });
    EXPECT_EQ(second, false);
    // AbortCommTasks ends the held request, and its completion still comes through the event loop.
    AbortCommTasks();
    QCoreApplication::processEvents();
    EXPECT_TRUE(first);

    // A context that reports acquisition makes the remote refuse driver commands. Clearing it with
    // null restores them.
    class Acquiring : public tAcquisitionContext {
        bool IsAcquiring() const override { return true; }
        void EndProgram() override {}
    } acquiring;
    SetAcquisitionContext(&acquiring);
    EXPECT_FALSE(dialUp->SupportsDriverCommands());
    SetAcquisitionContext(nullptr);
    EXPECT_TRUE(dialUp->SupportsDriverCommands());
}

TEST_F(RemoteCommands, AModemLineHandsItsScheduledCallToTheLibrarysWorker)
{
    ASSERT_NE(DialUpWorkers(), nullptr);
    Queue(QStringLiteral("46.a.dat"));
    bool ended = false;
    // The worker runs the full call for the telephone entry's remote 45 and sends head 46's queued
    // file. It reports the end through the callback on the main thread.
    const std::unique_ptr<tDialUpWork> work =
        DialUpWorkers()->StartFullWork(*modem, *entry, [&ended] { ended = true; });
    QDeadlineTimer deadline(30000);
    while (!ended && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_TRUE(ended);

    EXPECT_EQ(Calls("RvCommDll"), "rvcom_createModem COM2 45;rvcom_connect 5 45;rvcom_downloadStamps 5;"
                                  "rvcom_setHead 5 46;rvcom_sendFile 5 " + FilesFolder() + "46.a.dat a.dat;"
                                  "rvcom_unsetHead 5;rvcom_sendDataTime 5 2024-3-9 14:5;rvcom_destroyModem 5;");
}

TEST_F(RemoteCommands, AnAbortedWorkerHasEndedWhenTheLineGoesOnAndOneDestroyedNeverReports)
{
    int ends = 0;
    Entry<void (*)()>("RvCommDll", "TestHoldDownload")();
    std::unique_ptr<tDialUpWork> work = DialUpWorkers()->StartFullWork(*modem, *entry, [&ends] { ++ends; });
    Entry<void (*)()>("RvCommDll", "TestWaitDownloading")();
    // The abort's step is logged at once, but the end callback waits for the event loop.
    work->AbortTask();
    EXPECT_THAT(Events(), Contains(Event(45, Msg("VantaDownLoadAborted"))));
    EXPECT_EQ(ends, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 1) << "the line hears of the end after an abort too";

    Entry<void (*)()>("RvCommDll", "TestHoldDownload")();
    work = DialUpWorkers()->StartFullWork(*modem, *entry, [&ends] { ++ends; });
    Entry<void (*)()>("RvCommDll", "TestWaitDownloading")();
    // Destroying the work before events are processed drops its end report, so ends stays 1.
    work.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 1);
}

TEST_F(RemoteCommands, ARemoteIsInTheConfigurationDocumentOnlyWithTheDialUpEntries)
{
    // Without the second flag a remote under a telephone entry is left out. With it, rv_id is the
    // remote's address 1 and each head's rv_id is its terminal address.
    EXPECT_EQ(dialUp->GetDriverXml(true, false), "");
    EXPECT_EQ(dialUp->GetDriverXml(true, true), "  <terminal quorvin_id=\"45\" rv_id=\"1\">\r\n"
                                                "    <use_tvrv>1</use_tvrv>\r\n"
                                                "    <type>2</type>\r\n"
                                                "    <descrizione>E45</descrizione>\r\n"
                                                "    <head quorvin_id=\"46\" rv_id=\"3\">\r\n"
                                                "      <type>0</type>\r\n"
                                                "      <descrizione>E46</descrizione>\r\n"
                                                "    </head>\r\n"
                                                "  </terminal>\r\n");
    // 3 is the highest head address, from the one head 46, which FindTerminal maps back.
    EXPECT_EQ(dialUp->GetMaxAddress(), 3);
    EXPECT_EQ(dialUp->FindTerminal(3)->fId, 46);
}

TEST_F(DriverTest, ACommunicationLibraryLackingOneEntryStopsTheStart)
{
    // rvcomm_without_abort lacks rvcom_abort. The load fails as a whole, and the message names the
    // missing entry and the library file.
    Install("drivers", "scripted_rvconv", "RvConvDll");
    Install("drivers", "rvcomm_without_abort", "RvCommDll");
    EXPECT_FALSE(LoadVantaLibraries());
    EXPECT_FALSE(CommDriverLoaded());
    EXPECT_THAT(op->messages, ElementsAre(MsgFormat("FuncNotExists", {"rvcom_abort", "RvCommDll.dll"})));
}

TEST_F(DriverTest, WithoutTheCommunicationLibraryACallFailsWhenItOpensTheLine)
{
    // The libraries load while CommDriverLoaded stays false, so the task fails only when it opens
    // the line. An empty hand-over is accepted.
    ASSERT_TRUE(LoadVantaLibraries());
    ASSERT_FALSE(CommDriverLoaded());
    tCommTaskSetup setup;
    setup.remoteNumber = 40;
    tVantaCommTask task(setup, {});
    task.Start();
    task.Wait();
    EXPECT_THAT(Events(), ElementsAre(Event(40, Msg("VantaCommOpenError"))));
}

} // namespace
