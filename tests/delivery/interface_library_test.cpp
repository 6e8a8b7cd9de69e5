/*
 * Checks how the program loads the interface library and calls its entries, using the scripted
 * test library that DeliveryTest installs. Each test loads the library, drives the program's
 * callers (SaveClocking, ReloadClocking, DiscardClocking, CallLog, CallSetup, CallConfig), then
 * compares the call trace from calls() and the operator's messages with what is expected. The
 * fixture's catalogue texts echo their key and arguments, so an expected message such as "NotDll
 * Absent.dll" pins both the text and its argument. The fixture destructor frees the library, so
 * every test starts unloaded.
 */
#include "delivery_fixture.h"

#include "log/event_log.h"

#include <functional>

namespace {

// One load attempt. The fields give the build variant to copy, the file stem that DllName names,
// an optional step run before loading, and the single message expected, or nullptr when the load
// must succeed.
struct LoadCase {
    const char* name;
    const char* variant;  // nullptr: nothing installed
    const char* file;
    // Runs after DllName is set and before LoadInterfaceLibrary, so it can clear action names or
    // put a broken file in place of the library.
    std::function<void(TempProgramFolder&)> prepare;
    const char* message;  // nullptr: loads
};

class LoadInterface : public DeliveryTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadInterface, RefusesInTheOrderOfItsChecks)
{
    const LoadCase& c = GetParam();
    if (c.variant)
        install(c.variant, c.file);
    // Set here even when install already did it, because the Missing and NotALibrary cases install
    // nothing and still need a name; the options hold the ".dll" name, so the expected messages
    // quote it rather than the ".so" file.
    Options().DllName = QString::fromLatin1(c.file) + QStringLiteral(".dll");
    if (c.prepare)
        c.prepare(folder);

    // The return value and InterfaceLibraryLoaded must agree: a refused load must leave nothing
    // loaded.
    EXPECT_EQ(LoadInterfaceLibrary(), c.message == nullptr);
    EXPECT_EQ(InterfaceLibraryLoaded(), c.message == nullptr);
    if (c.message)
        EXPECT_EQ(op->messages, QStringList{QString::fromLatin1(c.message)});
    else
        EXPECT_TRUE(op->messages.isEmpty()) << op->messages.join(u'|').toStdString();
}

// NotALibrary writes a two-byte file that is no shared object. The partial build has neither
// Reload nor Config, and the refusing build answers Start with a nonzero result, as the
// expectations show. The last lambda names each instance after LoadCase::name.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadInterface,
    ::testing::Values(
        LoadCase{"Missing", nullptr, "Absent", {}, "NotDll Absent.dll"},
        LoadCase{"NotALibrary", nullptr, "Broken", [](TempProgramFolder& f) { f.write("Broken.so", "MZ"); },
                 "NotDll Broken.dll"},
        // Reload is checked before Config, whatever the order of the options.
        LoadCase{"ReloadMissing", "partial", "Partial", {}, "FuncNotExists Reload Partial.dll"},
        LoadCase{"ConfigMissing", "partial", "Partial",
                 [](TempProgramFolder&) { Options().ReloadAction.clear(); }, "FuncNotExists Config Partial.dll"},
        LoadCase{"RenamedEntryMissing", "scripted", "Scripted",
                 [](TempProgramFolder&) { Options().SaveAction = QStringLiteral("SaveIt"); },
                 "FuncNotExists SaveIt Scripted.dll"},
        LoadCase{"UnusedEntriesMayBeMissing", "partial", "Partial",
                 [](TempProgramFolder&) {
                     // Only with both absent entries unnamed does the partial library load, so an
                     // empty action name is never looked up.
                     Options().ReloadAction.clear();
                     Options().ConfigAction.clear();
                 },
                 nullptr},
        LoadCase{"StartRefuses", "refusing", "Refusing", {}, "NotInit"},
        LoadCase{"NoStartEntryConfigured", "refusing", "Refusing",
                 [](TempProgramFolder&) { Options().StartAction.clear(); }, nullptr}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// blanked is the number of bytes each caller is expected to replace by blanks, and so the number
// reported in each RecBlanked event.
struct RecordCase {
    const char* name;
    QByteArray record;
    QByteArray reaches;  // what the library receives
    int blanked;
};

class RecordsReachTheLibrary : public DeliveryTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordsReachTheLibrary, WholeWithNulAndLineBreaksAsBlanks)
{
    const RecordCase& c = GetParam();
    loadScripted();
    Options().LogToFileLevel = 3;
    QStringList events;
    // Swaps in a collector that formats each event as "element text"; the previous log is put back
    // before any expectation, so a failing expectation cannot leave the collector installed.
    const tApplicationLog previous = SetApplicationLog(
        [&events](int32_t elementNo, const QString& text) { events << QString::number(elementNo) + u' ' + text; });
    int32_t id = 5;
    QByteArray answer;
    // Save, reload and discard each receive the same record, so a blanked record yields three
    // identical events, one per call.
    EXPECT_EQ(SaveClocking(id, c.record, answer), 0);
    EXPECT_EQ(ReloadClocking(id, c.record, answer, 1), 0);
    DiscardClocking(id, c.record, QStringLiteral("why"));
    SetApplicationLog(previous);

    const QString reaches = QString::fromLatin1(c.reaches);
    // The trace shows the whole record reaching the library: a NUL would otherwise end the C
    // string early, and a line break would split the trace.
    EXPECT_EQ(calls(), QStringLiteral("Start Quorvin;Save 5 %1;Reload 5 %1 1;Discard 5 %1 why;").arg(reaches));
    EXPECT_EQ(events, c.blanked > 0 ? QStringList(3, QStringLiteral("5 RecBlanked %1").arg(c.blanked)) : QStringList());
}

// The explicit length 20 keeps the embedded NUL in the QByteArray. Splitting the literal after
// "\0" stops the following digits from being read as part of an octal escape. NulAndLineEnd blanks
// the NUL plus the trailing CR and LF, 3 in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordsReachTheLibrary,
    ::testing::Values(RecordCase{"Plain", "01000123240131080000", "01000123240131080000", 0},
                      RecordCase{"Nul", QByteArray("01\0" "00123240131080000", 20), "01 00123240131080000", 1},
                      RecordCase{"CarriageReturn", "0100\r123240131080000", "0100 123240131080000", 1},
                      RecordCase{"LineFeed", "0100\n123240131080000", "0100 123240131080000", 1},
                      RecordCase{"NulAndLineEnd", QByteArray("0\0" "0001232401310800\r\n", 20),
                                 "0 0001232401310800  ", 3}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

} // namespace

// Start must be recorded once at load and Stop once at the first free; the second free must add
// nothing.
TEST_F(DeliveryTest, StartOnceAfterLoadingStopOnceBeforeUnloading)
{
    loadScripted();
    // Keeps the library's memory readable after the program has let it go.
    void* keep = dlopen(QFile::encodeName(folder.file(QStringLiteral("Scripted.so"))).constData(), RTLD_NOW);
    ASSERT_NE(keep, nullptr);
    // Freed twice on purpose: the second call must do nothing.
    FreeInterfaceLibrary();
    FreeInterfaceLibrary();
    EXPECT_FALSE(InterfaceLibraryLoaded());
    // Read through the kept handle, since the program no longer holds the library.
    EXPECT_EQ(QString::fromLatin1(reinterpret_cast<const char* (*)()>(dlsym(keep, "TestCalls"))()),
              QStringLiteral("Start Quorvin;Stop Quorvin;"));
    dlclose(keep);
}

TEST_F(DeliveryTest, EntriesReceiveWhatTheCallersPass)
{
    loadScripted();
    // Every save and reload copies this text into the answer buffer. The answer starts out as
    // "stale" to show that a zero result overwrites it.
    testEntry<void (*)(const char*)>("TestAnswer")("1101Hello");
    int32_t id = 5;
    QByteArray answer = "stale";
    EXPECT_EQ(SaveClocking(id, "01000123240131080000", answer), 0);
    EXPECT_EQ(answer, "1101Hello");
    EXPECT_EQ(ReloadClocking(id, "01000123240131080100", answer, 1), 0);
    EXPECT_EQ(answer, "1101Hello");
    // The reason reaches the library verbatim, semicolon and leading blank included.
    DiscardClocking(id, "garbage", QStringLiteral("; not found"));
    // The trace is decoded from UTF-8, so the accented text must reach the library as UTF-8.
    EXPECT_EQ(CallLog(7, QStringLiteral("città")), 0);
    CallSetup();
    CallConfig();

    EXPECT_EQ(calls(), QStringLiteral("Start Quorvin;Save 5 01000123240131080000;Reload 5 01000123240131080100 1;"
                                      "Discard 5 garbage ; not found;Log 7 città;Setup;Config;"));
    // No discard file: the configuration leaves the recovery button hidden.
    EXPECT_EQ(op->recoverVisible, 0);
    EXPECT_TRUE(op->messages.isEmpty());
}

TEST_F(DeliveryTest, AnswerIsKeptOnlyWithResultZero)
{
    loadScripted();
    testEntry<void (*)(const char*)>("TestAnswer")("1101Hello");
    // The save answers 1 and the reload 2. Although the library fills its buffer each time, a
    // nonzero result must leave the caller's answer empty.
    script({1, 2});
    int32_t id = 5;
    QByteArray answer;
    EXPECT_EQ(SaveClocking(id, "r1", answer), 1);
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_EQ(ReloadClocking(id, "r2", answer, 1), 2);
    EXPECT_TRUE(answer.isEmpty());
}

TEST_F(DeliveryTest, ActionsLeftEmptyAreNotCalled)
{
    loadScripted();
    // Start is not among the cleared actions, so the trace must stay at "Start Quorvin;".
    for (QString tOptions::*action : {&tOptions::SaveAction, &tOptions::DiscardAction, &tOptions::SetupAction,
                                      &tOptions::ConfigAction, &tOptions::LogAction})
        (Options().*action).clear();
    int32_t id = 5;
    QByteArray answer;
    EXPECT_EQ(SaveClocking(id, "r1", answer), 0);
    DiscardClocking(id, "p", QStringLiteral("why"));
    CallLog(5, QStringLiteral("text"));
    CallSetup();
    CallConfig();
    // Without a reload entry, recovery goes through the save entry, which is
    // empty as well here: nothing is filed and nothing fails.
    Options().ReloadAction.clear();
    EXPECT_EQ(ReloadClocking(id, "r2", answer, 1), 0);
    EXPECT_EQ(calls(), QStringLiteral("Start Quorvin;"));
    EXPECT_TRUE(op->messages.isEmpty());
}

// The fallback calls Save with the clocking only; the reload flag 1 does not appear in the trace.
TEST_F(DeliveryTest, WithoutReloadEntryRecoveryUsesTheSaveEntryWithoutTheFlag)
{
    loadScripted();
    Options().ReloadAction.clear();
    int32_t id = 5;
    QByteArray answer;
    EXPECT_EQ(ReloadClocking(id, "r1", answer, 1), 0);
    EXPECT_EQ(calls(), QStringLiteral("Start Quorvin;Save 5 r1;"));
}

// A name that resolves to nothing makes a save or reload return 99. Setup and config return
// nothing, but each of the four calls still tells the operator, hence four identical messages.
TEST_F(DeliveryTest, EntryMissingAtCallTimeIsFatalForSavesAndToldToTheOperator)
{
    loadScripted();
    Options().SaveAction = QStringLiteral("Gone");
    Options().ReloadAction = QStringLiteral("Gone");
    Options().SetupAction = QStringLiteral("Gone");
    Options().ConfigAction = QStringLiteral("Gone");
    int32_t id = 5;
    QByteArray answer;
    EXPECT_EQ(SaveClocking(id, "r1", answer), 99);
    EXPECT_EQ(ReloadClocking(id, "r1", answer, 1), 99);
    CallSetup();
    CallConfig();
    EXPECT_EQ(op->messages, QStringList(4, QStringLiteral("NotFunc Gone")));
    EXPECT_EQ(op->recoverVisible, 0);
    EXPECT_EQ(calls(), QStringLiteral("Start Quorvin;"));
}

// The entry is looked up by its current name at each call: naming Config as the setup action calls
// Config, and renaming it back calls Setup.
TEST_F(DeliveryTest, RenamedActionIsBoundAgain)
{
    loadScripted();
    Options().SetupAction = QStringLiteral("Config");
    CallSetup();
    Options().SetupAction = QStringLiteral("Setup");
    CallSetup();
    EXPECT_EQ(calls(), QStringLiteral("Start Quorvin;Config;Setup;"));
}

// With nothing loaded, a save returns 99 and the message names the default save action, while a
// log call returns 0 without telling the operator.
TEST_F(DeliveryTest, SavingWithoutALibraryIsFatal)
{
    int32_t id = 5;
    QByteArray answer;
    EXPECT_EQ(SaveClocking(id, "r1", answer), 99);
    EXPECT_EQ(op->messages, QStringList{QStringLiteral("NotFunc Save")});
    EXPECT_EQ(CallLog(5, QStringLiteral("quiet")), 0);
}
