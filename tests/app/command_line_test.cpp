/*
 * Table-driven tests for ParseCommandLine. Each case gives the parameters, whether the parse
 * succeeds, the one message the scripted operator should see (if any), and the switches expected
 * on success. With no catalogue loaded, messages render as "** key **", which makes the key
 * checkable. The last test loads a one-entry catalogue to see the offending parameter filled into
 * the text.
 */
#include "app/command_line.h"

#include "config/messages.h"
#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

namespace {

struct CommandLineCase {
    const char* name;
    QStringList parameters;
    bool valid;
    QString message;   // what the operator is shown; empty for nothing
    CommandLineSwitches expected;
};

// The arguments follow CommandLineSwitches' field order; the table expects a ResultOrder of 1 when
// only /C is given and 2 when /D comes before /C.
CommandLineSwitches switches(bool a, bool q, bool l, int s, QString c = {}, QString d = {}, int order = 0)
{
    return {a, q, l, s, std::move(c), std::move(d), order};
}

// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

// The cases cover these rules: letters are matched in either case, /S accepts 3 to 99, and /Q and
// /C need /S. Each switch may appear once, an empty /C does not count as given, and parsing stops
// at the first error with a single message.
class ParseCommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ParseCommandLineTable, SwitchesAndMessages)
{
    const CommandLineCase& c = GetParam();
    ScopedScriptedOperator op;
    Switches().AutoStartSwitch = true;   // leftovers of an earlier parse must go

    EXPECT_EQ(ParseCommandLine(c.parameters), c.valid);
    // An empty expected message means the operator must have been shown nothing; joining the
    // messages prints what appeared instead.
    if (c.message.isEmpty())
        EXPECT_TRUE(op->messages.isEmpty()) << op->messages.join(u'|').toStdString();
    else
        EXPECT_EQ(op->messages, QStringList{c.message});
    // Switches are compared only after a successful parse; the table expects nothing of them after
    // a failure.
    if (c.valid) {
        const CommandLineSwitches& s = Switches();
        EXPECT_EQ(s.AutoStartSwitch, c.expected.AutoStartSwitch);
        EXPECT_EQ(s.QuitSwitch, c.expected.QuitSwitch);
        EXPECT_EQ(s.LogSwitch, c.expected.LogSwitch);
        EXPECT_EQ(s.SinglePassLimit, c.expected.SinglePassLimit);
        EXPECT_EQ(s.SummaryFile, c.expected.SummaryFile);
        EXPECT_EQ(s.FlagFile, c.expected.FlagFile);
        EXPECT_EQ(s.ResultOrder, c.expected.ResultOrder);
    }
}

// Without a catalogue every message shows as "** key **", which names the key.
INSTANTIATE_TEST_SUITE_P(
    Rules, ParseCommandLineTable,
    ::testing::Values(
        CommandLineCase{"none", {}, true, {}, switches(false, false, false, 0)},
        CommandLineCase{"autoAndLog", {"/a", "/L"}, true, {}, switches(true, false, true, 0)},
        CommandLineCase{"quitNeedsSinglePass", {"/A", "/Q"}, false, "** Reqs **", {}},
        CommandLineCase{"summaryNeedsSinglePass", {"/Csum.txt"}, false, "** Reqs **", {}},
        CommandLineCase{"fullRun", {"/S5", "/A", "/Q", "/Cresult.txt"}, true, {},
                        switches(true, true, false, 5, "result.txt", {}, 1)},
        CommandLineCase{"flagFirst", {"/Dflag.txt", "/Csum.txt", "/S4"}, true, {},
                        switches(false, false, false, 4, "sum.txt", "flag.txt", 2)},
        CommandLineCase{"limitLow", {"/S2"}, false, "** ParamInvalid **", {}},
        CommandLineCase{"limitHigh", {"/S100"}, false, "** ParamInvalid **", {}},
        CommandLineCase{"limitNotANumber", {"/Sx"}, false, "** ParamInvalid **", {}},
        CommandLineCase{"limit3", {"/S3"}, true, {}, switches(false, false, false, 3)},
        CommandLineCase{"limit99", {"/s99"}, true, {}, switches(false, false, false, 99)},
        CommandLineCase{"autoTwice", {"/a", "/A"}, false, "** AAlreadyDef **", {}},
        CommandLineCase{"quitTwice", {"/q", "/q"}, false, "** QAlreadyDef **", {}},
        CommandLineCase{"logTwice", {"/l", "/L"}, false, "** LAlreadyDef **", {}},
        CommandLineCase{"limitTwice", {"/S3", "/S4"}, false, "** SAlreadyDef **", {}},
        CommandLineCase{"summaryTwice", {"/S3", "/Ca", "/cb"}, false, "** CAlreadyDef **", {}},
        CommandLineCase{"flagTwice", {"/S3", "/Da", "/db"}, false, "** DAlreadyDef **", {}},
        CommandLineCase{"emptySummaryTakesAnother", {"/S3", "/C", "/Cb"}, true, {},
                        switches(false, false, false, 3, "b", {}, 1)},
        CommandLineCase{"autoIsExact", {"/Auto"}, false, "** ParamInvalid **", {}},
        CommandLineCase{"firstFailureStops", {"/x", "/a", "/a"}, false, "** ParamInvalid **", {}}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

TEST(ParseCommandLine, InvalidParameterIsNamedInTheMessage)
{
    ScopedScriptedOperator op;
    TempProgramFolder folder;
    // A catalogue whose ParamInvalid text has a %s, loaded the same way the fixture loads the
    // delivered one.
    folder.write("Quorvin.Msg", "[Messages]\r\nParamInvalid=Parametro non valido: %s\r\n");
    InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
    EXPECT_FALSE(ParseCommandLine({"/Z9"}));
    // The %s is replaced by the rejected parameter exactly as it was given.
    EXPECT_EQ(op->messages, QStringList{"Parametro non valido: /Z9"});
}

} // namespace
