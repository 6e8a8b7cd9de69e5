/*
 * Drives the structure reader with one small file per element kind, built from a table of each
 * kind's keys and values that read, and checks the error code and line reported when a key is
 * misspelt or given a value out of range. KindOf finds a kind's row, Block lays a row out as a
 * root, one element and its keys one per line, WithValue swaps a single value, and KeyLine gives
 * the line a key sits on. The parameterised test joins these through a KeyCase row. Two further
 * tests cover the XMLTERM HEADS key and the TERMMODEL range taken from the model list that
 * InitModelLists loads.
 */
#include "structure_fixture.h"

#include <stdexcept>
#include <vector>

namespace {

// One keyword and the text written after it, which goes into the block verbatim, quotes and all.
struct Key {
    QString keyword;
    QString value;
};

// One kind's keys in their order, each on its own line, with the values that
// read; the element sits right under the root.
struct KindKeys {
    QString kind;
    std::vector<Key> keys;
};

// Every row must read without error when passed unchanged to Block, so each failure in the
// parameterised test comes from the one key that test alters.
const KindKeys kKinds[] = {
    {"LINE", {{"LINE", "0"}}},
    {"COM",
     {{"LINE", "0"},
      {"SPEED", "2400"},
      {"PARITY", "O"},
      {"BITS", "7"},
      {"STOPBITS", "1"},
      {"PAUSETIME", "500"},
      {"DATATIME", "4000"},
      {"EOTTIME", "400"},
      {"INTERVAL", "10000"}}},
    {"MODEM",
     {{"LINE", "0"},
      {"SPEED", "2400"},
      {"PARITY", "O"},
      {"BITS", "7"},
      {"STOPBITS", "1"},
      {"PAUSETIME", "500"},
      {"DATATIME", "4000"},
      {"EOTTIME", "400"},
      {"INTERVAL", "10000"},
      {"TONE", "TRUE"},
      {"MODEMINITSTRING", "'ATE0'"},
      {"MODEMRETRIES", "3"},
      {"MODEMTIMEOUT", "60"},
      {"MODEMINTERVAL", "120"}}},
    {"TELEPHON",
     [] {
         // NUMBER and MODALINT come first, then H01 to H36, each set to "= -1". The arg call pads
         // to two digits, so i = 7 gives H07.
         std::vector<Key> keys = {{"NUMBER", "'123'"}, {"MODALINT", "FALSE"}};
         for (int i = 1; i <= 36; ++i)
             keys.push_back({QStringLiteral("H%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("= -1")});
         return keys;
     }()},
    {"TSERVER",
     {{"ADDRESS", "'ts'"},
      {"PORT", "'6604'"},
      {"PAUSETIME", "20000"},
      {"DATATIME", "5000"},
      {"EOTTIME", "5000"},
      {"INTERVAL", "1000"},
      {"RETRYDELAY", "32000"}}},
    {"LK8800", {{"PORT", "0"}}},
    {"TALON",
     {{"ADDRESS", "0"},
      {"TYPE", "0"},
      {"PROGRAMMABLE", "FALSE"},
      {"COMPRESSED", "FALSE"},
      {"IDMODE", "0"},
      {"IDLENGTH", "0"},
      {"IDVALUE", "''"}}},
    {"XTERM",
     {{"ADDRESS", "0"},
      {"TYPE", "0"},
      {"PROGRAMMABLE", "FALSE"},
      {"COMPRESSED", "FALSE"},
      {"IDMODE", "0"},
      {"IDLENGTH", "0"},
      {"IDVALUE", "''"},
      {"MODEL", "0"}}},
    {"XMLTERM",
     {{"IPADDRESS", "'10.0.0.1'"},
      {"TYPE", "''"},
      {"NAME", "'T'"},
      {"SENT", "FALSE"},
      {"TESTINTERVAL", "0"},
      {"KIND", "1"},
      {"XMLMODEL", "0"},
      {"XMLSTRING", "''"},
      {"HEADS", "4"},
      {"ISDN", "FALSE"},
      {"LEVEL", "1"}}},
    {"VANTAMASTER",
     {{"IPADDRESS", "'10.0.0.2'"},
      {"PORT", "0"},
      {"TVRV", "FALSE"},
      {"USERNAME", "''"},
      {"PASSWORD", "''"},
      {"TERMMODEL", "0"},
      {"TERMSTRING", "''"},
      {"TESTINTERVAL", "0"}}},
    {"VANTASLAVE", {{"TERMADDRESS", "2"}, {"TERMMODEL", "0"}, {"TERMSTRING", "''"}}},
};

// Linear search on the exact, case-sensitive kind name. It throws instead of returning a dangling
// reference, so a misspelt kind in a case row fails that test loudly.
const KindKeys& KindOf(const QString& kind)
{
    for (const KindKeys& k : kKinds) {
        if (k.kind == kind)
            return k;
    }
    throw std::logic_error("no such kind in the table");
}

// Line 1 is the root, line 2 the element's head, its keys from line 3.
QString Block(const KindKeys& kind, const std::vector<Key>& keys)
{
    // The root always has id 0 and the element id 1; the two ENDs appended below close the element
    // first, then the root.
    QString text = QStringLiteral("0 PC DESCR ''\n1 %1 DESCR ''\n").arg(kind.kind);
    for (const Key& key : keys)
        text += key.keyword + u' ' + key.value + u'\n';
    return text + QStringLiteral("END\nEND\n");
}

// The kind's keys with one value changed, or with the keyword misspelt.
QString WithValue(const KindKeys& kind, const QString& keyword, const QString& value)
{
    // Works on a copy, so kKinds is never modified. A keyword that is not in the row leaves every
    // value as it is, and the block then reads like the plain row.
    std::vector<Key> keys = kind.keys;
    for (Key& key : keys) {
        if (key.keyword == keyword)
            key.value = value;
    }
    return Block(kind, keys);
}

int KeyLine(const KindKeys& kind, const QString& keyword)
{
    for (size_t i = 0; i < kind.keys.size(); ++i) {
        if (kind.keys[i].keyword == keyword)
            return static_cast<int>(i) + 3;
    }
    return -1;
}

// missing is the code expected when the keyword is misspelt, bad is the code expected for every
// entry of badValues, and each goodValues entry must read with no error.
struct KeyCase {
    QString kind;
    QString keyword;
    int missing;
    int bad;
    QStringList badValues;
    QStringList goodValues;
};

class KindKeysTest : public StructureFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KindKeysTest, MissingKeywordBadValueAndTheLimits)
{
    const KeyCase& c = GetParam();
    const KindKeys& kind = KindOf(c.kind);
    const int line = KeyLine(kind, c.keyword);
    // Catches a typo in the case's keyword, which would otherwise index misspelt at -4.
    ASSERT_GT(line, 0);

    std::vector<Key> misspelt = kind.keys;
    // Appending X turns SPEED into SPEEDX, so the reader finds its required keyword absent and
    // must report it at column 1 of that key's line.
    misspelt[static_cast<size_t>(line - 3)].keyword += QStringLiteral("X");
    const tStructureRead missing = Read(Block(kind, misspelt));
    ASSERT_FALSE(missing.Ok());
    EXPECT_EQ(missing.error.code, c.missing);
    EXPECT_EQ(missing.error.place.line, line);
    EXPECT_EQ(missing.error.place.column, 1);

    // Only the line of a bad value is checked, not its column, because values sit at different
    // columns after keywords of different lengths.
    for (const QString& value : c.badValues) {
        SCOPED_TRACE(value.toStdString());
        const tStructureRead read = Read(WithValue(kind, c.keyword, value));
        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.error.code, c.bad);
        EXPECT_EQ(read.error.place.line, line);
    }
    for (const QString& value : c.goodValues) {
        SCOPED_TRACE(value.toStdString());
        // ErrorCode gives -1 when the text reads without error.
        EXPECT_EQ(ErrorCode(WithValue(kind, c.keyword, value)), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Structure, KindKeysTest,
    ::testing::Values(
        KeyCase{"LINE", "LINE", 21, 22, {"6"}, {"5", "0"}},
        KeyCase{"COM", "LINE", 21, 23, {"32", "2147483646"}, {"31"}},
        KeyCase{"COM", "SPEED", 24, 25, {"19200", "0", "-2400"}, {"1200", "4800", "9600"}},
        KeyCase{"COM", "PARITY", 26, 27, {"X", "OE", "1", "'O'"}, {"e", "N"}},
        KeyCase{"COM", "BITS", 28, 29, {"6", "9"}, {"8"}},
        KeyCase{"COM", "STOPBITS", 30, 31, {"0", "3"}, {"2"}},
        KeyCase{"COM", "PAUSETIME", 52, 53, {"4", "2147483648"}, {"5", "2147483647"}},
        KeyCase{"COM", "DATATIME", 54, 55, {"49"}, {"50"}},
        KeyCase{"COM", "EOTTIME", 56, 57, {"19"}, {"20"}},
        KeyCase{"COM", "INTERVAL", 58, 59, {"99"}, {"100"}},
        KeyCase{"MODEM", "LINE", 21, 23, {"32"}, {"31"}},
        KeyCase{"MODEM", "TONE", 34, 35, {"1", "'TRUE'"}, {"false"}},
        KeyCase{"MODEM", "MODEMINITSTRING", 71, 7, {"ATE0"}, {"''", "'AT''Z'"}},
        KeyCase{"MODEM", "MODEMRETRIES", 72, 73, {"0", "10"}, {"1", "9"}},
        KeyCase{"MODEM", "MODEMTIMEOUT", 74, 75, {"29", "66"}, {"30", "65"}},
        KeyCase{"MODEM", "MODEMINTERVAL", 76, 77, {"4", "3601"}, {"5", "3600"}},
        KeyCase{"TELEPHON", "NUMBER", 32, 33, {"123"}, {"''"}},
        KeyCase{"TELEPHON", "MODALINT", 78, 35, {"X"}, {"TRUE"}},
        KeyCase{"TELEPHON", "H01", 79, 81, {"= -2", "= 1440"}, {"= 1439", "=- 1"}},
        KeyCase{"TELEPHON", "H02", 79, 80, {"0", ": 0"}, {}},
        KeyCase{"TELEPHON", "H36", 79, 81, {"= 99999"}, {"= 0"}},
        KeyCase{"TSERVER", "ADDRESS", 15, 16, {"ts", "1"}, {"''"}},
        KeyCase{"TSERVER", "PORT", 12, 13, {"6604", "''", "'66a4'", "'-1'"}, {"'0'"}},
        KeyCase{"TSERVER", "PAUSETIME", 52, 53, {"9"}, {"10", "2147483647"}},
        KeyCase{"TSERVER", "DATATIME", 54, 55, {"499"}, {"500"}},
        KeyCase{"TSERVER", "EOTTIME", 56, 57, {"499"}, {"500"}},
        KeyCase{"TSERVER", "INTERVAL", 58, 59, {"99"}, {"100"}},
        KeyCase{"TSERVER", "RETRYDELAY", 64, 65, {"999"}, {"1000"}},
        KeyCase{"LK8800", "PORT", 12, 13, {"4", "-1"}, {"3"}},
        KeyCase{"TALON", "ADDRESS", 15, 16, {"32", "-1"}, {"31"}},
        KeyCase{"TALON", "TYPE", 60, 61, {"6"}, {"5"}},
        KeyCase{"TALON", "PROGRAMMABLE", 62, 35, {"0"}, {"TRUE"}},
        KeyCase{"TALON", "COMPRESSED", 63, 35, {"YES"}, {"true"}},
        KeyCase{"TALON", "IDMODE", 66, 67, {"23"}, {"22"}},
        KeyCase{"TALON", "IDLENGTH", 68, 69, {"33"}, {"32"}},
        KeyCase{"TALON", "IDVALUE", 70, 7, {"ABC", "5"}, {"'ABC'"}},
        KeyCase{"XTERM", "MODEL", 97, 98, {"6", "-1"}, {"5"}},
        KeyCase{"XMLTERM", "IPADDRESS", 83, 7, {"x"}, {}},
        KeyCase{"XMLTERM", "TYPE", 84, 7, {"x"}, {}},
        KeyCase{"XMLTERM", "NAME", 85, 7, {"x"}, {}},
        KeyCase{"XMLTERM", "SENT", 88, 35, {"x"}, {"TRUE"}},
        KeyCase{"XMLTERM", "TESTINTERVAL", 89, 90, {"3"}, {"2"}},
        KeyCase{"XMLTERM", "XMLMODEL", 93, 94, {"10000"}, {"9999"}},
        KeyCase{"XMLTERM", "XMLSTRING", 95, 96, {"x"}, {}},
        KeyCase{"XMLTERM", "HEADS", 99, 100, {"16"}, {"15", "0"}},
        KeyCase{"XMLTERM", "ISDN", 101, 35, {"x"}, {"TRUE"}},
        KeyCase{"XMLTERM", "LEVEL", 103, 104, {"0", "65536"}, {"65535"}},
        KeyCase{"VANTAMASTER", "IPADDRESS", 110, 7, {"x"}, {}},
        KeyCase{"VANTAMASTER", "PORT", 111, 112, {"10000"}, {"9999"}},
        KeyCase{"VANTAMASTER", "TVRV", 122, 123, {"x"}, {"TRUE"}},
        KeyCase{"VANTAMASTER", "USERNAME", 113, 7, {"x"}, {}},
        KeyCase{"VANTAMASTER", "PASSWORD", 114, 7, {"x"}, {}},
        // Three driver models by default.
        KeyCase{"VANTAMASTER", "TERMMODEL", 115, 116, {"3", "-1"}, {"2"}},
        KeyCase{"VANTAMASTER", "TERMSTRING", 119, 7, {"x"}, {}},
        KeyCase{"VANTAMASTER", "TESTINTERVAL", 124, 125, {"3"}, {"2"}},
        KeyCase{"VANTASLAVE", "TERMADDRESS", 120, 121, {"1", "33"}, {"32"}},
        KeyCase{"VANTASLAVE", "TERMMODEL", 115, 116, {"3"}, {"2"}},
        KeyCase{"VANTASLAVE", "TERMSTRING", 119, 7, {"x"}, {}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
        // gtest needs parameter names that are unique and made only of letters, digits and
        // underscores. Every kind and keyword pair in the list meets both, for example COM_SPEED.
        return (info.param.kind + u'_' + info.param.keyword).toStdString();
    });

TEST_F(StructureFixture, HeadsOnlyForAMultiHeadTerminal)
{
    // The XMLTERM row has KIND 1 and includes HEADS.
    const KindKeys& xml = KindOf("XMLTERM");
    // Without HEADS, KIND 1 misses it; KIND 0 and 2 expect ISDN where it stands.
    std::vector<Key> noHeads;
    for (const Key& key : xml.keys) {
        if (key.keyword != "HEADS")
            noHeads.push_back(key);
    }
    // With KIND still 1, dropping HEADS gives 99, the same code as the HEADS row's misspelt case.
    EXPECT_EQ(ErrorCode(Block(xml, noHeads)), 99);
    for (const QString& kind : {QStringLiteral("0"), QStringLiteral("2")}) {
        // With HEADS still present, KIND 0 or 2 rejects the HEADS line with 101, the code the ISDN
        // row gives when its keyword is missing.
        EXPECT_EQ(ErrorCode(WithValue(xml, "KIND", kind)), 101);
        std::vector<Key> keys = noHeads;
        // KIND is at index 5 in both lists, because HEADS comes after it and removing HEADS shifts
        // nothing before it.
        keys[5].value = kind;
        EXPECT_EQ(ErrorCode(Block(xml, keys)), -1);
    }
    // KIND 3 is refused outright, with a code that no KeyCase row uses.
    EXPECT_EQ(ErrorCode(WithValue(xml, "KIND", "3")), 92);
}

TEST_F(StructureFixture, DriverModelsFollowTheInstallationsList)
{
    // The ini lists only model 0 under RvModels. InitModelLists must run after the write so the
    // new list is loaded; TERMMODEL 1 then fails with the same code 116 that the default limit
    // gives for 3.
    folder.write("Quorvin.Ini", "[RvModels]\r\n0=ONLY\r\n");
    InitModelLists();
    const KindKeys& slave = KindOf("VANTASLAVE");
    EXPECT_EQ(ErrorCode(WithValue(slave, "TERMMODEL", "0")), -1);
    EXPECT_EQ(ErrorCode(WithValue(slave, "TERMMODEL", "1")), 116);
}

} // namespace
