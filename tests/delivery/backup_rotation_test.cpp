/*
 * Tests backup rotation. RotateBackupFile renames the BackupFile named in the [Quor000] section to
 * the same name with .old once ValidityDays have passed since LastDelete, and records today as
 * LastDelete. tBackupCheck rotates when one of its periodic looks falls in the DeleteTime minute.
 * UpdateRecoverButton shows the recover button while the GarbageFile exists. BackupFolder prepares
 * options, a frozen clock and an options file for each test.
 */
#include "delivery/backup_rotation.h"

#include "config/options.h"
#include "platform/clock.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace {

using platform::Clock;
using platform::EncodeDate;
using platform::EncodeTime;

const platform::tDateTime kToday = EncodeDate(2024, 3, 15);

class BackupFolder {
public:
    // Members are built before this body runs, so options are set up with the folder and the
    // scripted operator already in place. The clock stops half a minute before the DeleteTime that
    // section writes.
    BackupFolder()
    {
        InitOptions();
        ReadOptions();
        Clock::Freeze(kToday + EncodeTime(2, 59, 30));
    }
    // Later tests must not inherit the frozen clock.
    ~BackupFolder() { Clock::UseSystemTime(); }

    // The library's section; days since LastDelete, or none written.
    void section(const QByteArray& backupName, int validityDays, std::optional<int> daysSinceDelete)
    {
        // BackupFile keeps its backslashes as written; the test turns them into '/' before
        // touching any files.
        QByteArray ini = "[Quor000]\r\nBackupFile=" + backupName + "\r\nGarbageFile=data\\discard.txt\r\n"
            + "ValidityDays=" + QByteArray::number(validityDays) + "\r\nDeleteTime=03:00:00\r\n";
        // Without a value, LastDelete is left out, which gives the never-deleted case.
        if (daysSinceDelete)
            ini += "LastDelete=" + IniDateText(kToday - *daysSinceDelete).toLatin1() + "\r\n";
        folder.write("Quorvin.Ini", ini);
    }

    platform::tDateTime lastDelete() const { return ReadIniDate(QStringLiteral("Quor000"), QStringLiteral("LastDelete")); }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
};

struct RotationCase {
    const char* name;
    const char* backup;
    int validityDays;
    std::optional<int> daysSinceDelete;
    bool rotates;
};

class Rotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(Rotation, RenamesTheBackupOnceItsDaysHavePassed)
{
    const RotationCase& c = GetParam();
    BackupFolder f;
    f.section(c.backup, c.validityDays, c.daysSinceDelete);
    // 'data\backup.txt' becomes 'data/backup.txt', and old swaps the extension to give
    // 'data/backup.old'.
    const QString backup = QString::fromLatin1(c.backup).replace(u'\\', u'/');
    const QString old = backup.left(backup.lastIndexOf(u'.')) + QStringLiteral(".old");
    f.folder.write(backup, "5,01000123240131080000\n");
    // When the backup already ends in .old both names are the same, so no older generation is
    // written.
    if (old != backup)
        f.folder.write(old, "an older generation\n");
    const platform::tDateTime before = f.lastDelete();

    // The clock still reads 02:59:30, before DeleteTime, yet due cases rotate: the time of day is
    // left to tBackupCheck.
    RotateBackupFile();

    if (c.rotates) {
        EXPECT_FALSE(QFileInfo::exists(f.folder.file(backup)));
        // The older generation is replaced by the backup's content.
        EXPECT_EQ(f.folder.read(old), "5,01000123240131080000\n");
        EXPECT_EQ(f.lastDelete(), kToday);
    } else {
        EXPECT_EQ(f.folder.read(backup), "5,01000123240131080000\n");
        EXPECT_EQ(f.lastDelete(), before);
    }
}

// A backup is due once the days since LastDelete reach ValidityDays: 8 and 7 against 7 rotate, 6
// does not. With no LastDelete, or a ValidityDays of 0, it does not rotate.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rotation,
    ::testing::Values(RotationCase{"EightDaysAgo", "data\\backup.txt", 7, 8, true},
                      RotationCase{"ExactlyDue", "backup.txt", 7, 7, true},
                      RotationCase{"NotYetDue", "backup.txt", 7, 6, false},
                      RotationCase{"NeverDeleted", "backup.txt", 7, std::nullopt, false},
                      RotationCase{"NoValidity", "backup.txt", 0, 8, false},
                      // Renaming it to ".old" would first delete the backup itself.
                      RotationCase{"BackupNamedOld", "backup.old", 7, 8, false}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return std::string(info.param.name); });

} // namespace

TEST(BackupCheck, LooksEveryEleventhTickAndRestsAfterARotation)
{
    BackupFolder f;
    f.section("backup.txt", 7, 8);
    f.folder.write("backup.txt", "5,01000123240131080000\n");

    tBackupCheck check;
    check.Tick();  // 02:59: not the minute
    // After a look the countdown restarts at 10, so the next look comes on the eleventh tick.
    EXPECT_EQ(check.Countdown(), 10);
    Clock::Freeze(kToday + EncodeTime(3, 0, 10));
    // Ten ticks only run the countdown down, so the backup is still there at 03:00:10.
    for (int i = 0; i < 10; ++i)
        check.Tick();
    EXPECT_TRUE(QFileInfo::exists(f.folder.file("backup.txt")));
    // The eleventh tick looks, finds the DeleteTime minute, rotates and sets the longer rest of 65
    // ticks.
    check.Tick();
    EXPECT_FALSE(QFileInfo::exists(f.folder.file("backup.txt")));
    EXPECT_EQ(check.Countdown(), 65);
    EXPECT_EQ(f.lastDelete(), kToday);
}

TEST(BackupCheck, UnreadableDeleteTimeMeansMidnight)
{
    BackupFolder f;
    // DeleteTime cannot be read, so midnight is used. 00:00:05 falls in that minute, and the
    // rotation happens on the very first tick.
    f.folder.write("Quorvin.Ini", "[Quor000]\r\nBackupFile=backup.txt\r\nValidityDays=1\r\nLastDelete=01/03/2024\r\n"
                                  "DeleteTime=later\r\n");
    f.folder.write("backup.txt", "x\n");
    Clock::Freeze(kToday + EncodeTime(0, 0, 5));
    tBackupCheck check;
    check.Tick();
    EXPECT_EQ(check.Countdown(), 65);
    EXPECT_TRUE(QFileInfo::exists(f.folder.file("backup.old")));
}

TEST(RecoverButton, ShownExactlyWhileTheDiscardFileExists)
{
    BackupFolder f;
    f.section("backup.txt", 7, 8);
    // The GarbageFile data\discard.txt does not exist yet, so the button is hidden.
    UpdateRecoverButton();
    EXPECT_EQ(f.op->recoverVisible, 0);
    f.folder.write("data/discard.txt", "5,0100\n");
    UpdateRecoverButton();
    EXPECT_EQ(f.op->recoverVisible, 1);
    // The options no longer name a GarbageFile, so the button hides although data/discard.txt is
    // still there; the options are read again on each call.
    f.folder.write("Quorvin.Ini", "[Quor000]\r\nBackupFile=backup.txt\r\n");
    UpdateRecoverButton();
    EXPECT_EQ(f.op->recoverVisible, 0);
}
