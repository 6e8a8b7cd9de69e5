/*
 * Tests the input checks, the text helpers and the formatting helpers against a small message
 * catalogue, so each raised error is compared by its catalogue text. Each fixture test writes that
 * catalogue into a temporary program folder in SetUp, before any check runs, because the checks
 * read their error texts from it. FakeField stands in for an edit box so a test can see whether a
 * check moved focus to it. errorOf turns a thrown tMsgError into its text and a passing check into
 * an empty string, which lets passing and failing cases share one table.
 */
#include "config/formatting.h"
#include "config/input_checks.h"
#include "config/line_edit_field_form.h"
#include "config/messages.h"

#include "support/temp_program_folder.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using platform::EncodeDate;
using platform::EncodeTime;

// Input field with a fixed text that counts how often a check asked for focus, so a test can tell
// whether a failing check sent the operator back to the field.
class FakeField : public InputField {
public:
    explicit FakeField(QString text)
        : fText(std::move(text))
    {
    }
    QString text() const override { return fText; }
    void focus() override { ++focused; }
    // Number of focus() calls; the tests expect 0 after a passing check and exactly 1 after a
    // raising one.
    int focused = 0;

private:
    QString fText;
};

class InputChecksTest : public ::testing::Test {
protected:
    TempProgramFolder folder;

    void SetUp() override
    {
        // Each key gets a distinct text so the raised error can be told apart by its text alone;
        // OutOfLimits carries two %d that CheckInt fills with its min and max, giving for example
        // "fuori dai limiti 0 - 59".
        folder.write(QStringLiteral("Quorvin.Msg"),
                     "[Messages]\r\nNotNumeric=non numerico\r\nOutOfLimits=fuori dai limiti %d - %d\r\n"
                     "NoQuote=niente apici\r\nInvTime=ora errata\r\nInvData=data errata\r\nUserReq=utente?\r\n");
    }

    // The text of the error a check raised, or "" when it passed.
    template <typename Check>
    static QString errorOf(Check&& check)
    {
        // Only tMsgError is caught; any other exception escapes errorOf and fails the test.
        try {
            check();
        } catch (const tMsgError& e) {
            return e.Text();
        }
        return QString();
    }
};

// Empty text, an inner space, a hex prefix, a lone sign and a number beyond the int range all
// count as not numeric. Surrounding spaces and a leading plus are accepted. A number outside [min,
// max] reports both limits, and the limits themselves pass (59 with max 59).
TEST_F(InputChecksTest, CheckIntErrorsAndLimits)
{
    struct Case {
        const char* text;
        int min, max;
        const char* error;
    } const cases[] = {
        {"12a", 0, 100, "non numerico"},
        {"", 0, 100, "non numerico"},
        {"1 2", 0, 100, "non numerico"},
        {"0x10", 0, 100, "non numerico"},
        {"-", 0, 100, "non numerico"},
        {"99999999999", 0, 100, "non numerico"},
        {"70", 0, 59, "fuori dai limiti 0 - 59"},
        {"-1", 0, 59, "fuori dai limiti 0 - 59"},
        {"59", 0, 59, ""},
        {" 42 ", 0, 59, ""},
        {"-5", -10, 10, ""},
        {"+5", -10, 10, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { CheckInt(QString::fromLatin1(c.text), c.min, c.max); }), QString::fromLatin1(c.error))
            << c.text;
    }
    // A passing check also returns the parsed number, with the surrounding spaces dropped.
    EXPECT_EQ(CheckInt(QStringLiteral(" 42 "), 0, 59), 42);
}

TEST_F(InputChecksTest, FieldChecksFocusTheFieldOnlyWhenTheyRaise)
{
    // Each case pairs a text with the check to run on it, so one loop covers the integer, text,
    // quote, time and date field checks.
    struct Case {
        const char* text;
        const char* error; // "" when the check passes
        std::function<void(InputField&)> check;
    } const cases[] = {
        {"70", "fuori dai limiti 0 - 59", [](InputField& f) { CheckFieldInt(f, 0, 59); }},
        {"7", "", [](InputField& f) { CheckFieldInt(f, 0, 59); }},
        {"   ", "utente?", [](InputField& f) { CheckFieldText(f, QStringLiteral("UserReq")); }},
        {"d'Annunzio", "niente apici", [](InputField& f) { CheckFieldText(f, QStringLiteral("UserReq")); }},
        {"Rossi", "", [](InputField& f) { CheckFieldText(f, QStringLiteral("UserReq")); }},
        {"", "", [](InputField& f) { CheckFieldNoQuote(f); }},
        {"it's", "niente apici", [](InputField& f) { CheckFieldNoQuote(f); }},
        {"25:00", "ora errata", [](InputField& f) { CheckFieldTime(f); }},
        {"7:60", "ora errata", [](InputField& f) { CheckFieldTime(f); }},
        {"  :  ", "ora errata", [](InputField& f) { CheckFieldTimeValue(f); }},
        {"07:30", "", [](InputField& f) { CheckFieldTime(f); }},
        {"31/02/2024", "data errata", [](InputField& f) { CheckFieldDate(f); }},
        {"  /  /    ", "data errata", [](InputField& f) { CheckFieldDate(f); }},
        {"1/1/24", "data errata", [](InputField& f) { CheckFieldDate(f); }},
        {"29/02/2024", "", [](InputField& f) { CheckFieldDate(f); }},
    };
    for (const Case& c : cases) {
        FakeField field{QString::fromLatin1(c.text)};
        const QString error = errorOf([&] { c.check(field); });
        EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.text;
        // Focus must follow the outcome exactly: one call when the check raised and none when it
        // passed.
        EXPECT_EQ(field.focused, error.isEmpty() ? 0 : 1) << c.text;
    }
}

// CheckFieldText returns the trimmed text. CheckFieldTime returns minutes of the day with the
// seconds dropped: 07:30:15 gives 7*60+30 = 450. CheckFieldTimeValue keeps the seconds in an
// encoded time.
TEST_F(InputChecksTest, FieldChecksReturnTheirValue)
{
    FakeField name{QStringLiteral("  Rossi Mario ")};
    EXPECT_EQ(CheckFieldText(name, QStringLiteral("UserReq")), QStringLiteral("Rossi Mario"));
    FakeField time{QStringLiteral("07:30:15")};
    EXPECT_EQ(CheckFieldTime(time), 450);
    EXPECT_EQ(CheckFieldTimeValue(time), EncodeTime(7, 30, 15));
    FakeField date{QStringLiteral("29/02/2024")};
    EXPECT_EQ(CheckFieldDate(date), EncodeDate(2024, 2, 29));
}

// With a real QLineEdit wrapped in LineEditField, a failing check leaves the whole text selected,
// so the operator can type over it at once.
TEST_F(InputChecksTest, LineEditFieldSelectsTheTextToCorrect)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("l'ora"));
    LineEditField field(edit);
    EXPECT_EQ(errorOf([&] { CheckFieldNoQuote(field); }), QStringLiteral("niente apici"));
    EXPECT_EQ(edit.selectedText(), QStringLiteral("l'ora"));
}

// The address needs exactly four decimal parts of 0 to 255, with no leading zeros, signs or
// spaces; one trailing dot is tolerated. A first part of 0 or a last part of 0 is rejected.
TEST(IsIpAddressTest, CanonicalDottedAddressesOnly)
{
    struct Case {
        const char* text;
        bool valid;
    } const cases[] = {
        {"10.0.0.1", true},      {"10.0.0.1.", true},      {"255.255.255.255", true}, {"1.0.0.255", true},
        {"10.0.0.0", false},     {"0.1.2.3", false},       {"10.00.0.1", false},      {"10.0.0.01", false},
        {"10.0.0.1.5", false},   {"10.0.0.1..", false},    {"256.1.1.1", false},      {"1.256.1.1", false},
        {"10.0.0", false},       {"", false},              {"10.0.0.1 ", false},      {" 10.0.0.1", false},
        {"+10.0.0.1", false},    {"10.-0.0.1", false},     {"10..0.1", false},        {"1000.0.0.1", false},
        {"a.b.c.d", false},      {"10.0.0.1x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsIpAddress(QString::fromLatin1(c.text)), c.valid) << c.text;
}

// IsPlainText accepts only ASCII letters, digits and spaces, so an underscore, an accented letter
// or a tab fails; the empty text passes. ParseIntList trims each comma-separated entry and skips
// those that are not integers, such as "x", "" and "4.5".
TEST(TextChecksTest, CharacterClasses)
{
    EXPECT_TRUE(IsPlainText(QString()));
    EXPECT_TRUE(IsPlainText(QStringLiteral("Rossi 12 abc")));
    EXPECT_FALSE(IsPlainText(QStringLiteral("Rossi_1")));
    EXPECT_FALSE(IsPlainText(QStringLiteral("perché")));
    EXPECT_FALSE(IsPlainText(QStringLiteral("tab\there")));

    EXPECT_TRUE(HasQuote(QStringLiteral("l'ora")));
    EXPECT_TRUE(HasQuote(QStringLiteral("say \"hi\"")));
    EXPECT_FALSE(HasQuote(QStringLiteral("plain")));

    EXPECT_FALSE(HasCharOutside(QString(), QStringLiteral("0123456789")));
    EXPECT_FALSE(HasCharOutside(QStringLiteral("0451"), QStringLiteral("0123456789")));
    EXPECT_TRUE(HasCharOutside(QStringLiteral("04,51"), QStringLiteral("0123456789")));

    EXPECT_EQ(ParseIntList(QStringLiteral("1, 2,x,,-3,4.5, 7 ")), QList<int>({1, 2, -3, 7}));
    EXPECT_TRUE(ParseIntList(QString()).isEmpty());
}

TEST(FormattingTest, TextsForLogsAndDialogs)
{
    // Each byte becomes two upper-case hex digits and a space. At most 80 bytes are dumped, so 200
    // bytes give 80*3 = 240 characters.
    EXPECT_EQ(HexDump(QByteArray("\x02\x41\x03", 3)), QStringLiteral("02 41 03 "));
    EXPECT_EQ(HexDump(QByteArray("\xff\x00", 2)), QStringLiteral("FF 00 "));
    EXPECT_EQ(HexDump(QByteArray(200, '\x10')).size(), 80 * 3);
    EXPECT_EQ(HexDump(QByteArray()), QString());

    // Date 0 formats as empty. FormatDate drops the time part. MinutesToHhMm does not wrap at 24
    // hours (1500 gives 25:00). ParityName knows only the upper-case letters.
    EXPECT_EQ(FormatDate(0), QString());
    EXPECT_EQ(FormatDate(EncodeDate(2024, 3, 5) + EncodeTime(12, 0, 0)), QStringLiteral("05/03/2024"));
    EXPECT_EQ(FormatTime(EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9)), QStringLiteral("07:08:09"));
    EXPECT_EQ(MinuteOfDay(EncodeTime(23, 59, 59)), 23 * 60 + 59);
    EXPECT_EQ(MinutesToHhMm(75), QStringLiteral("01:15"));
    EXPECT_EQ(MinutesToHhMm(0), QStringLiteral("00:00"));
    EXPECT_EQ(MinutesToHhMm(1500), QStringLiteral("25:00"));

    EXPECT_EQ(ParityName('E'), QStringLiteral("Even"));
    EXPECT_EQ(ParityName('N'), QStringLiteral("None"));
    EXPECT_EQ(ParityName('O'), QStringLiteral("Odd"));
    EXPECT_EQ(ParityName('e'), QString());
    EXPECT_EQ(OkKo(true), QStringLiteral("OK"));
    EXPECT_EQ(OkKo(false), QStringLiteral("KO"));
}

} // namespace
