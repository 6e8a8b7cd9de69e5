/*
 * Renames the library's backup file to its ".old" name on a daily schedule read from the options
 * file, and shows the recovery button only while the discard file exists. BackupCheckTick drives
 * one static tBackupCheck. Every eleventh call it compares the clock's minute with "DeleteTime"
 * and, on a match, calls RotateBackupFile. That function renames the backup while holding the save
 * lock and only then records today as "LastDelete".
 */
#include "delivery/backup_rotation.h"

#include "config/files.h"
#include "config/formatting.h"
#include "config/options.h"
#include "config/profile_file.h"
#include "delivery/library_files.h"
#include "delivery/main_thread_post.h"
#include "delivery/save_lock.h"
#include "platform/clock.h"
#include "platform/operator_service.h"
#include "platform/program_folder.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

// With a countdown of 10, the check runs on every eleventh tick.
constexpr int kCheckEvery = 10;
// After a rotation the next check comes 66 ticks later, beyond the matching minute, so one minute
// rotates at most once.
constexpr int kQuietAfterRotation = 65;

QString libraryValue(const char* key)
{
    return ProfileFile(OptionsFileName()).ReadString(LibrarySection(), QString::fromLatin1(key));
}

QString withExtensionOld(const QString& path)
{
    // The dot counts only after the last slash, so "dir.v2/backup" becomes "dir.v2/backup.old" and
    // "a/backup.dat" becomes "a/backup.old".
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return (dot > slash ? path.left(dot) : path) + QStringLiteral(".old");
}

} // namespace

void UpdateRecoverButton()
{
    const QString garbage = libraryValue("GarbageFile");
    const bool visible = !garbage.isEmpty() && QFileInfo(LibraryFilePath(garbage)).isFile();
    // Posted so that the button is changed on the main thread, whichever thread calls this.
    PostToMainThread([visible] { Operator().ShowRecoverButton(visible); });
}

void RotateBackupFile()
{
    const QString section = LibrarySection();
    const int validityDays =
        ProfileFile(OptionsFileName()).ReadInteger(section, QStringLiteral("ValidityDays"), 0);
    const platform::tDateTime lastDelete = ReadIniDate(section, QStringLiteral("LastDelete"));
    const QString backupName = libraryValue("BackupFile");
    if (validityDays == 0 || lastDelete == 0 || backupName.isEmpty())
        return;

    const QString backup = LibraryFilePath(backupName);
    // Flooring drops the time of day. With LastDelete at day 100 and 7 days of validity, rotation
    // is due from day 107 at any minute.
    const platform::tDateTime today = std::floor(platform::Clock::Now());
    if (today < lastDelete + validityDays || !QFileInfo(backup).isFile())
        return;
    const QString old = withExtensionOld(backup);
    // A backup file that already ends in ".old" would be deleted instead of kept.
    if (old == backup)
        return;
    {
        // The library appends to the backup file while it saves.
        tSaveLockGuard lock(SaveLock());
        QFile::remove(old);
        // A failed rename leaves LastDelete unchanged, so a later matching minute tries again.
        if (!QFile::rename(backup, old))
            return;
    }
    WriteIniDate(section, QStringLiteral("LastDelete"), today);
}

void tBackupCheck::Tick()
{
    if (fCountdown > 0) {
        --fCountdown;
        return;
    }
    fCountdown = kCheckEvery;
    const platform::tDateTime deleteTime = ReadIniTime(LibrarySection(), QStringLiteral("DeleteTime"));
    if (MinuteOfDay(platform::Clock::Now()) != MinuteOfDay(deleteTime))
        return;
    RotateBackupFile();
    fCountdown = kQuietAfterRotation;
}

void BackupCheckTick()
{
    static tBackupCheck check;
    check.Tick();
}
