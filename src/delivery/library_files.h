#pragma once

#include <QString>

// The options-file section the interface library keeps its own settings in:
// "DllName" up to its first ".".
QString LibrarySection();

// A file name read from the interface library's section: relative names are
// in the program folder.
QString LibraryFilePath(const QString& name);
