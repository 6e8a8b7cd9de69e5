#pragma once

#include "platform/program_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A fresh, empty program folder for one test; the catalogues of the build can
// be copied in when the test needs real texts.
class TempProgramFolder {
public:
    TempProgramFolder() { platform::SetProgramFolderForTest(fDir.path()); }
    // A folder under another one, such as a memory file system for runs
    // whose speed would otherwise be the disk's sync rate.
    explicit TempProgramFolder(const QString& under)
        : fDir(under + QStringLiteral("/quorvin-XXXXXX"))
    {
        platform::SetProgramFolderForTest(fDir.path());
    }
    ~TempProgramFolder() { platform::ClearProgramFolderForTest(); }
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    QString path() const { return fDir.path() + u'/'; }
    QString file(const QString& name) const { return path() + name; }

    void write(const QString& name, const QByteArray& content) const
    {
        QFile f(file(name));
        QDir().mkpath(QFileInfo(f).absolutePath());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
    }

    QByteArray read(const QString& name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Copies a delivered file (such as a catalogue) from the build's program folder.
    void installDelivered(const QString& name) const
    {
        QFile::copy(QStringLiteral(QUORVIN_PROGRAM_DIR) + u'/' + name, file(name));
    }

private:
    QTemporaryDir fDir;
};
