/*
 * Checks how the program loads the family's two libraries, the driver manager and the
 * configuration library, and how acquisition start and stop drive the manager. It also checks what
 * the clocking callback answers to the manager and how the configuration library is reached
 * through the program's wrappers. Each test runs on the fixture's tree (master 60 with heads 61
 * and 62, plus element 90) and usually calls LoadFamily first. Calls() returns only what a library
 * recorded since the last look, so a bare Calls() before an action discards earlier lines and the
 * next check sees that action alone.
 */
#include "driver_fixture.h"

#include "drivers/configuration_library.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using NetworkDriver = DriverTest;

// No library is installed here, yet loading still succeeds. The whole family is switched off and
// the operator is told once, while element 90 keeps running.
TEST_F(NetworkDriver, WithoutTheLibraryTheFamilyIsSwitchedOffAndTheRestRuns)
{
    ASSERT_TRUE(LoadVantaLibraries());

    EXPECT_FALSE(DriverManagerLoaded());
    EXPECT_FALSE(master->Enabled());
    EXPECT_FALSE(head5->Enabled());
    EXPECT_FALSE(head7->Enabled());
    EXPECT_TRUE(other->Enabled());
    EXPECT_THAT(op->messages, ElementsAre(Msg("RvTermsFound")));
    EXPECT_FALSE(master->SupportsDriverCommands());

    // Acquisition and the schedule pass the family by.
    NetRoot()->Start();
    // With the family off, starting leaves the driver idle, and the tick and stop run without
    // calling it.
    EXPECT_FALSE(DriverAcquiring());
    NetRoot()->ScheduleTick(platform::Clock::Now());
    NetRoot()->Stop();
}

TEST_F(NetworkDriver, WithoutTheLibraryATreeWithoutTheFamilyIsToldNothing)
{
    // With master 60 gone, no element of the family is left, so a missing library is not worth a
    // message.
    master->DeleteSelf();
    ASSERT_TRUE(LoadVantaLibraries());
    EXPECT_THAT(op->messages, IsEmpty());
}

TEST_F(NetworkDriver, ALibraryLackingOneEntryIsRefusedAsAWholeAndStopsTheStart)
{
    // This build lacks SendBuffer; the message names that entry and the ".dll" name, and the load
    // reports failure.
    Install("drivers", "rvconv_without_sendbuffer", "RvConvDll");

    EXPECT_FALSE(LoadVantaLibraries());

    EXPECT_FALSE(DriverManagerLoaded());
    EXPECT_THAT(op->messages, ElementsAre(MsgFormat("FuncNotExists", {"SendBuffer", "RvConvDll.dll"})));
}

TEST_F(NetworkDriver, AConfigurationLibraryLackingOneEntryIsLeftOutAndTheStartGoesOn)
{
    Install("drivers", "scripted_rvconv", "RvConvDll");
    Install("drivers", "mirto_without_status", "mirto");

    // A configuration library lacking SetRvStatus is dropped with a message, but the load still
    // returns true and the manager stays loaded.
    ASSERT_TRUE(LoadVantaLibraries());

    EXPECT_TRUE(DriverManagerLoaded());
    EXPECT_FALSE(ConfigLibraryLoaded());
    EXPECT_THAT(op->messages, ElementsAre(MsgFormat("FuncNotExists", {"SetRvStatus", "mirto.dll"})));
    // Without it, switching a master off changes the tree only.
    master->Disable();
    EXPECT_FALSE(master->Enabled());
}

TEST_F(NetworkDriver, LoadingCreatesTheManagerAndUnloadingDestroysIt)
{
    LoadFamily();
    // Loading creates the manager and then sets its logs with trace frames 0; the configuration
    // library is initialised with the program folder's path.
    EXPECT_EQ(Calls("RvConvDll"), "CreateRotaviaManager;SetLogs 0;");
    EXPECT_EQ(Calls("mirto"), "RvInitialize " + folder.path() + ";");
    EXPECT_TRUE(ConfigLibraryLoaded());
    EXPECT_TRUE(master->SupportsDriverCommands());

    // Events of the library go to the event log; its other lines do not.
    Entry<void (*)(uint8_t, const char*)>("RvConvDll", "TestLog")(3, "master up");
    Entry<void (*)(uint8_t, const char*)>("RvConvDll", "TestLog")(2, "frame detail");
    EXPECT_THAT(Events(), ElementsAre(Event(0, "master up")));

    UnloadVantaLibraries();
    EXPECT_FALSE(DriverManagerLoaded());
    EXPECT_FALSE(ConfigLibraryLoaded());
}

TEST_F(NetworkDriver, AcquisitionStartsAndStopsTheDriverWithTheTerminalsDocument)
{
    LoadFamily();
    Calls("RvConvDll");

    NetRoot()->Start();
    // Starting sends the terminals document, starts all, registers the clocking callback and then
    // starts acquisition, in that order. The document must equal GetDriverXml(true, false).
    EXPECT_EQ(Calls("RvConvDll"), "SetTerminals;StartAll;SetStampCallback;StartAcquisition;");
    EXPECT_EQ(QString::fromUtf8(Entry<const char* (*)()>("RvConvDll", "TestDocument")()),
              NetRoot()->GetDriverXml(true, false));
    EXPECT_TRUE(DriverAcquiring());
    // While acquiring, driver commands are refused for master and heads; after the stop they are
    // offered again.
    EXPECT_FALSE(master->SupportsDriverCommands());
    EXPECT_FALSE(head5->SupportsDriverCommands());

    NetRoot()->Stop();
    EXPECT_EQ(Calls("RvConvDll"), "StopAcquisition;StopAll;");
    EXPECT_FALSE(DriverAcquiring());
    EXPECT_TRUE(master->SupportsDriverCommands());
    EXPECT_THAT(op->messages, IsEmpty());
}

TEST_F(NetworkDriver, ATreeWithoutANetworkMasterNeverCallsTheDriver)
{
    LoadFamily();
    master->DeleteSelf();
    Calls("RvConvDll");

    NetRoot()->Start();
    NetRoot()->Stop();

    // Without a network master, neither start nor stop reaches the manager.
    EXPECT_EQ(Calls("RvConvDll"), "");
    EXPECT_FALSE(DriverAcquiring());
}

// One refused start step: the entry set to answer 0, the message key expected, the calls up to and
// including the refused one, and whether the driver should count as acquiring.
struct StepRefusal {
    const char* entry;
    const char* key;
    const char* startCalls;
    bool acquiring;
};

void PrintTo(const StepRefusal& c, std::ostream* out)
{
    *out << c.entry << " refused";
}

class NetworkDriverSteps : public DriverTest, public ::testing::WithParamInterface<StepRefusal> {};

TEST_P(NetworkDriverSteps, ARefusedStepIsShownAndEndsTheStart)
{
    const StepRefusal& c = GetParam();
    LoadFamily();
    Calls("RvConvDll");
    // Entries answer 1 unless set; a 0 makes the start stop right after that call. For example, a
    // refused StartAll leaves "SetTerminals;StartAll;" and shows RvStartAllFailed.
    SetResult(c.entry, 0);

    NetRoot()->Start();

    EXPECT_EQ(Calls("RvConvDll"), QString::fromLatin1(c.startCalls));
    EXPECT_THAT(op->messages, ElementsAre(Msg(QString::fromLatin1(c.key))));
    EXPECT_EQ(DriverAcquiring(), c.acquiring);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, NetworkDriverSteps,
    ::testing::Values(StepRefusal{"SetTerminals", "RvConfigRejected", "SetTerminals;", false},
                      StepRefusal{"StartAll", "RvStartAllFailed", "SetTerminals;StartAll;", false},
                      StepRefusal{"StartAcquisition", "RvStartAcquisitionFailed",
                                  "SetTerminals;StartAll;SetStampCallback;StartAcquisition;", false}));

TEST_F(NetworkDriver, ARefusedStopIsShownAndTheDriverCountsAsAcquiring)
{
    LoadFamily();
    StartAcquiring();

    // A refused StopAcquisition ends the stop before StopAll. The second stop gets past it, but
    // StopAll refuses, so both messages are shown and the driver still counts as acquiring.
    SetResult("StopAcquisition", 0);
    NetRoot()->Stop();
    EXPECT_EQ(Calls("RvConvDll"), "StopAcquisition;");
    SetResult("StopAcquisition", 1);
    SetResult("StopAll", 0);
    NetRoot()->Stop();
    EXPECT_EQ(Calls("RvConvDll"), "StopAcquisition;StopAll;");

    EXPECT_THAT(op->messages, ElementsAre(Msg("RvStopAcquisitionFailed"), Msg("RvStopAllFailed")));
    EXPECT_TRUE(DriverAcquiring());
}

// What the driver is told for each answer of the interface library.
struct SaveAnswer {
    int32_t saved;
    uint8_t toDriver;
};

void PrintTo(const SaveAnswer& c, std::ostream* out)
{
    *out << "saved " << c.saved;
}

class NetworkDriverClockings : public DriverTest, public ::testing::WithParamInterface<SaveAnswer> {};

TEST_P(NetworkDriverClockings, TheDriverDeletesAClockingOnlyWhenTheLibraryKeptIt)
{
    LoadFamily();
    StartAcquiring();
    ScriptSaves({GetParam().saved});

    // TestStamp calls the callback on its own thread with terminal 61. HasSubstr is used because
    // the interface library's earlier calls have not been read.
    EXPECT_EQ(Entry<uint8_t (*)(int32_t, const char*, uint8_t)>("RvConvDll", "TestStamp")(61, "61000123240309140500",
                                                                                          0),
              GetParam().toDriver);
    EXPECT_THAT(Calls("Scripted").toStdString(), ::testing::HasSubstr("Save 61 61000123240309140500"));
    EXPECT_THAT(Events(), ::testing::Contains(Event(61, Msg("RvDataArrived") + " 61000123240309140500")));
}

// Answers 0 and 2 count as kept and give 1; answers 1 and 3 give 0.
INSTANTIATE_TEST_SUITE_P(Answers, NetworkDriverClockings,
                         ::testing::Values(SaveAnswer{0, 1}, SaveAnswer{2, 1}, SaveAnswer{1, 0}, SaveAnswer{3, 0}));

TEST_F(NetworkDriver, AServiceRecordIsTakenWithoutFilingIt)
{
    LoadFamily();
    StartAcquiring();
    Calls("Scripted");

    // A record with flag 1 is answered 1 without reaching the interface library.
    EXPECT_EQ(Entry<uint8_t (*)(int32_t, const char*, uint8_t)>("RvConvDll", "TestStamp")(61, "SERVICE", 1), 1);
    EXPECT_EQ(Calls("Scripted"), "");
}

TEST_F(NetworkDriver, AClockingOfAnUnknownTerminalIsRefused)
{
    LoadFamily();
    StartAcquiring();
    Calls("Scripted");

    // Terminal 77 is not in the tree, so the clocking is refused, nothing is saved, and the event
    // goes to element 0.
    EXPECT_EQ(Entry<uint8_t (*)(int32_t, const char*, uint8_t)>("RvConvDll", "TestStamp")(77, "77000123240309140500",
                                                                                          0),
              0);
    EXPECT_EQ(Calls("Scripted"), "");
    EXPECT_THAT(Events(), ElementsAre(Event(0, MsgFormat("RvUnknownElement", {77}))));
}

TEST_F(NetworkDriver, ALibraryFailureStopsTheProgramFromTheMainThread)
{
    LoadFamily();
    StartAcquiring();
    // The first save answers 99, which the callback takes as a failure of the library. It answers
    // 0 and the program starts terminating.
    ScriptSaves({99, 0});
    auto stamp = Entry<uint8_t (*)(int32_t, const char*, uint8_t)>("RvConvDll", "TestStamp");

    EXPECT_EQ(stamp(61, "61000123240309140500", 0), 0);
    EXPECT_TRUE(Terminating());
    // Clockings that come later stay in the terminals.
    Calls("Scripted");
    // The second scripted answer, 0, is never used: once terminating, clockings are refused
    // without a save.
    EXPECT_EQ(stamp(61, "61000124240309140500", 0), 0);
    EXPECT_EQ(Calls("Scripted"), "");

    EXPECT_THAT(op->messages, IsEmpty());
    // ErrAbort is shown only once queued events run, that is from the main thread and not from the
    // callback's thread.
    QCoreApplication::processEvents();
    EXPECT_THAT(op->messages, ElementsAre(Msg("ErrAbort")));
}

} // namespace

namespace {

TEST_F(NetworkDriver, TheConfigurationLibraryHearsOfTerminalsAndGetsTheInstallationFile)
{
    LoadFamily();
    Calls("mirto");
    const QString document = NetRoot()->GetDriverXml(true, true);

    // The wrappers pass numbers as text, so 60, 1, 3, 0 arrive as "60 1 3 0". RvCreateReaFiles
    // passes "0" and also writes the document to impianto.xml in the program folder.
    EXPECT_TRUE(RvShowConfiguration(QStringLiteral("1"), 60, 1, 3, 0, document));
    RvShowSetup(document);
    RvDeleteTerm(61);
    RvCreateReaFiles(document);

    EXPECT_EQ(Calls("mirto"), "RvShowConfiguration 1 60 1 3 0;RvShowSetup;RvDeleteTerm 61;RvCreateReaFiles 0;");
    EXPECT_EQ(QString::fromUtf8(Entry<const char* (*)()>("mirto", "TestDocument")()), document);
    EXPECT_EQ(QString::fromUtf8(folder.read(QStringLiteral("impianto.xml"))), document);

    UnloadVantaLibraries();
    // Once unloaded, RvShowConfiguration returns false and RvCreateReaFiles leaves impianto.xml as
    // it was.
    EXPECT_FALSE(RvShowConfiguration(QStringLiteral("0"), 60, 1, 3, 0, document));
    RvCreateReaFiles(QStringLiteral("<terminals/>"));
    EXPECT_EQ(QString::fromUtf8(folder.read(QStringLiteral("impianto.xml"))), document);
}

} // namespace
