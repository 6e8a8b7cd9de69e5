#pragma once

#include "delivery_fixture.h"

#include "config/files.h"
#include "delivery/recovery.h"
#include "platform/clock.h"
#include "support/clocking_record.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

// Runs inside the scripted library's entries, with the entry's name.
inline std::function<void(const char*)>& OnLibraryEntry()
{
    static std::function<void(const char*)> fn;
    return fn;
}

// A clocking of terminal 1.
inline QByteArray Clocking(int badge, platform::tDateTime day, int hour = 8, int minute = 0, int cause = 0)
{
    return ClockingRecord(1, badge, day, hour, minute, cause);
}

// A program folder with the scripted library, whose section names the
// discard file "Discard.txt" and the backup file "Backup.txt", a catalogue
// whose texts show their key and arguments, and the clock frozen on 15 June
// 2026 at noon.
class RecoveryTest : public DeliveryTest {
protected:
    static constexpr platform::tDateTime kToday = 46188; // 15/06/2026

    RecoveryTest()
    {
        QByteArray catalogue = folder.read("Quorvin.Msg");
        for (const char* entry :
             {"NoSepar=NoSepar %d", "IdNotOk=IdNotOk %d", "PosNotOk=PosNotOk %d %d", "LenNotOk=LenNotOk %d %d %d",
              "NumNotOk=NumNotOk %d %d", "DateNotOk=DateNotOk %d", "TimeNotOk=TimeNotOk %d",
              "BadgeNotOk=BadgeNotOk %d", "RecErrSave=RecErrSave", "RecoverDiscarded=RecoverDiscarded",
              "FileNotFound=FileNotFound %s", "ErrTemp=ErrTemp", "Rifiut=Rifiut %d", "ProcOk=ProcOk %d",
              "IniRecover=IniRecover", "RecovNotFound=RecovNotFound", "RecoverErr=RecoverErr",
              "EndRecover=EndRecover", "RecovFileErr=RecovFileErr %s %s", "RecovNotRestored=RecovNotRestored %s %s",
              "RecovRestored=RecovRestored %s", "RecovWorkSource=RecovWorkSource"})
            catalogue += QByteArray(entry) + "\r\n";
        folder.write("Quorvin.Msg", catalogue);
        platform::Clock::Freeze(kToday + 0.5);
    }
    ~RecoveryTest() override
    {
        OnLibraryEntry() = nullptr;
        platform::Clock::UseSystemTime();
    }

    // Loads the scripted library and names its files in its section.
    void loadWithFiles()
    {
        loadScripted();
        folder.write("Quorvin.Ini", "[Scripted]\r\nGarbageFile=Discard.txt\r\nBackupFile=Backup.txt\r\n");
        testEntry<void (*)(void (*)(const char*))>("TestWatch")([](const char* entry) {
            if (OnLibraryEntry())
                OnLibraryEntry()(entry);
        });
    }

    // Calls fn at the nth reload, as it enters the library.
    static void atReload(int n, std::function<void()> fn)
    {
        OnLibraryEntry() = [n, fn = std::move(fn), count = 0](const char* entry) mutable {
            if (qstrcmp(entry, "Reload") == 0 && ++count == n)
                fn();
        };
    }

    QString discard() const { return folder.file("Discard.txt"); }

    static void runToEnd(tRecoveryRun& run)
    {
        run.Start();
        while (!run.Ended())
            QCoreApplication::processEvents();
    }

    // The recovery log without its time stamps.
    QStringList backupLog() const
    {
        static const QRegularExpression stamp(QStringLiteral(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d )"));
        QStringList lines;
        for (const QByteArray& line : folder.read("BackupLog.Log").split('\n')) {
            if (line.isEmpty())
                continue;
            QString text = QString::fromUtf8(line).remove(u'\r');
            EXPECT_TRUE(stamp.match(text).hasMatch()) << text.toStdString();
            lines << text.remove(stamp);
        }
        return lines;
    }

    bool workFileLeft() const { return QFileInfo::exists(RecoveryWorkFileName()); }
};
