/*
 * Starts the program headless with a stored password section in the options file, once as stored
 * and once with only its checksum edited. The first start-up must get past the passwords; the
 * second must end with the catalogue's reason. Both tests check that the section is still on disk
 * as written.
 */
#include "e2e_support.h"

#include "support/temp_program_folder.h"

#include <QFile>
#include <QProcess>

#include <csignal>
#include <gtest/gtest.h>

namespace {

// Supervisor "Rossi" as an installation stored it, with its checksum.
const QByteArray kStoredSection = "[Password]\r\nSupervisor=roOOS\r\nAbilitations=0\r\nCheckSum=1592\r\n";

class ProgramPasswords : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered("Quorvin.Msg");
        folder.installDelivered("Quor000.so");
    }

    TempProgramFolder folder;
    QProcess process;
};

TEST_F(ProgramPasswords, StoredPasswordsLetTheProgramStart)
{
    folder.write("Quorvin.Ini", kStoredSection);
    ASSERT_TRUE(StartHeadless(process, folder, {}));
    // The structure file of a new installation is written once start-up has passed the passwords.
    for (int i = 0; i < 1000 && process.state() == QProcess::Running && !QFile::exists(folder.file("Quorvin.Net")); ++i)
        process.waitForFinished(10);
    // The poll waits up to about ten seconds in 10 ms steps and stops early if the program exits.
    ASSERT_TRUE(QFile::exists(folder.file("Quorvin.Net"))) << process.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The section is checked as a substring because the program saves other sections beside it at
    // close.
    EXPECT_TRUE(folder.read("Quorvin.Ini").contains(kStoredSection));
}

TEST_F(ProgramPasswords, AnEditedChecksumEndsHeadlessStartUpWithItsReason)
{
    // Only the checksum differs, so the mismatch is the only fault in the section.
    const QByteArray edited = QByteArray(kStoredSection).replace("1592", "1593");
    folder.write("Quorvin.Ini", edited);
    ASSERT_TRUE(StartHeadless(process, folder, {}));
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_NE(process.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    // The text names the options file where it holds "%s".
    const QStringList reason = CatalogueText(folder, "PassDamaged").split(QStringLiteral("%s"));
    // The text must hold exactly one "%s"; the folder path must directly follow the first piece.
    ASSERT_EQ(reason.size(), 2);
    EXPECT_TRUE(errors.contains(reason[0] + folder.path())) << errors.toStdString();
    EXPECT_TRUE(errors.contains(reason[1])) << errors.toStdString();
    // No structure file means start-up ended before writing one.
    EXPECT_FALSE(QFile::exists(folder.file("Quorvin.Net")));
    EXPECT_TRUE(folder.read("Quorvin.Ini").contains(edited));
}

} // namespace
