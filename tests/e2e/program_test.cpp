/*
 * Runs the real program headless in a temporary folder holding the delivered catalogue and
 * library, and checks how start-up and unattended runs end. The cases are a SIGTERM termination
 * with options and structure saved, a broken structure file, a second instance, a summary that
 * cannot be written, a wrong single-pass limit, an incomplete command line, and single passes over
 * trees with little or nothing to do. Expected texts come from the catalogue through
 * CatalogueText, so the checks follow the installed wording. Each test writes its inputs before
 * start() and then waits for the process to end; only the termination test first waits for the
 * options file.
 */
#include "e2e_support.h"
#include "platform/single_instance.h"

#include "support/temp_program_folder.h"

#include <QProcess>

#include <csignal>
#include <gtest/gtest.h>

namespace {

// The real program, headless, in a temporary program folder holding the
// delivered catalogue.
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered("Quorvin.Msg");
        folder.installDelivered("Quor000.so");
    }

    // ASSERT_TRUE here leaves only this helper, so the calling test goes on after a failed start.
    void start(const QStringList& arguments = {}) { ASSERT_TRUE(StartHeadless(process, folder, arguments)); }

    // The options file appears once the program holds the installation and
    // listens for termination.
    bool waitUntilRunning()
    {
        // Polls up to 1000 times at 10 ms, about ten seconds, and gives up early once the process
        // is no longer running.
        for (int i = 0; i < 1000 && process.state() == QProcess::Running; ++i) {
            if (QFile::exists(folder.file("Quorvin.Ini")))
                return true;
            process.waitForFinished(10);
        }
        return false;
    }

    QString catalogueText(const char* key) const { return CatalogueText(folder, key); }

    TempProgramFolder folder;
    QProcess process;
};

TEST_F(Program, RunsHeadlessAndEndsCleanlyOnTermination)
{
    start();
    ASSERT_TRUE(waitUntilRunning()) << process.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(20000));
    // NormalExit means the program returned from SIGTERM by itself rather than being killed by the
    // signal.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The options are saved at close, model lists included.
    const QByteArray options = folder.read("Quorvin.Ini");
    EXPECT_TRUE(options.contains("[Generals]")) << options.toStdString();
    // A models section shows that the save covers model lists, not only the options read at start.
    EXPECT_TRUE(options.contains("[Models6604]"));
    // A new installation starts from an empty root, saved at once.
    EXPECT_TRUE(folder.read("Quorvin.Net").contains("PC")) << folder.read("Quorvin.Net").toStdString();
}

TEST_F(Program, BrokenStructureFileEndsStartUpHeadlessWithItsPosition)
{
    // The second element has a kind the program does not know, which start-up must reject with the
    // catalogue text and the value checked below.
    folder.write("Quorvin.Net", "0 PC DESCR '' \r\n 1 NOSUCHKIND DESCR 'x' END\r\nEND\r\n");
    start();
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_NE(process.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    const QString unknownKind = catalogueText("14");
    ASSERT_FALSE(unknownKind.isEmpty());
    EXPECT_TRUE(errors.contains(unknownKind)) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("14"))) << errors.toStdString();
}

TEST_F(Program, SecondInstanceIsRefusedBeforeReadingAnyOption)
{
    // This lock is held on the program folder for the whole test, so the started program finds the
    // installation taken.
    platform::SingleInstance first;
    ASSERT_TRUE(first.Acquire(folder.file("Quorvin.lck")));
    start();
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_NE(process.exitCode(), 0);
    const QString text = catalogueText("ApplicationAlreadyLoaded");
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).contains(text));
    // No options file means the refusal came before any option was read or saved.
    EXPECT_FALSE(QFile::exists(folder.file("Quorvin.Ini")));
}

// An unattended run whose result cannot be written ends with its reason on
// standard error and a status that says so.
TEST_F(Program, ASummaryThatCannotBeWrittenEndsTheRunWithAFailure)
{
    // A line whose port does not exist fails the pass, which then writes its summary.
    folder.write("Quorvin.Net", "0 PC DESCR ''\r\n 1 COM DESCR 'bus' LINE 30 SPEED 9600 PARITY N BITS 8"
                                " STOPBITS 1 PAUSETIME 5 DATATIME 100 EOTTIME 100 INTERVAL 100\r\n"
                                "  11 GENERIC DESCR 't' ADDRESS 1 TYPE 0 PROGRAMMABLE FALSE COMPRESSED FALSE"
                                " IDMODE 0 IDLENGTH 0 IDVALUE ''\r\n  END\r\n END\r\nEND\r\n");
    // The result path lies in a folder that does not exist, so the summary cannot be created; the
    // reason must name the summary file.
    start({"/A", "/Q", "/S3", "/C" + folder.file("missing-folder/result.txt")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_NE(process.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("Quorvin.Som"))) << errors.toStdString();
}

TEST_F(Program, AWrongSinglePassLimitIsNamed)
{
    // The error must quote the argument as it was given.
    start({"/S2"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).contains(QStringLiteral("/S2")));
}

TEST_F(Program, InvalidCommandLineEndsStartUpWithItsReason)
{
    // The same two flags that pass with /S3 are refused on their own, with the catalogue's "Reqs"
    // text.
    start({"/A", "/Q"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_NE(process.exitCode(), 0);
    const QString text = catalogueText("Reqs");
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).contains(text));
}

// An unattended single pass ("/A /Q /S3") over trees where nothing, or not
// everything, has a pass to make ends by itself, with exit status 0.
struct PassTree {
    const char* name;
    const char* structure;
};

// Reuses Program's SetUp and helpers, and adds a PassTree parameter.
class SinglePassProgram : public Program, public ::testing::WithParamInterface<PassTree> {};

TEST_P(SinglePassProgram, EndsByItselfWithExitStatusZero)
{
    folder.write("Quorvin.Net", GetParam().structure);
    start({"/A", "/Q", "/S3"});
    // The pass gets 60 s to end by itself; a hang fails here instead of blocking the suite.
    ASSERT_TRUE(process.waitForFinished(60000)) << "the pass never ended";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// The four trees are a line without terminals, a line with a terminal that is disabled, no lines
// at all, and an XML terminal beside a line without terminals.
INSTANTIATE_TEST_SUITE_P(
    Trees, SinglePassProgram,
    ::testing::Values(
        PassTree{"LineWithoutTerminals", "0 PC DESCR ''\r\n 1 COM DESCR 'bus' LINE 30 SPEED 9600 PARITY N BITS 8"
                                         " STOPBITS 1 PAUSETIME 5 DATATIME 100 EOTTIME 100 INTERVAL 100\r\n END\r\nEND\r\n"},
        PassTree{"OnlyDisabledLines",
                 "0 PC DESCR ''\r\n 1 COM DESCR 'bus' ENABLED FALSE LINE 30 SPEED 9600 PARITY N BITS 8 STOPBITS 1"
                 " PAUSETIME 5 DATATIME 100 EOTTIME 100 INTERVAL 100\r\n"
                 "  11 GENERIC DESCR 't' ADDRESS 1 TYPE 0 PROGRAMMABLE FALSE COMPRESSED FALSE IDMODE 0 IDLENGTH 0"
                 " IDVALUE ''\r\n  END\r\n END\r\nEND\r\n"},
        PassTree{"NoLines", "0 PC DESCR ''\r\nEND\r\n"},
        PassTree{"XmlTerminalBesideALine",
                 "0 PC DESCR ''\r\n 1 COM DESCR 'bus' LINE 30 SPEED 9600 PARITY N BITS 8 STOPBITS 1"
                 " PAUSETIME 5 DATATIME 100 EOTTIME 100 INTERVAL 100\r\n END\r\n"
                 " 50 XMLTERM DESCR 'x' IPADDRESS '10.0.0.5' TYPE '' NAME 'X' SENT TRUE TESTINTERVAL 1 KIND 0"
                 " XMLMODEL 0 XMLSTRING '' ISDN FALSE LEVEL 1\r\n END\r\nEND\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
