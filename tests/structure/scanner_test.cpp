/*
 * Checks the scanner through its in-memory form tMemoScan and its file form tEleScan: how input
 * lines are cut into tokens, which error code and place the first failure carries, and how the
 * typed readers consume tokens. Token tests drain the scanner with Tokens() until the end-of-input
 * marker. Error tests call NextToken() until it throws tScanException, then check that the scanner
 * still holds that error. Positions count from 1 across all lines, each line end adding two
 * characters, while line and column restart on each line.
 */
#include "model/scanner.h"

#include <gmock/gmock.h>

#include <utility>
#include <vector>

namespace {

using Token = std::pair<tTokenKind, QString>;

constexpr tTokenKind kId = tTokenKind::Identifier;
constexpr tTokenKind kNum = tTokenKind::Number;
constexpr tTokenKind kText = tTokenKind::Text;
constexpr tTokenKind kOther = tTokenKind::Other;

// The scanner reports end of input as an Other token whose text is this one character, so an Other
// token with any other text, such as "-", must not stop the loop in Tokens().
const QString kEnd = QString(QChar(TScanner::kEndOfInput));

// Every token up to the end of input.
std::vector<Token> Tokens(const QStringList& lines)
{
    // Open() already leaves the first token current, so it is read before the first NextToken().
    tMemoScan scanner;
    scanner.Open(lines);
    std::vector<Token> tokens;
    while (!(scanner.Kind() == kOther && scanner.Token() == kEnd)) {
        tokens.emplace_back(scanner.Kind(), scanner.Token().toString());
        scanner.NextToken();
    }
    return tokens;
}

struct TokenCase {
    const char* name;
    QStringList lines;
    std::vector<Token> tokens;
};

// Each case's name becomes the test's name through the lambda at the end of the instantiation, so
// names must be plain identifiers.
class TokenRules : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenRules, CutsTheInputAsWritten)
{
    EXPECT_EQ(Tokens(GetParam().lines), GetParam().tokens);
}

// Identifiers and other characters come back upper-cased, é as É included, while texts keep their
// case. A doubled quote inside a text is one quote. Braces open comments that nest and may span
// lines, and a quote inside a comment opens no text, but inside a text braces are plain
// characters. Nothing after the end-of-file character is scanned, neither on its line nor on later
// lines.
INSTANTIATE_TEST_SUITE_P(
    Scanner, TokenRules,
    ::testing::Values(
        TokenCase{"IdentifiersInUpperCase", {"abc_1 Def _x"}, {{kId, "ABC_1"}, {kId, "DEF"}, {kId, "_X"}}},
        TokenCase{"NumberThenIdentifier", {"123abc"}, {{kNum, "123"}, {kId, "ABC"}}},
        TokenCase{"MinusIsItsOwnToken", {"- 5-6"}, {{kOther, "-"}, {kNum, "5"}, {kOther, "-"}, {kNum, "6"}}},
        TokenCase{"TextKeepsItsCase", {"'Mixed Case' x"}, {{kText, "Mixed Case"}, {kId, "X"}}},
        TokenCase{"DoubledQuoteIsOneQuote", {"'l''ufficio'"}, {{kText, "l'ufficio"}}},
        TokenCase{"EmptyTextAndLoneQuote", {"'' ''''"}, {{kText, ""}, {kText, "'"}}},
        TokenCase{"BracesInsideATextAreText", {"'{x}'"}, {{kText, "{x}"}}},
        TokenCase{"NestedCommentIsSkipped", {"{ comment { nested } still comment } x"}, {{kId, "X"}}},
        TokenCase{"CommentSpansLines", {"a {", "b '", "} c"}, {{kId, "A"}, {kId, "C"}}},
        TokenCase{"CommentWithoutBlanks", {"a{}b"}, {{kId, "A"}, {kId, "B"}}},
        TokenCase{"TabsAndStrayCarriageReturnsAreBlanks", {"a\tb\rc"}, {{kId, "A"}, {kId, "B"}, {kId, "C"}}},
        TokenCase{"OtherCharactersOneByOne", {"=é\xc3\xa0" "b"},
                  {{kOther, "="}, {kOther, QStringLiteral("É")}, {kOther, QStringLiteral("À")}, {kId, "B"}}},
        TokenCase{"EndOfFileCharacterEndsTheInput", {QStringLiteral("a \x1a b"), "c"}, {{kId, "A"}}},
        TokenCase{"NoLines", {}, {}}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return info.param.name; });

struct ErrorCase {
    const char* name;
    QStringList lines;
    int code;
    int64_t position;
    int line;
    int column;
};

class ScannerErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ScannerErrors, FirstErrorWithItsPlace)
{
    const ErrorCase& c = GetParam();
    tMemoScan scanner;
    try {
        scanner.Open(c.lines);
        // A thousand calls is more than any case has tokens, so reaching FAIL() means the input
        // scanned without an error.
        for (int i = 0; i < 1000; ++i)
            scanner.NextToken();
        FAIL() << "no error";
    } catch (const tScanException& e) {
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Position(), c.position);
        EXPECT_EQ(e.Line(), c.line);
        EXPECT_EQ(e.Column(), c.column);
    }
    // The error stays on the scanner after the throw, so its state can be read back outside the
    // catch.
    EXPECT_FALSE(scanner.Ok());
    EXPECT_EQ(scanner.ErrorCode(), c.code);
    EXPECT_EQ(scanner.ErrorPlace().position, c.position);
}

// 255 characters is the longest token the scanner takes: LongestTokensFit reads this as an
// identifier and inside quotes, while each 256-character case fails with 951.
const QString k255(255, u'a');

INSTANTIATE_TEST_SUITE_P(
    Scanner, ScannerErrors,
    ::testing::Values(
        // The CR after the text's last character is where it runs out.
        ErrorCase{"TextRunsIntoLineEnd", {"'open"}, 952, 6, 1, 6},
        // Line ends count two characters.
        ErrorCase{"TextOnSecondLine", {"x", "y 'ab"}, 952, 9, 2, 6},
        ErrorCase{"UnclosedCommentAtItsBrace", {"a", " { open { nested }", "b"}, 954, 5, 2, 2},
        ErrorCase{"IdentifierOf256", {k255 + u'a'}, 951, 256, 1, 256},
        ErrorCase{"NumberOf256", {QString(256, u'7')}, 951, 256, 1, 256},
        ErrorCase{"TextOf256", {u'\'' + k255 + QStringLiteral("a'")}, 951, 257, 1, 257},
        // A doubled quote is one character of the token: 255 of them fit.
        ErrorCase{"TextOf255QuotesFits", {u'\'' + QString(510, u'\'') + QStringLiteral("' '")}, 952, 515, 1, 515}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST(Scanner, LongestTokensFit)
{
    // The identifier comes back upper-cased and the text unchanged.
    EXPECT_EQ(Tokens({k255, u'\'' + k255 + u'\''}), (std::vector<Token>{{kId, k255.toUpper()}, {kText, k255}}));
}

TEST(Scanner, ReadersCheckTheTokenKind)
{
    tMemoScan scanner;
    // One line serves each reader in turn. Each reader consumes its token and advances, and its
    // last argument is the error code it throws and records when the current token does not fit.
    scanner.Open({"'END' END - 7 true X 'TRUE'"});
    EXPECT_FALSE(scanner.IsToken(u"END")) << "a quoted text is no keyword";
    scanner.NextToken();
    EXPECT_TRUE(scanner.Accept(u"END"));
    // The separate tokens "-" and "7" read as one integer, -7, which here is also the whole
    // allowed range.
    EXPECT_EQ(scanner.ReadInteger(-7, -7, 99), -7);
    EXPECT_TRUE(scanner.ReadBool(99));
    EXPECT_EQ(scanner.ReadChar(99), QChar(u'X'));
    // The current token is now the text 'TRUE', which ReadBool rejects just as IsToken rejected
    // the quoted END.
    EXPECT_THROW(scanner.ReadBool(42), tScanException);
    EXPECT_EQ(scanner.ErrorCode(), 42);
}

TEST(Scanner, IntegerOutOfRangeAndMissing)
{
    struct Case {
        QString text;
        int code;
    } cases[] = {
        {"2147483647", 0},
        {"-2147483647", 0},
        {"99999999999999999999999999999999", 0},
        {"-99999999999999999999999999999999", 0},
        {"x", 953},
        {"- -1", 953},
        {"'1'", 953},
    };
    for (const Case& c : cases) {
        tMemoScan scanner;
        scanner.Open({c.text});
        try {
            // The bounds stop one short of the 32-bit limits, so 2147483647 and -2147483647 are
            // just outside them.
            scanner.ReadInteger(-2147483646, 2147483646, 0);
            ADD_FAILURE() << c.text.toStdString();
        } catch (const tScanException& e) {
            EXPECT_EQ(e.Code(), c.code) << c.text.toStdString();
        }
    }
}

TEST(Scanner, FileThatCannotBeOpenedIsError5)
{
    // tEleScan reads a file by its path, and a file that cannot be opened fails inside Open() with
    // code 5 at position 0, before any character is read.
    tEleScan scanner;
    try {
        scanner.Open(QStringLiteral("/nonexistent/Quorvin.Net"));
        FAIL();
    } catch (const tScanException& e) {
        EXPECT_EQ(e.Code(), 5);
        EXPECT_EQ(e.Position(), 0);
    }
}

} // namespace
