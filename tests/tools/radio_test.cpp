/*
 * Checks the radio clock simulator: the exact bytes of each telegram format, how each named fault
 * changes them, and a clock that answers polls on a line in memory as its time runs on the
 * scheduler. kStandard and kOrolo3000 spell out the telegrams of kSaturday position by position,
 * and each case derives its expectation by editing them with With(). Faults can also be queued by
 * command, each for a count of polls, and each answer is reported with its fault.
 */
#include "memory_line.h"
#include "radio_clock.h"
#include "radio_telegram.h"
#include "sim_report_reader.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Given in UTC, so no summer time applies; a zone with summer time is tested separately.
const QDateTime kSaturday(QDate(2024, 3, 9), QTime(14, 5, 7), QTimeZone::utc());

// The standard telegram of kSaturday, position by position.
const QByteArray kStandard = QByteArray("\x02")        // 1 STX
    + "D:" + "09" + "." + "03" + "." + "24" + ";"       // 2-12 date, year in two digits
    + "T:" + "6" + ";"                                  // 13-16 day of the week, Monday 1
    + "U:" + "14" + "." + "05" + "." + "07" + ";"       // 17-27 time
    + "  "                                              // 28-29 synchronised
    + " "                                               // 30 no summer time
    + " "                                               // 31 no change announced
    + "\x03";                                           // 32 ETX

// The Orolo3000 telegram of kSaturday, position by position.
const QByteArray kOrolo3000 = QByteArray("2024") + "-" + "03" + "-" + "09" // 1-10
    + " " + "14" + ":" + "05" + ":" + "07"                                 // 11-19
    + " UTC+00:00   "                                                      // 20-32, not checked
    + "100"                                                                // 33-35 synchronised
    + " STD               "                                                // 36-54, not checked
    + "*" + "\r\n";                                                        // 55-57

// Replaces as many bytes as given, starting at a 1-based position to match the position comments
// above; for example, With(kStandard, 32, " ") puts a space where the ETX was.
QByteArray With(QByteArray telegram, int position, const QByteArray& bytes)
{
    return telegram.replace(position - 1, bytes.size(), bytes);
}

struct TelegramCase {
    tTelegramFormat format;
    const char* fault;
    QByteArray expected;
};

class Telegrams : public ::testing::TestWithParam<TelegramCase> {};

TEST_P(Telegrams, FollowTheByteLayout)
{
    // Every case must name a fault that the parser knows and that its format allows; Telegram then
    // builds the bytes for kSaturday.
    tTelegramFault fault = tTelegramFault::None;
    ASSERT_TRUE(ParseFault(QLatin1String(GetParam().fault), fault));
    ASSERT_TRUE(FaultFits(GetParam().format, fault));
    EXPECT_EQ(Telegram(GetParam().format, kSaturday, fault), GetParam().expected);
}

// length drops position 31 and keeps the ETX. yesterday changes both the day, 09 to 08, and the
// day of the week, 6 to 5. tolerance puts 21 in the minutes at positions 22-23. silence gives no
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Standard, Telegrams,
    ::testing::Values(
        TelegramCase{tTelegramFormat::Standard, "none", kStandard},
        TelegramCase{tTelegramFormat::Standard, "length", kStandard.left(30) + "\x03"},
        TelegramCase{tTelegramFormat::Standard, "noise", QByteArray("\x00\x7f#~", 4) + kStandard},
        TelegramCase{tTelegramFormat::Standard, "no-stx", With(kStandard, 1, "#")},
        TelegramCase{tTelegramFormat::Standard, "no-etx", With(kStandard, 32, " ")},
        TelegramCase{tTelegramFormat::Standard, "no-sync", With(kStandard, 28, "#")},
        TelegramCase{tTelegramFormat::Standard, "summer", With(kStandard, 30, "S")},
        TelegramCase{tTelegramFormat::Standard, "bad-flag", With(kStandard, 30, "X")},
        TelegramCase{tTelegramFormat::Standard, "discontinuity", With(kStandard, 31, "A")},
        TelegramCase{tTelegramFormat::Standard, "invalid-date", With(kStandard, 4, "31.02")},
        TelegramCase{tTelegramFormat::Standard, "yesterday", With(With(kStandard, 4, "08"), 15, "5")},
        TelegramCase{tTelegramFormat::Standard, "leap-second", With(kStandard, 25, "60")},
        TelegramCase{tTelegramFormat::Standard, "tolerance", With(kStandard, 22, "21")},
        TelegramCase{tTelegramFormat::Standard, "silence", {}}));

// No case uses no-stx or summer, both refused for this format below; length drops position 20,
// right after the time.
INSTANTIATE_TEST_SUITE_P(
    Orolo3000, Telegrams,
    ::testing::Values(
        TelegramCase{tTelegramFormat::Orolo3000, "none", kOrolo3000},
        TelegramCase{tTelegramFormat::Orolo3000, "length", kOrolo3000.left(19) + kOrolo3000.mid(20)},
        TelegramCase{tTelegramFormat::Orolo3000, "noise", QByteArray("\x00\x7f#~", 4) + kOrolo3000},
        TelegramCase{tTelegramFormat::Orolo3000, "no-etx", With(kOrolo3000, 57, " ")},
        TelegramCase{tTelegramFormat::Orolo3000, "no-sync", With(kOrolo3000, 33, "000")},
        TelegramCase{tTelegramFormat::Orolo3000, "invalid-date", With(kOrolo3000, 6, "02-31")},
        TelegramCase{tTelegramFormat::Orolo3000, "yesterday", With(kOrolo3000, 9, "08")},
        TelegramCase{tTelegramFormat::Orolo3000, "leap-second", With(kOrolo3000, 18, "60")},
        TelegramCase{tTelegramFormat::Orolo3000, "tolerance", With(kOrolo3000, 15, "21")},
        TelegramCase{tTelegramFormat::Orolo3000, "silence", {}}));

TEST(TelegramSizes, AreThoseOfTheirFormats)
{
    EXPECT_EQ(kStandard.size(), 32);
    EXPECT_EQ(kOrolo3000.size(), 57);
}

// Rome is on summer time in July, so position 30 holds S. The date stays the local one, and
// positions 20-32 show +02:00 without changing the length.
TEST(TelegramSummer, FollowsTheClocksZone)
{
    const QTimeZone rome("Europe/Rome");
    ASSERT_TRUE(rome.isValid());
    const QDateTime july(QDate(2024, 7, 9), QTime(14, 5, 7), rome);
    const QByteArray standard = Telegram(tTelegramFormat::Standard, july, tTelegramFault::None);
    EXPECT_EQ(standard.mid(29, 1), "S");
    EXPECT_EQ(standard.mid(3, 8), "09.07.24");
    const QByteArray orolo = Telegram(tTelegramFormat::Orolo3000, july, tTelegramFault::None);
    EXPECT_EQ(orolo.mid(19, 13), " UTC+02:00   ");
    EXPECT_EQ(orolo.size(), 57);
}

// The clock on a line in memory.
class RadioClock : public ::testing::Test, protected MemoryLine {
protected:
    void build(tTelegramFormat format)
    {
        // The clock starts at kSaturday and runs as the scheduler advances.
        clock = std::make_unique<tRadioClock>(line, scheduler, report, format, kSaturday);
    }

    std::unique_ptr<tRadioClock> clock;
};

TEST_F(RadioClock, AnswersEachPollOfItsFormatWithTheTimeAsItRuns)
{
    build(tTelegramFormat::Standard);
    // Of these three bytes only '?' gets an answer, and the telegram carries the time of the poll,
    // at 0 ms.
    EXPECT_EQ(say("x.?", 61000), kStandard);
    // 61000 ms later each '?' is answered: 14:05:07 plus 61 s is 14:06:08, written over the
    // minutes and seconds at positions 22-26.
    EXPECT_EQ(say("??"), With(kStandard, 22, "06.08") + With(kStandard, 22, "06.08"));
}

TEST_F(RadioClock, FaultsComeInTheOrderGivenForTheirCountOfPolls)
{
    build(tTelegramFormat::Orolo3000);
    QString error;
    // Faults queue in the order given: silence for two polls, then no-sync for one poll, its count
    // left out.
    ASSERT_TRUE(RunRadioCommand("fault silence 2", *clock, error)) << error.toStdString();
    ASSERT_TRUE(RunRadioCommand("fault no-sync", *clock, error)) << error.toStdString();
    EXPECT_EQ(say("..."), With(kOrolo3000, 33, "000"));
    EXPECT_EQ(say("."), kOrolo3000);

    QStringList faults;
    // The expectation takes one report line per poll, each naming its fault, and "none" once the
    // queue is empty.
    for (const QJsonObject& event : tReportLines(reportFile()).ReadNew())
        faults << event["fault"].toString();
    EXPECT_EQ(faults, (QStringList{"silence", "silence", "no-sync", "none"}));
}

TEST_F(RadioClock, CommandsSetTheTimeAndRefuseWhatTheFormatHasNoPlaceFor)
{
    build(tTelegramFormat::Orolo3000);
    QString error;
    ASSERT_TRUE(RunRadioCommand("time 2024-12-31 23:59:59", *clock, error));
    EXPECT_EQ(say(".").left(19), "2024-12-31 23:59:59");
    // Each is refused: summer and no-stx have no place in Orolo3000, "nothing" is no fault, a
    // count cannot be 0, "tomorrow" is no time, and "wind" is no command.
    for (const char* bad : {"fault summer", "fault no-stx 2", "fault nothing", "fault no-sync 0", "time tomorrow",
                            "wind 3"}) {
        error.clear();
        EXPECT_FALSE(RunRadioCommand(QLatin1String(bad), *clock, error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    // The refused commands changed neither the time nor the fault queue, and no time has passed,
    // so the telegram still shows the time that was set.
    EXPECT_EQ(say("."), With(kOrolo3000, 1, "2024-12-31 23:59:59"));
}

} // namespace
