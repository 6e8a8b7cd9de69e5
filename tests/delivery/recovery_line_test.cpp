/*
 * Checks the parsing side of recovery. ParseRecoveryLine splits an "element,record" line;
 * tRecordReader reads record fields by a tRecordLayout; PassesFilter applies a tRecoveryFilter;
 * OldestRecoverableDay and IsRecent set the day cut-off. Refusals are thrown as tMsgError carrying
 * the catalogue text. RecoveryTest's entries echo key and arguments, so "PosNotOk 21 4" pins the
 * position and the line. Outcome turns a value or a refusal into one string, so each table row
 * compares a single result.
 */
#include "delivery/recovery_line.h"

#include "recovery_fixture.h"

#include <functional>

namespace {

using platform::EncodeDate;

// What a reader does with a text: its value, or the text of what it raised.
template <typename Fn>
std::string Outcome(Fn read)
{
    try {
        // Going through QVariant lets an int, a bool, a QString or a date compare as text; a bool
        // becomes "true" or "false".
        return QVariant(read()).toString().toStdString();
    } catch (const tMsgError& error) {
        return error.Text().toStdString();
    }
}

// Blank lines and comment lines are skipped. The element is trimmed and may be negative; the
// record is everything after the first comma, and it may be empty or contain commas. A semicolon
// is no separator. An empty, non-numeric or above-int32 element (2147483648) is refused.
TEST_F(RecoveryTest, RecoveryLinesAreSkippedReadOrRefusedWithTheirLineNumber)
{
    struct Case {
        QByteArray line;
        std::string outcome;
    };
    const Case cases[] = {
        {"", "skipped"},
        {"\r\n", "skipped"},
        {"; not a clocking of the configured layout (15/06/2026 10:00:00)\n", "skipped"},
        {"5,01000123260615080000\r\n", "5 [01000123260615080000]"},
        {"-3,x,y\n", "-3 [x,y]"},
        {" 7 ,\n", "7 []"},
        {"01000123260615080000\n", "NoSepar 12"},
        {"5;01000123260615080000", "NoSepar 12"},
        {"x5,0100", "IdNotOk 12"},
        {",0100", "IdNotOk 12"},
        {"2147483648,0100", "IdNotOk 12"},
    };
    for (const Case& c : cases) {
        const std::string outcome = Outcome([&] {
            // 12 is the line number, which must appear in every refusal.
            const std::optional<tRecoveryLine> line = ParseRecoveryLine(c.line, 12);
            return line ? QStringLiteral("%1 [%2]").arg(line->elementNo).arg(QString::fromLatin1(line->record))
                        : QStringLiteral("skipped");
        });
        EXPECT_EQ(outcome, c.outcome) << c.line.toStdString();
    }
}

TEST_F(RecoveryTest, RecordFieldsAreReadByTheLayoutOrRefusedWithTheirPositionAndLine)
{
    // The default layout, read off these cases with 1-based positions: terminal 1–2, badge 3–8,
    // two-digit year 9–10, month 11–12, day 13–14, hour 15–16, minutes 17–18, cause 19–20.
    // Field(3, 6) gives "000123" read as 123, and Field(20, 1) reads the last character.
    const tRecordLayout layout;
    struct Case {
        QByteArray record;
        std::function<QVariant(const tRecordReader&)> read;
        std::string outcome;
    };
    const Case cases[] = {
        {"01000123260615083000", [](const tRecordReader& r) { return r.Field(3, 6); }, "123"},
        {"01000123260615083000", [](const tRecordReader& r) { return r.Field(20, 1); }, "0"},
        {"01000123260615083000", [](const tRecordReader& r) { return r.Field(21, 1); }, "PosNotOk 21 4"},
        {"01000123260615083000", [](const tRecordReader& r) { return r.Field(19, 3); }, "LenNotOk 19 3 4"},
        {"01000X23260615083000", [](const tRecordReader& r) { return r.Field(3, 6); }, "NumNotOk 3 4"},
        {"01000123260615083000", [](const tRecordReader& r) { return r.Terminal(); }, "1"},
        {"01000123260615083000", [](const tRecordReader& r) { return r.Minutes(); }, "510"},
        {"01000123260615235900", [](const tRecordReader& r) { return r.Minutes(); }, "1439"},
        {"01000123260615240000", [](const tRecordReader& r) { return r.Minutes(); }, "TimeNotOk 4"},
        {"01000123260615086000", [](const tRecordReader& r) { return r.Minutes(); }, "TimeNotOk 4"},
        {"01000123260615083007", [](const tRecordReader& r) { return r.Cause(); }, "7"},
        {"01000123260615083000", [](const tRecordReader& r) { return r.NumericBadge(); }, "123"},
        {"01AB0123260615083000", [](const tRecordReader& r) { return r.NumericBadge(); }, "BadgeNotOk 4"},
        {"01AB0123260615083000", [](const tRecordReader& r) { return r.TextBadge(); }, "AB0123"},
        // Two-digit years: below 80 this century, from 80 the last one.
        {"01000123790615083000", [](const tRecordReader& r) { return r.Date() == EncodeDate(2079, 6, 15); }, "true"},
        {"01000123800615083000", [](const tRecordReader& r) { return r.Date() == EncodeDate(1980, 6, 15); }, "true"},
        {"01000123260231083000", [](const tRecordReader& r) { return r.Date(); }, "DateNotOk 4"},
        {"01000123261315083000", [](const tRecordReader& r) { return r.Date(); }, "DateNotOk 4"},
        {"0100012326061", [](const tRecordReader& r) { return r.Date(); }, "LenNotOk 13 2 4"},
    };
    for (const Case& c : cases) {
        // 4 is the line number, so every refusal ends with 4.
        const tRecordReader reader(c.record, 4, layout);
        EXPECT_EQ(Outcome([&] { return c.read(reader); }), c.outcome) << c.record.toStdString();
    }
}

TEST_F(RecoveryTest, FourDigitYearsAreTakenAsWritten)
{
    // The year grows to four digits at position 9, which shifts every later field two places to
    // the right.
    tRecordLayout layout;
    layout.yearLen = 4;
    layout.monthPos = 13;
    layout.dayPos = 15;
    layout.hourPos = 17;
    layout.minutesPos = 19;
    layout.causPos = 21;
    const QByteArray record = "0100012320790615083000";
    EXPECT_EQ(tRecordReader(record, 1, layout).Date(), EncodeDate(2079, 6, 15));
}

// Each criterion with its limits included, and the first to fail decides.
TEST_F(RecoveryTest, FilterLimitsAreIncludedAndBadgesCompareAsNumbersOrAsText)
{
    const tRecordLayout layout;
    // Terminal 7, badge 123, date 15/06/2026 (kToday), 08:30 or 510 minutes, cause 9. Each case
    // puts one bound on that value, which must pass, or one step past it, which must fail.
    const tRecoveryLine line{5, "07000123260615083009"};
    struct Case {
        const char* name;
        std::function<void(tRecoveryFilter&)> set;
        bool passes;
    };
    const Case cases[] = {
        {"defaults", [](tRecoveryFilter&) {}, true},
        {"element at both limits", [](tRecoveryFilter& f) { f.fromId = f.toId = 5; }, true},
        {"element below", [](tRecoveryFilter& f) { f.fromId = 6; }, false},
        {"terminal at both limits", [](tRecoveryFilter& f) { f.fromTerm = f.toTerm = 7; }, true},
        {"terminal above", [](tRecoveryFilter& f) { f.toTerm = 6; }, false},
        {"badge at both limits", [](tRecoveryFilter& f) { f.fromBadge = f.toBadge = 123; }, true},
        {"badge below", [](tRecoveryFilter& f) { f.fromBadge = 124; }, false},
        {"text badge without case",
         [](tRecoveryFilter& f) {
             f.numericBadge = false;
             f.fromBadgeText = f.toBadgeText = QStringLiteral("000123");
         },
         true},
        {"text badge after the range",
         [](tRecoveryFilter& f) {
             f.numericBadge = false;
             f.toBadgeText = QStringLiteral("000122");
         },
         false},
        {"date at both limits", [](tRecoveryFilter& f) { f.fromDate = f.toDate = kToday; }, true},
        {"date before", [](tRecoveryFilter& f) { f.fromDate = kToday + 1; }, false},
        {"time at both limits", [](tRecoveryFilter& f) { f.fromMinutes = f.toMinutes = 510; }, true},
        {"time after", [](tRecoveryFilter& f) { f.toMinutes = 509; }, false},
        {"cause at both limits", [](tRecoveryFilter& f) { f.fromCause = f.toCause = 9; }, true},
        {"cause below", [](tRecoveryFilter& f) { f.fromCause = 10; }, false},
    };
    for (const Case& c : cases) {
        tRecoveryFilter filter;
        c.set(filter);
        EXPECT_EQ(PassesFilter(line, 1, filter, layout), c.passes) << c.name;
    }

    // Text badges compare without case over the whole six characters: "AB0000" and "ABZZZZ" fall
    // between "AB" and "AC", while "AD0000" falls after it.
    tRecoveryFilter letters;
    letters.numericBadge = false;
    letters.fromBadgeText = QStringLiteral("ab");
    letters.toBadgeText = QStringLiteral("AC");
    EXPECT_TRUE(PassesFilter({5, "07Ab0000260615083009"}, 1, letters, layout));
    EXPECT_TRUE(PassesFilter({5, "07aBzzzz260615083009"}, 1, letters, layout));
    EXPECT_FALSE(PassesFilter({5, "07AD0000260615083009"}, 1, letters, layout));

    // A badge that is no number stops a numeric filter with its line, also
    // when an earlier criterion would have let the line through.
    EXPECT_EQ(Outcome([&] { return PassesFilter({5, "07AB0123260615083009"}, 9, tRecoveryFilter{}, layout); }),
              "BadgeNotOk 9");
    // Here the element check fails first, so the unreadable badge is never read and the result is
    // false rather than a refusal.
    tRecoveryFilter elementOut;
    elementOut.fromId = 6;
    EXPECT_FALSE(PassesFilter({5, "07AB0123260615083009"}, 9, elementOut, layout));
}

TEST_F(RecoveryTest, ClockingsFromRecoverDaysAgoOnAreRecent)
{
    const tRecordLayout layout;
    Options().EnableRecoverDays = false;
    // With the option off there is no cut-off, and any record, even an unreadable one, counts as
    // recent.
    EXPECT_FALSE(OldestRecoverableDay(kToday + 0.5));
    EXPECT_TRUE(IsRecent("unreadable", layout, std::nullopt));

    Options().EnableRecoverDays = true;
    Options().RecoverDays = 7;
    // The time of day is dropped: 0.99 of day kToday gives kToday − 7, and a clocking at 00:00 on
    // that day is recent, while 23:59 a day earlier is not.
    const std::optional<platform::tDateTime> oldest = OldestRecoverableDay(kToday + 0.99);
    ASSERT_TRUE(oldest);
    EXPECT_EQ(*oldest, kToday - 7);
    EXPECT_TRUE(IsRecent(Clocking(1, kToday), layout, oldest));
    EXPECT_TRUE(IsRecent(Clocking(1, kToday - 7, 0, 0), layout, oldest));
    EXPECT_FALSE(IsRecent(Clocking(1, kToday - 8, 23, 59), layout, oldest));
    // A record whose date cannot be read, such as month 13, or one too short to hold a date, is
    // not recent.
    EXPECT_FALSE(IsRecent("01000123261315083000", layout, oldest));
    EXPECT_FALSE(IsRecent("0100", layout, oldest));
}

} // namespace
