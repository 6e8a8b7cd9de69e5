/*
 * Checks how each logged event is routed to three destinations: the circular file, the
 * application-log callback and the screen. It runs on LogFixture, which resets the thresholds,
 * records every application call in appLog and opens a fresh circular file. Each test sets
 * thresholds, switches or filters, logs, and then reads the destinations back. CircularNext moves
 * from 1 to 2 per written record, Record(k) gives the text of slot k, and Screen() drains the
 * posted screen lines. The cases cover thresholds, shared text, LogAlways, inherited logging
 * switches, the element filter, line-data rendering, headless output and concurrent ordering.
 */
#include "app/headless_operator.h"
#include "log_fixture.h"

#include "model/element.h"

#include <QThread>

#include <memory>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// One table row: the circular, application and screen thresholds, the level of the single event,
// and whether each destination must take it.
struct ThresholdCase {
    uint8_t circular;
    uint8_t application;
    uint8_t screen;
    LogLevel level;
    bool toCircular;
    bool toApplication;
    bool toScreen;
};

class Thresholds : public LogFixture, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(Thresholds, EachDestinationTakesLevelsUpToItsOwnThreshold)
{
    const ThresholdCase& c = GetParam();
    // Qualified because inside this fixture the bare name Thresholds finds the fixture class
    // itself rather than the helper that stores the thresholds.
    LogFixture::Thresholds(c.circular, c.application, c.screen);

    LogEvent(c.level, 12, QStringLiteral("evento"));

    EXPECT_EQ(CircularNext(), c.toCircular ? 2 : 1);
    EXPECT_EQ(appLog.size(), c.toApplication ? 1u : 0u);
    EXPECT_EQ(Screen().size(), c.toScreen ? 1 : 0);
}

// The rows pin the ranking: threshold 0 takes nothing, threshold 1 takes Error but not Summary,
// and threshold 2 adds Summary but still drops Detail. LogLevel::None is dropped even at threshold
// 3.
INSTANTIATE_TEST_SUITE_P(
    Levels, Thresholds,
    ::testing::Values(ThresholdCase{0, 0, 0, LogLevel::Error, false, false, false},
                      ThresholdCase{0, 0, 0, LogLevel::Detail, false, false, false},
                      ThresholdCase{2, 2, 2, LogLevel::Error, true, true, true},
                      ThresholdCase{2, 2, 2, LogLevel::Summary, true, true, true},
                      ThresholdCase{2, 2, 2, LogLevel::Detail, false, false, false},
                      ThresholdCase{3, 0, 1, LogLevel::Summary, true, false, false},
                      ThresholdCase{0, 3, 1, LogLevel::Error, false, true, true},
                      ThresholdCase{3, 3, 3, LogLevel::None, false, false, false}));

using EventLog = LogFixture;

TEST_F(EventLog, AllDestinationsReceiveTheSameText)
{
    Thresholds(3, 3, 3);

    LogEvent(LogLevel::Summary, 42, QStringLiteral("Timbratura salvata"));

    EXPECT_THAT(appLog, ElementsAre(AppLogCall{42, QStringLiteral("Timbratura salvata")}));
    // On the screen the element number is left-aligned in a six-character field, so 42 gets four
    // trailing spaces, then ": " and the text.
    EXPECT_THAT(Screen(), ElementsAre(QStringLiteral("42    : Timbratura salvata")));
    // The circular record uses the same six-character number field without the colon, with a space
    // before the number and after the text.
    EXPECT_TRUE(Record(1).contains(" 42    Timbratura salvata ")) << Record(1).constData();
}

TEST_F(EventLog, LogAlwaysIgnoresThresholdsAndFilterButNeverReachesTheApplicationLog)
{
    SetFilterAll(false);
    SetFilterList(QStringLiteral("5"));

    LogAlways(QStringLiteral("orologio radio"));

    EXPECT_EQ(CircularNext(), 2);
    EXPECT_TRUE(Record(1).contains(" 0     orologio radio ")) << Record(1).constData();
    EXPECT_THAT(Screen(), ElementsAre(QStringLiteral("0     : orologio radio")));
    EXPECT_THAT(appLog, IsEmpty());

    // The screen switch still applies to LogAlways: the next call advances the circular slot to 3
    // but posts nothing to the screen.
    SetScreenLogging(false);
    LogAlways(QStringLiteral("di nuovo"));
    EXPECT_EQ(CircularNext(), 3);
    EXPECT_THAT(Screen(), IsEmpty());
}

TEST_F(EventLog, ScreenLoggingOffKeepsTheScreenEmptyOnly)
{
    Thresholds(3, 3, 3);
    SetScreenLogging(false);

    LogEvent(LogLevel::Error, 1, QStringLiteral("x"));

    EXPECT_THAT(Screen(), IsEmpty());
    EXPECT_THAT(appLog, SizeIs(1));
    EXPECT_EQ(CircularNext(), 2);
}

TEST_F(EventLog, AnElementIsSilentWhileAnAncestorHasLoggingOff)
{
    Thresholds(3, 3, 3);
    tElement root(nullptr, 0, {}, QStringLiteral("PC"));
    auto* line = new tElement(&root, 1, {}, QStringLiteral("COM"));
    root.AddChild(std::unique_ptr<tElement>(line));
    auto* terminal = new tElement(line, 2, {}, QStringLiteral("T"));
    line->AddChild(std::unique_ptr<tElement>(terminal));
    // Only the middle element's switch is off and the terminal keeps its own flag set, yet both
    // terminal calls below must be dropped, line data included.
    line->fLogEnabled = false;

    terminal->LogEvent(LogLevel::Error, terminal->fId, QStringLiteral("silenzio"));
    terminal->LogLineData(LogLevel::Error, terminal->fId, QByteArray("\x02\x41"));
    root.LogEvent(LogLevel::Error, root.fId, QStringLiteral("radice"));

    EXPECT_THAT(appLog, ElementsAre(AppLogCall{0, QStringLiteral("radice")}));
    EXPECT_EQ(CircularNext(), 2);
    EXPECT_THAT(Screen(), ElementsAre(QStringLiteral("0     : radice")));
}

TEST_F(EventLog, FilterShowsOnlyListedElementsUnlessAllIsChecked)
{
    Thresholds(0, 0, 3);
    SetFilterAll(false);
    // Spaces around entries are ignored and the non-numeric and empty entries are skipped. That
    // leaves 3 and 7, so elements 1 and 5 are filtered out.
    SetFilterList(QStringLiteral("3, tre,7,,"));
    for (int32_t n : {1, 3, 5, 7})
        LogEvent(LogLevel::Error, n, QStringLiteral("e"));
    EXPECT_THAT(Screen(), ElementsAre(QStringLiteral("3     : e"), QStringLiteral("7     : e")));

    // An empty list with All unchecked lets element 5 through again, so an empty list filters
    // nothing.
    SetFilterList(QString());
    LogEvent(LogLevel::Error, 5, QStringLiteral("e"));
    EXPECT_THAT(Screen(), SizeIs(1));

    SetFilterList(QStringLiteral("3"));
    SetFilterAll(true);
    LogEvent(LogLevel::Error, 5, QStringLiteral("e"));
    EXPECT_THAT(Screen(), SizeIs(1));
}

TEST_F(EventLog, LineDataIsHexOfTheFirst80BytesOrTheBytesUnchanged)
{
    Thresholds(0, 3, 0);
    QByteArray frame(100, 'A');
    frame[0] = '\x02';
    frame[99] = '\x0D';

    LogLineData(LogLevel::Detail, 9, QByteArray("\x02\x41\x0D", 3));
    LogLineData(LogLevel::Detail, 9, frame);
    // In Character mode all 100 bytes are passed on unchanged as Latin-1 text, without the 80-byte
    // cut.
    SetDisplayMode(tDisplayMode::Character);
    LogLineData(LogLevel::Detail, 9, frame);

    ASSERT_THAT(appLog, SizeIs(3));
    EXPECT_EQ(appLog[0].text, QStringLiteral("02 41 0D "));
    // The 100-byte frame is cut to its first 80 bytes, 80 × 3 = 240 characters, so the closing
    // byte at index 99 never appears.
    EXPECT_EQ(appLog[1].text.size(), 240);
    EXPECT_TRUE(appLog[1].text.startsWith(QStringLiteral("02 41 41 ")));
    EXPECT_TRUE(appLog[1].text.endsWith(QStringLiteral("41 41 ")));
    EXPECT_EQ(appLog[2].text, QString::fromLatin1(frame));
}

TEST_F(EventLog, HeadlessScreenIsStandardOutputWithOneLinePerEvent)
{
    Thresholds(0, 0, 3);
    SetDisplayMode(tDisplayMode::Character);
    // InstallOperator hands back the operator it replaces; it is kept so the scripted operator can
    // be put back before the assertion.
    std::unique_ptr<OperatorService> scripted = InstallOperator(std::make_unique<HeadlessOperator>());
    ::testing::internal::CaptureStdout();

    LogEvent(LogLevel::Error, 7, QStringLiteral("Linea aperta"));
    LogLineData(LogLevel::Detail, 12, QByteArray("\x02" "AB\r\n", 5));
    // Runs what the log buffer posted to the main thread, so the lines reach standard output
    // before the capture ends.
    QCoreApplication::processEvents();

    const std::string out = ::testing::internal::GetCapturedStdout();
    InstallOperator(std::move(scripted));
    // The leading control byte passes through, while the carriage return and the line feed each
    // become a space, so one event stays on one line.
    EXPECT_EQ(out, "7     : Linea aperta\n12    : \x02" "AB  \n");
}

// The log lock makes one event pass all destinations before the next: the
// circular slots, the application log and the screen see the same order,
// however many threads log at once; and the screen gets every line.
TEST_F(EventLog, ConcurrentEventsKeepOneOrderInEveryDestination)
{
    Thresholds(3, 3, 3);
    constexpr int kThreads = 4;
    constexpr int kEach = 150;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([t] {
            for (int i = 0; i < kEach; ++i)
                LogEvent(LogLevel::Summary, t, QStringLiteral("t%1-%2").arg(t).arg(i));
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();

    const QStringList screen = Screen();
    ASSERT_THAT(screen, SizeIs(kThreads * kEach));
    ASSERT_THAT(appLog, SizeIs(kThreads * kEach));
    std::vector<int> lastOfThread(kThreads, -1);
    // The application log's order is the reference: the k-th screen line and circular record must
    // show the same event. Each thread's index must also rise by exactly one.
    for (int k = 0; k < kThreads * kEach; ++k) {
        const AppLogCall& call = appLog[size_t(k)];
        EXPECT_EQ(screen[k], ScreenLine(call.elementNo, call.text));
        // Slots start at 1, so call k lands in record k + 1; 600 records stay within the 5000-slot
        // ring, so nothing wraps.
        EXPECT_TRUE(Record(k + 1).contains(call.text.toLatin1() + ' ')) << k;
        const int i = call.text.section(u'-', 1).toInt();
        EXPECT_EQ(i, lastOfThread[size_t(call.elementNo)] + 1);
        lastOfThread[size_t(call.elementNo)] = i;
    }
}

} // namespace
