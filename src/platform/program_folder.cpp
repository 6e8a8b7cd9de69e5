/*
 * Works out the folder that every installation file name is resolved against. A test override, set
 * under a mutex, comes first. Next is the QUORVIN_HOME environment variable, and last the folder
 * of the running executable. Every result passes through withSlash, so InProgramFolder can append
 * a relative name directly once its backslashes are turned into slashes.
 */
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace platform {
namespace {

// The override is read and written only while this lock is held.
QMutex overrideLock;
QString overrideFolder;

// A trailing slash is added only when missing: "/opt/q" becomes "/opt/q/", and "/opt/q/" stays as
// it is.
QString withSlash(QString folder)
{
    folder = QDir::fromNativeSeparators(folder);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString executableFolder()
{
    // Once the application object exists, Qt's own answer is used.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists (or in libraries used without one).
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

} // namespace

QString ProgramFolder()
{
    {
        // The lock covers only the override check and is released before the environment is read.
        QMutexLocker lock(&overrideLock);
        if (!overrideFolder.isEmpty())
            return overrideFolder;
    }
    const QByteArray home = qgetenv("QUORVIN_HOME");
    if (!home.isEmpty())
        return withSlash(QString::fromLocal8Bit(home));
    return withSlash(executableFolder());
}

void SetProgramFolderForTest(const QString& folder)
{
    QMutexLocker lock(&overrideLock);
    overrideFolder = withSlash(folder);
}

void ClearProgramFolderForTest()
{
    QMutexLocker lock(&overrideLock);
    overrideFolder.clear();
}

QString InProgramFolder(const QString& name)
{
    // The name is copied so the caller's string stays unchanged: "sub\\a.ini" becomes "sub/a.ini".
    QString relative = name;
    relative.replace(u'\\', u'/');
    return ProgramFolder() + relative;
}

} // namespace platform
