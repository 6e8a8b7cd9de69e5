/*
 * Checks the structure reader on literal texts: spellings that read the same, the code and place
 * of faults in an element head, how positions count line ends, duplicates found only after
 * reading, a nesting limit, model keywords supplied by the installation, and huge or random inputs
 * that must end in a numbered error. Read and ErrorCode come from the fixture. ReadStructureLines
 * takes text already split into lines.
 */
#include "structure_fixture.h"

#include "engine/talon.h"
#include "remote/telephon.h"

namespace {

class ReaderTest : public StructureFixture {};

TEST_F(ReaderTest, SmallestFileIsAnEnabledRootWithoutChildren)
{
    const tStructureRead read = Read("0 PC DESCR '' END");
    ASSERT_TRUE(read.Ok());
    EXPECT_EQ(read.root->fId, 0);
    EXPECT_EQ(read.root->fKind, "PC");
    EXPECT_TRUE(read.root->fDescr.isEmpty());
    EXPECT_TRUE(read.root->fEnabled);
    EXPECT_TRUE(read.root->fChildren.IsEmpty());
}

// Keywords ignore case, brace comments nest, '' inside quotes is one quote, and a minus may stand
// apart from its digits. Ids up to ±2147483646 are accepted.
TEST_F(ReaderTest, SpellingsThatReadTheSame)
{
    struct Case {
        QString text;
        int32_t id;
        QString descr;
        bool enabled;
    } cases[] = {
        {"0 pc descr 'x' end", 0, "x", true},
        {"0 Pc DeScR 'Mixed Case' Enabled false END", 0, "Mixed Case", false},
        {"{ comment { nested } still comment } 0 {a} PC DESCR {b} '' {c} END", 0, "", true},
        {"0 PC DESCR 'l''ufficio' END", 0, "l'ufficio", true},
        {"- 5 PC DESCR '' END", -5, "", true},
        {"-2147483646 PC DESCR '' END", -2147483646, "", true},
        {"2147483646\nPC\nDESCR\n''\nEND", 2147483646, "", true},
        // Nothing after the root's END is read.
        {"0 PC DESCR '' END 'unclosed {", 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const tStructureRead read = Read(c.text);
        ASSERT_TRUE(read.Ok()) << read.error.code;
        EXPECT_EQ(read.root->fId, c.id);
        EXPECT_EQ(read.root->fDescr, c.descr);
        EXPECT_EQ(read.root->fEnabled, c.enabled);
    }
}

struct HeadCase {
    const char* text;
    int code;
    int line;
    int column;
};

TEST_F(ReaderTest, ErrorsOfTheElementHeadAndTheirPlace)
{
    // Ids ±2147483647 fail with code 0. The negative one is placed at column 2, on its digits
    // rather than the minus.
    const HeadCase cases[] = {
        {"2147483647 PC DESCR '' END", 0, 1, 1},
        {"-2147483647 PC DESCR '' END", 0, 1, 2},
        {"99999999999999999999 PC DESCR '' END", 0, 1, 1},
        {"PC DESCR '' END", 953, 1, 1},
        {"0 'PC' DESCR '' END", 14, 1, 3},
        {"0 PC DESCR '' 12 FOO DESCR '' END END", 14, 1, 18},
        // Only the root's kind may open the file.
        {"0 TELEPHON DESCR '' END", 14, 1, 3},
        {"0 PC 'x' END", 36, 1, 6},
        {"0 PC DESCR x END", 37, 1, 12},
        {"0 PC DESCR '' ENABLED YES END", 35, 1, 23},
        {"0 PC DESCR 'never closed\nEND", 952, 1, 25},
        {"0 PC DESCR '' { open comment\nEND", 954, 1, 15},
        // The file ends before the root's END.
        {"0 PC DESCR ''\n", 953, 2, 1},
        {"0 PC DESCR '' 1 PC DESCR '' END", 953, 2, 1},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.text);
        const tStructureRead read = Read(QString::fromUtf8(c.text));
        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.error.code, c.code);
        EXPECT_EQ(read.error.place.line, c.line);
        EXPECT_EQ(read.error.place.column, c.column);
    }
}

TEST_F(ReaderTest, PositionCountsLineEndsAsTwo)
{
    // Written with LF line ends, but the position below counts each as CR LF.
    const tStructureRead read = Read("0 PC\nDESCR ''\n  12 FOO");
    ASSERT_FALSE(read.Ok());
    EXPECT_EQ(read.error.code, 14);
    // "0 PC" CR LF "DESCR ''" CR LF "  12 " then FOO.
    EXPECT_EQ(read.error.place.position, 6 + 10 + 6);
}

TEST_F(ReaderTest, DuplicatesFoundAfterReadingHaveNoPlace)
{
    // In the second file the repeated 7 is a TALON nested under element 8, not a sibling of the
    // first 7, yet it still gives 105.
    const char* files[] = {
        "0 PC DESCR '' 7 LINE DESCR '' LINE 0 END 7 LINE DESCR '' LINE 1 END END",
        "0 PC DESCR '' 7 LINE DESCR '' LINE 0 END 8 LINE DESCR '' LINE 1 7 TALON DESCR '' ADDRESS 0 TYPE 0 "
        "PROGRAMMABLE FALSE COMPRESSED FALSE IDMODE 0 IDLENGTH 0 IDVALUE '' END END END",
    };
    for (const char* file : files) {
        const tStructureRead read = Read(QString::fromUtf8(file));
        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.error.code, 105);
        EXPECT_EQ(read.error.place.position, 0);
        EXPECT_EQ(read.error.place.line, 0);
    }
}

TEST_F(ReaderTest, AnyKindUnderAnyParent)
{
    // A TELEPHON holding a LINE holding a PC reads fine, since no kind restricts what its children
    // may be.
    const tStructureRead read =
        Read("0 PC DESCR '' 1 TELEPHON DESCR '' NUMBER '' MODALINT FALSE\n" + [] {
            QString hours;
            for (int i = 1; i <= 36; ++i)
                hours += QStringLiteral("H%1 = -1\n").arg(i, 2, 10, QLatin1Char('0'));
            return hours;
        }() + "2 LINE DESCR '' LINE 5 3 PC DESCR '' END END END END");
    ASSERT_TRUE(read.Ok()) << read.error.code;
    tElement* telephone = read.root->fChildren.At(0);
    ASSERT_NE(dynamic_cast<tTelephon*>(telephone), nullptr);
    tElement* line = telephone->fChildren.At(0);
    EXPECT_EQ(line->fParent, telephone);
    EXPECT_EQ(line->fChildren.At(0)->fKind, "PC");
}

TEST_F(ReaderTest, NestingHasALimitInsteadOfExhaustingTheStack)
{
    // nested(d) writes d PC heads, one per line, then d ENDs.
    auto nested = [](int depth) {
        QString text;
        for (int i = 0; i < depth; ++i)
            text += QStringLiteral("%1 PC DESCR ''\n").arg(i);
        for (int i = 0; i < depth; ++i)
            text += QStringLiteral("END\n");
        return text;
    };
    EXPECT_EQ(ErrorCode(nested(32)), -1);
    const tStructureRead deep = Read(nested(33));
    ASSERT_FALSE(deep.Ok());
    EXPECT_EQ(deep.error.code, 107);
    // Depth 32 reads. The 33rd head is refused on its own line, and 200000 levels still give 107.
    EXPECT_EQ(deep.error.place.line, 33);
    EXPECT_EQ(ErrorCode(nested(200000)), 107);
}

TEST_F(ReaderTest, ModelKeywordsComeFromTheInstallation)
{
    // The list replaces the model keywords. talon2 reads as a tTalon whose kind is stored upper
    // case.
    SetModelKeywords({"MIRAL", "RP7200", "DORIX", "TALON2", "PALVO", "TERNAX", "RM5100", "calven"});
    const QString terminalKeys =
        " DESCR '' ADDRESS 0 TYPE 0 PROGRAMMABLE FALSE COMPRESSED FALSE IDMODE 0 IDLENGTH 0 IDVALUE '' END";
    const tStructureRead read = Read("0 PC DESCR '' 5 talon2" + terminalKeys + " END");
    ASSERT_TRUE(read.Ok());
    tElement* terminal = read.root->fChildren.At(0);
    EXPECT_NE(dynamic_cast<tTalon*>(terminal), nullptr);
    EXPECT_EQ(terminal->fKind, "TALON2");

    // No longer in the table, and a table keyword in lower case never matches.
    EXPECT_EQ(ErrorCode("0 PC DESCR '' 5 TALON" + terminalKeys + " END"), 14);
    EXPECT_EQ(ErrorCode("0 PC DESCR '' 5 calven" + terminalKeys + " END"), 14);
}

} // namespace

namespace {

TEST_F(ReaderTest, HostileInputEndsInANumberedError)
{
    QString garbage;
    // 200000 characters in the range 0 to 255 from a fixed-seed linear congruential step, so the
    // input is the same on every run.
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245 + 12345;
        garbage += QChar(static_cast<char16_t>((seed >> 16) & 0xFF));
    }
    const struct {
        const char* name;
        QStringList lines;
        int code;
    } cases[] = {
        {"10 MB of blanks on one line", {QString(10'000'000, u' ')}, 953},
        {"10 MB identifier", {QString(10'000'000, u'a')}, 951},
        {"a million unclosed braces", {QString(1'000'000, u'{')}, 954},
        {"a million closing braces", {QString(1'000'000, u'}')}, 953},
        {"a million lines", QStringList(1'000'000, QStringLiteral("0")), 14},
        {"binary garbage", {garbage}, 953},
        {"element number past 2^31", {"4294967296 PC DESCR '' END"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lines go straight to the reader, without any file.
        const tStructureRead read = ReadStructureLines(c.lines);
        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.error.code, c.code);
    }
}

} // namespace
