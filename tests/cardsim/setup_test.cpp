/*
 * Tests how a simulated card is set up and controlled. Setup text is refused with a reason, or it
 * is read from a file and can write its report to a file. A running card can be configured again,
 * all or nothing. Simulated time produces live clockings, and the library exports its entries by
 * name. One test exchanges commands on one thread while another configures and reads the report.
 */
#include "monitor_side.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <thread>

using namespace cardsim_test;

namespace {

struct BadSetup {
    const char* name;
    QByteArray setup;
    const char* reason;  // part of the refusal
};

// Each reason only has to appear within the refusal text. Some give the whole item in quotes,
// others only a fixed phrase.
const BadSetup kBadSetups[] = {
    {"LineBeyondFive", "terminal=6/0", "bad setup item \"terminal=6/0\""},
    {"AddressFifteen", "terminal=0/15", "bad setup item"},
    {"UnknownFlag", "terminal=0/1:0:x", "bad setup item"},
    {"TerminalTwice", "terminal=0/1 terminal=0/1:3", "terminal 0/1 declared twice"},
    {"ClockingBeforeItsTerminal", "clocking=0/1:0100", "no terminal 0/1 declared before"},
    {"CompressedRecordOfOddLength", "terminal=0/1:0:c clocking=0/1:012", "even number of digits"},
    {"CompressedRecordWithLetters", "terminal=0/1:0:c aux=0/1:01AB", "digits only"},
    {"RecordTooLongForAReply", "terminal=0/1 clocking=0/1:" + QByteArray(252, '1'), "longer than a reply"},
    {"CardFour", "card=4", "bad setup item"},
    {"NegativeCut", "cut=-1", "bad setup item"},
    {"UnknownItem", "loud=1", "bad setup item"},
    {"ItemWithoutValue", "terminal", "bad setup item"},
    {"ClockNeitherRealNorManual", "clock=fast", "bad setup item"},
    {"MissingFile", "@/nonexistent/card.txt", "cannot read /nonexistent/card.txt"},
};

void PrintTo(const BadSetup& c, std::ostream* os)
{
    *os << c.name;
}

class Setup : public ::testing::TestWithParam<BadSetup> {};

// Indexes terminals in the order the setup declared them.
QJsonObject TerminalAt(const QJsonObject& report, int index)
{
    return report["terminals"].toArray()[index].toObject();
}

} // namespace

TEST_P(Setup, RefusedWithItsReason)
{
    char error[QUORVIN_CARD_ERROR_SIZE];
    // A refused setup opens no card and fills the caller's error buffer.
    EXPECT_EQ(QuorvinCardOpen(GetParam().setup.constData(), error, sizeof error), nullptr);
    EXPECT_NE(std::string(error).find(GetParam().reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Bad, Setup, ::testing::ValuesIn(kBadSetups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardSetup, AFileDescribesTwoLinesWithCommentsAndReportsToAFile)
{
    QTemporaryDir folder;
    const QString report = folder.filePath("card.json");
    QFile file(folder.filePath("card.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Lines starting with # and text after # are ignored, and items may end in ';'. report= names
    // the file the card writes its JSON report to.
    file.write("# the hall\nterminal=0/1:2; terminal=0/3:0:c clocking=0/3:03000077240309120001\n"
               "terminal=1/2:1   # the gate\nreport=" + report.toLocal8Bit() + "\n");
    file.close();

    CardHandle card = OpenCard("@" + file.fileName().toLocal8Bit());
    const QJsonArray terminals = Report(card.get())["terminals"].toArray();
    ASSERT_EQ(terminals.size(), 3);
    EXPECT_EQ(terminals[0]["held"].toInt(), 2);
    EXPECT_TRUE(terminals[1]["compressed"].toBool());
    EXPECT_EQ(terminals[2]["line"].toInt(), 1);

    MonitorSide monitor(card.get());
    monitor.Exchange(Bytes({7, 25, 10, 27, 3, 0, 2, 0}));
    QFile written(report);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QJsonObject fromFile = QJsonDocument::fromJson(written.readAll()).object();
    EXPECT_EQ(fromFile["legal"]["month"].toInt(), 10);
    // The report is written after the legal command without being asked for. Its copy buffer holds
    // 4 entries: 2 held by 0/1, the clocking of 0/3 and 1 held by 1/2.
    EXPECT_EQ(fromFile["copy"].toArray().size(), 4);
}

TEST(CardSetup, ConfiguringAnOpenCardIsAllOrNothingAndTakesEffectAtOnce)
{
    CardHandle card = OpenCard("terminal=0/1");
    char error[QUORVIN_CARD_ERROR_SIZE];
    // card=9 is bad, so terminal=0/2 from the same text is not added either, and the card keeps
    // its one terminal.
    EXPECT_EQ(QuorvinCardSimConfigure(card.get(), "terminal=0/2 card=9", error, sizeof error), -1);
    EXPECT_STREQ(error, "bad setup item \"card=9\"");
    EXPECT_EQ(Report(card.get())["terminals"].toArray().size(), 1);

    MonitorSide monitor(card.get());
    ASSERT_EQ(QuorvinCardSimConfigure(card.get(), "clocking=0/1:01000001240309080001 cut=1", error, sizeof error), 0)
        << error;
    // A copy reply has code, count, address and length, then 20 digits, which makes 24 bytes.
    // cut=1 drops one, leaving 23.
    EXPECT_EQ(monitor.Exchange(Bytes({2, 12, 0xFF})).size(), 23);
    ASSERT_EQ(QuorvinCardSimConfigure(card.get(), "cut=0 absent=1", error, sizeof error), 0);
    // absent=1 takes effect right away, and the status port floats at 0xFF.
    EXPECT_EQ(monitor.Status(), 0xFF);
}

TEST(CardTime, LiveClockingsFollowCardTimeTerminalAfterTerminal)
{
    // live=1000 makes one clocking per 1000 ms of card time, handed to the terminals in turn. At
    // 1000 ms 0/1 gets one, at 2000 ms 1/2 gets one, and at 3000 ms 0/1 gets its second.
    CardHandle card = OpenCard("terminal=0/1 terminal=1/2 live=1000 first-badge=41");
    QuorvinCardSimAdvance(card.get(), 999);
    EXPECT_EQ(TerminalAt(Report(card.get()), 0)["held"].toInt(), 0);
    QuorvinCardSimAdvance(card.get(), 1);
    EXPECT_EQ(TerminalAt(Report(card.get()), 0)["held"].toInt(), 1);
    EXPECT_EQ(TerminalAt(Report(card.get()), 1)["held"].toInt(), 0);
    QuorvinCardSimAdvance(card.get(), 2000);
    const QJsonObject report = Report(card.get());
    EXPECT_EQ(TerminalAt(report, 0)["held"].toInt(), 2);
    EXPECT_EQ(TerminalAt(report, 1)["held"].toInt(), 1);
    EXPECT_EQ(report["cardMs"].toInt(), 3000);

    MonitorSide monitor(card.get());
    // mid(4) skips code, count, address and length, leaving the record's digits.
    EXPECT_EQ(monitor.Exchange(Bytes({2, 12, 0xFF})).mid(4), "1100004124030908" "4101")
        << "the terminal's number, the badge, then the date, hour and minute of the badge's turn";
}

TEST(CardTime, AHugeStepFillsTheTerminalsAndStopsThere)
{
    CardHandle card = OpenCard("terminal=0/1 live=1");
    // Four billion steps of 1 ms would make far more clockings, but each terminal stops at 10000
    // held.
    QuorvinCardSimAdvance(card.get(), 4000000000u);
    EXPECT_EQ(TerminalAt(Report(card.get()), 0)["held"].toInt(), 10000);
}

TEST(CardThreads, OneThreadExchangesWhileAnotherConfiguresAndReads)
{
    CardHandle card = OpenCard("terminal=0/1");
    constexpr int kClockings = 200;
    std::thread exchange([&] {
        MonitorSide monitor(card.get());
        int deleted = 0;
        while (deleted < kClockings) {
            // A reply longer than 4 bytes means a clocking was handed out. Only an erase accepted
            // right after it counts as deleted.
            if (monitor.Exchange(Bytes({2, 12, 0xFF})).size() > 4 && monitor.Exchange(Bytes({2, 14, 0x10})) == Bytes({14, 0}))
                ++deleted;
        }
    });
    for (int i = 0; i < kClockings; ++i) {
        // Each configure adds one clocking to 0/1 while the other thread polls and erases.
        QuorvinCardSimConfigure(card.get(), "clocking=0/1:01000001240309080001", nullptr, 0);
        Report(card.get());
    }
    exchange.join();
    // Every added clocking was deleted once, and none was lost or doubled.
    EXPECT_EQ(Report(card.get())["deleted"].toArray().size(), kClockings);
}

TEST(CardLibrary, TheProgramBindsEveryEntryByName)
{
    // The simulator is loaded the way a program would load it, with entries looked up by name
    // instead of linked.
    void* library = dlopen(LK8800SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    const auto open = reinterpret_cast<QuorvinCardOpenFn>(dlsym(library, "QuorvinCardOpen"));
    const auto close = reinterpret_cast<QuorvinCardCloseFn>(dlsym(library, "QuorvinCardClose"));
    const auto read = reinterpret_cast<QuorvinCardReadFn>(dlsym(library, "QuorvinCardRead"));
    const auto write = reinterpret_cast<QuorvinCardWriteFn>(dlsym(library, "QuorvinCardWrite"));
    for (const char* control : {"QuorvinCardSimConfigure", "QuorvinCardSimAdvance", "QuorvinCardSimReport"})
        EXPECT_TRUE(dlsym(library, control)) << control;
    ASSERT_TRUE(open && close && read && write);

    QuorvinCardPort* card = open("card=1", nullptr, 0);
    ASSERT_TRUE(card);
    // Writing 0 sends an empty command, and the card refuses it.
    EXPECT_EQ(write(card, QUORVIN_CARD_DATA_PORT(1), 0), 0);
    // Status 0 means ready, with the refusal's bytes waiting to be read.
    EXPECT_EQ(read(card, QUORVIN_CARD_STATUS_PORT(1)), 0) << "ready, and the empty command's refusal waiting";
    // A null card is rejected with -EINVAL.
    EXPECT_EQ(read(nullptr, QUORVIN_CARD_STATUS_PORT(1)), -EINVAL);
    close(card);
    dlclose(library);
}
