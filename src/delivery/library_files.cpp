/*
 * Derives where the interface library's own settings and files live from "DllName" and the program
 * folder.
 */
#include "delivery/library_files.h"

#include "config/options.h"
#include "platform/program_folder.h"

QString LibrarySection()
{
    const QString& name = Options().DllName;
    const qsizetype dot = name.indexOf(u'.');
    // For example "lib.x.dll" gives "lib"; a name with no dot is used whole.
    return dot < 0 ? name : name.left(dot);
}

QString LibraryFilePath(const QString& name)
{
    QString path = name;
    // Backslashes become slashes before the test, so "\data\b.txt" counts as absolute.
    path.replace(u'\\', u'/');
    return path.startsWith(u'/') ? path : platform::InProgramFolder(path);
}
