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

    void start(const QStringList& arguments = {}) { ASSERT_TRUE(StartHeadless(process, folder, arguments)); }

    // The options file appears once the program holds the installation and
    // listens for termination.
    bool waitUntilRunning()
    {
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
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The options are saved at close, model lists included.
    const QByteArray options = folder.read("Quorvin.Ini");
    EXPECT_TRUE(options.contains("[Generals]")) << options.toStdString();
    EXPECT_TRUE(options.contains("[Models6604]"));
    // A new installation starts from an empty root, saved at once.
    EXPECT_TRUE(folder.read("Quorvin.Net").contains("PC")) << folder.read("Quorvin.Net").toStdString();
}

TEST_F(Program, BrokenStructureFileEndsStartUpHeadlessWithItsPosition)
{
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
    platform::SingleInstance first;
    ASSERT_TRUE(first.Acquire(folder.file("Quorvin.lck")));
    start();
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_NE(process.exitCode(), 0);
    const QString text = catalogueText("ApplicationAlreadyLoaded");
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).contains(text));
    EXPECT_FALSE(QFile::exists(folder.file("Quorvin.Ini")));
}

TEST_F(Program, InvalidCommandLineEndsStartUpWithItsReason)
{
    start({"/A", "/Q"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_NE(process.exitCode(), 0);
    const QString text = catalogueText("Reqs");
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).contains(text));
}

} // namespace
