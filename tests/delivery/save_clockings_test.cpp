/*
 * Exercises SaveClockings against a scripted library that fixture helpers load and control:
 * `TestScript` queues one result per library call, and `calls()` returns each call the library
 * received, as "Save element record;". Each test checks the return code and which records were
 * offered. Depending on the test, it also checks the per-element fReceived/fSaved counters, the
 * reconciliation counters, the recover button state in `op` and the answer buffer. Other entries,
 * reached through `testEntry` by name, make the library renumber the element, set an answer or
 * report each of its entries to a callback.
 */
#include "delivery_fixture.h"

#include "delivery/clock_watch.h"
#include "delivery/delivery_counters.h"
#include "delivery/save_clockings.h"
#include "delivery/save_lock.h"
#include "log/event_log.h"

#include <QCoreApplication>
#include <QThread>

#include <gmock/gmock.h>

#include <array>
#include <set>
#include <thread>

namespace {

// Three records of the default layout for terminal 1.
const QByteArray kRecords[] = {"01000123240131080000", "01000456240131080100", "01000789240131080200"};

// The entries of the scripted library entered so far, each marked with
// whether another thread found the save lock taken at that moment.
std::set<std::string>& entries()
{
    // Lives across tests, so a test that reads it must clear it first.
    static std::set<std::string> seen;
    return seen;
}

// Handed to the library's `TestWatch` entry as a callback; a std::set keeps one mark per entry and
// lock state, however often the entry ran.
void noteEntry(const char* entry)
{
    entries().insert(std::string(entry) + (SaveLockHeldElsewhere() ? " locked" : " free"));
}

// Concatenates the first `count` records of kRecords, so `count` may be at most three.
QByteArray payloadOf(int count)
{
    QByteArray payload;
    for (int i = 0; i < count; ++i)
        payload += kRecords[i];
    return payload;
}

// `script` feeds one library result per offered record, `records` is the count passed to
// SaveClockings, `offered` and `saved` are the expected library calls and fSaved.
struct ResultCase {
    const char* name;
    std::vector<int32_t> script;
    int records;
    int32_t result;
    int offered;
    int saved;
    bool recoverShown;
    // Received, filed, discarded, failed as the reconciliation counts them.
    std::array<int64_t, 4> counted;
};

class SaveResults : public DeliveryTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(SaveResults, DecideWhatIsCountedShownAndOffered)
{
    const ResultCase& c = GetParam();
    loadScripted();
    // The library takes the queued results in order, one per Save call.
    testEntry<void (*)(const int32_t*, int)>("TestScript")(c.script.data(), static_cast<int>(c.script.size()));
    tDeliveryCounters counters(folder.file("Quorvin.Cnt"));
    // Installed only around the save, and removed before the local counters leaves scope.
    InstallDeliveryCounters(&counters);
    int32_t id = 5;
    QByteArray answer;
    EXPECT_EQ(SaveClockings(id, payloadOf(c.records), 20, c.records, answer), c.result);
    InstallDeliveryCounters(nullptr);
    // Indexed by element number; the saves below all go to element 5.
    const tDeliveryCounts counted = counters.Today().elements[5];
    EXPECT_EQ((std::array{counted.received, counted.filed, counted.discarded, counted.failed}), c.counted);
    QString expected = QStringLiteral("Start Quorvin;");
    for (int i = 0; i < c.offered; ++i)
        expected += QStringLiteral("Save 5 ") + QString::fromLatin1(kRecords[i]) + u';';
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(element(5)->fReceived, c.offered);
    EXPECT_EQ(element(5)->fSaved, c.saved);
    // The expected value is 1 when the button was shown and -1 when it was not.
    EXPECT_EQ(op->recoverVisible, c.recoverShown ? 1 : -1);
}

// FatalInTheMiddle traced: the first record returns 0 (filed), the second returns 99, and the save
// stops there. That gives result 99, two offered, one saved, and counts {2, 1, 0, 1}.
// UnknownResultStops stops at the first record the same way.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveResults,
    ::testing::Values(ResultCase{"AllSaved", {0, 0, 0}, 3, 0, 3, 3, false, {3, 3, 0, 0}},
                      // The second is fatal: the third is never offered.
                      ResultCase{"FatalInTheMiddle", {0, 99, 0}, 3, 99, 2, 1, false, {2, 1, 0, 1}},
                      ResultCase{"ProblemGoesOn", {1, 0}, 2, 0, 2, 1, true, {2, 1, 0, 1}},
                      ResultCase{"DiscardedLast", {0, 2}, 2, 2, 2, 1, true, {2, 1, 1, 0}},
                      ResultCase{"UnknownResultStops", {7, 0}, 2, 7, 1, 0, false, {1, 0, 0, 1}}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

} // namespace

TEST_F(DeliveryTest, ALibraryThatKeepsClockingsInTheTerminalsIsToldOnceUntilItFilesAgain)
{
    loadScripted();
    // A clocking filed first ends whatever an earlier test left refused.
    const int32_t script[] = {0, 3, 3, 3, 0, 3, 0};
    testEntry<void (*)(const int32_t*, int)>("TestScript")(script, 7);
    int32_t first = 5;
    QByteArray firstAnswer;
    ASSERT_EQ(SaveClockings(first, kRecords[0], 20, 1, firstAnswer), 0);
    Options().LogToFileLevel = 3;
    QStringList told;
    // Returns the log in use, which is put back once the polls are done.
    const tApplicationLog previous = SetApplicationLog([&told](int32_t, const QString& text) {
        if (text.startsWith(QStringLiteral("Dll")))
            told << text;
    });
    QStringList results;
    for (int poll = 0; poll < 6; ++poll) {
        // Polls alternate between elements 5 and 7. "DllKept" is still logged once per run of 3s,
        // so the notice does not follow the element number.
        int32_t id = poll % 2 == 0 ? 5 : 7;
        QByteArray answer;
        results << QString::number(SaveClockings(id, kRecords[0], 20, 1, answer));
    }
    SetApplicationLog(previous);
    EXPECT_EQ(results.join(u' '), QStringLiteral("3 3 3 0 3 0")) << "refused clockings are not acknowledged";
    // One notice when the first refusal of a run arrives and one when a 0 ends it; the repeated 3s
    // add nothing.
    EXPECT_EQ(told, QStringList({"DllKept 3", "DllFilesAgain", "DllKept 3", "DllFilesAgain"}));
}

TEST_F(DeliveryTest, PayloadCutShortOrWithoutLengthIsStillOffered)
{
    loadScripted();
    int32_t id = 5;
    QByteArray answer;
    // The cut record still reaches the library, which keeps what it refuses.
    EXPECT_EQ(SaveClockings(id, kRecords[0] + QByteArray("0100"), 20, 3, answer), 0);
    // Without a record length the payload goes whole, once.
    EXPECT_EQ(SaveClockings(id, "0100ABC", 0, 2, answer), 0);
    EXPECT_EQ(calls(), QStringLiteral("Start Quorvin;Save 5 01000123240131080000;Save 5 0100;Save 5 0100ABC;"));
}

TEST_F(DeliveryTest, WithoutSaveActionEveryClockingCountsAsSavedAndNothingReachesTheLibrary)
{
    loadScripted();
    // With no save action, the records are counted as saved without any library call.
    Options().SaveAction.clear();
    int32_t id = 5;
    QByteArray answer;
    EXPECT_EQ(SaveClockings(id, payloadOf(3), 20, 3, answer), 0);
    EXPECT_EQ(calls(), QStringLiteral("Start Quorvin;"));
    EXPECT_EQ(element(5)->fReceived, 3);
    EXPECT_EQ(element(5)->fSaved, 3);
}

TEST_F(DeliveryTest, DiagnosticRecordIsNotOfferedToTheLibrary)
{
    loadScripted();
    Options().UseDiagnostics = true;
    Options().DiagPosition = 9;
    // Characters 9 and 10 read "09": a diagnostic record, flags in 4 to 8.
    const QByteArray diagnostic = "01010101092401310800";
    int32_t id = 5;
    QByteArray answer;
    // Only the second record is offered and counted as received; the diagnostic record adds
    // nothing, alone or with others.
    EXPECT_EQ(SaveClockings(id, diagnostic + kRecords[1], 20, 2, answer), 0);
    EXPECT_EQ(calls(), QStringLiteral("Start Quorvin;Save 5 01000456240131080100;"));
    EXPECT_EQ(element(5)->fReceived, 1);
    EXPECT_EQ(SaveClockings(id, diagnostic, 20, 1, answer), 0);
    EXPECT_EQ(element(5)->fReceived, 1);
}

TEST_F(DeliveryTest, ElementNumberChangedByTheLibraryIsKept)
{
    loadScripted();
    // The library rewrites the element number on its first save; `id` is in/out, so the caller
    // sees 7.
    testEntry<void (*)(int32_t)>("TestRenumberTo")(7);
    int32_t id = 5;
    QByteArray answer;
    EXPECT_EQ(SaveClockings(id, payloadOf(2), 20, 2, answer), 0);
    EXPECT_EQ(id, 7);
    // The first record goes in as 5 and the second as 7, yet element 7 holds both saves.
    EXPECT_EQ(calls(), QStringLiteral("Start Quorvin;Save 5 01000123240131080000;Save 7 01000456240131080100;"));
    EXPECT_EQ(element(5)->fSaved, 0);
    EXPECT_EQ(element(7)->fSaved, 2);
}

TEST_F(DeliveryTest, TheClockWatchHearsEachClockingUnderTheNumberItCameWith)
{
    loadScripted();
    testEntry<void (*)(int32_t)>("TestRenumberTo")(7);
    // With the clock frozen at 08:03, a record stamped 08:00 yields a 180-second offset and one
    // stamped 08:01 yields 120.
    platform::Clock::Freeze(platform::EncodeDateTime({2024, 1, 31}, {8, 3, 0}));
    tClockWatch watch(tRecordLayout{}, 0);
    InstallClockWatch(&watch);
    int32_t id = 5;
    QByteArray answer;
    // Stamped 08:00 and 08:01: the library renumbers the first to 7.
    EXPECT_EQ(SaveClockings(id, payloadOf(2), 20, 2, answer), 0);
    InstallClockWatch(nullptr);
    std::map<int32_t, int64_t> offsets;
    for (const auto& [elementNo, estimate] : watch.Estimates())
        offsets[elementNo] = estimate.offsetSeconds;
    // Real time comes back before the check, so a failed expectation does not leave the clock
    // frozen.
    platform::Clock::UseSystemTime();
    EXPECT_EQ(offsets, (std::map<int32_t, int64_t>{{5, 180}, {7, 120}}));
}

TEST_F(DeliveryTest, AnswerIsTheLastSavesAnswer)
{
    loadScripted();
    // The library's answer for a save that it files.
    testEntry<void (*)(const char*)>("TestAnswer")("1101Hi");
    script({0, 1});
    int32_t id = 5;
    QByteArray answer;
    EXPECT_EQ(SaveClockings(id, payloadOf(1), 20, 1, answer), 0);
    EXPECT_EQ(answer, "1101Hi");
    EXPECT_EQ(SaveClockings(id, payloadOf(1), 20, 1, answer), 1);
    // The same buffer comes back empty after a result of 1, so it is cleared rather than left
    // holding the earlier answer.
    EXPECT_TRUE(answer.isEmpty());
}

TEST_F(DeliveryTest, SavingOnAWorkerThreadLeavesElementsAndButtonToTheMainThread)
{
    loadScripted();
    script({1});
    QThread* shownOn = nullptr;
    QObject::connect(&op.get(), &OperatorService::recoverButtonChanged, [&shownOn] { shownOn = QThread::currentThread(); });

    int32_t result = -1;
    // The save runs off the main thread, and its result 1 would show the recover button.
    std::thread worker([&result] {
        int32_t id = 5;
        QByteArray answer;
        result = SaveClockings(id, payloadOf(1), 20, 1, answer);
    });
    worker.join();
    EXPECT_EQ(result, 1);
    // Nothing was touched from the worker; the main thread does it when it
    // next handles its events.
    EXPECT_EQ(element(5)->fReceived, 0);
    EXPECT_EQ(op->recoverVisible, -1);
    // Delivers the updates the worker posted, which then run on the main thread.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(element(5)->fReceived, 1);
    EXPECT_EQ(op->recoverVisible, 1);
    EXPECT_EQ(shownOn, QCoreApplication::instance()->thread());
}

TEST_F(DeliveryTest, ClockingsEnterTheLibraryUnderTheSaveLockAndLogEventsOutsideIt)
{
    loadScripted();
    Options().LogToFileLevel = 3;
    // The library's log entry as the application log, as the program sets it.
    const tApplicationLog previous
        = SetApplicationLog([](int32_t elementNo, const QString& text) { CallLog(elementNo, text); });
    entries().clear();
    testEntry<void (*)(void (*)(const char*))>("TestWatch")(noteEntry);
    int32_t id = 5;
    QByteArray answer;
    // Every event of the save routine reaches the log entry, the blanked
    // NUL's too.
    const QByteArray withNul = QByteArray("0100\0" "123240131080000", 20);
    EXPECT_EQ(SaveClockings(id, withNul + kRecords[1], 20, 2, answer), 0);
    EXPECT_EQ(ReloadClocking(id, withNul, answer, 1), 0);
    DiscardClocking(id, withNul, QStringLiteral("; not found"));
    SetApplicationLog(previous);
    // Only the log entry runs outside the save lock; saving, reloading and discarding all take it.
    EXPECT_THAT(entries(), ::testing::UnorderedElementsAre("Log free", "Save locked", "Reload locked", "Discard locked"));
}
