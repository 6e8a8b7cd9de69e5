#pragma once

#include <QString>

namespace platform {

// The folder every file name of the installation is relative to: QUORVIN_HOME
// when set, else the folder of the running executable. Always ends with "/".
QString ProgramFolder();

// Tests and tools point the program at a temporary installation without
// touching the environment of the whole process.
void SetProgramFolderForTest(const QString& folder);
void ClearProgramFolderForTest();

// Name relative to the program folder; Windows separators become "/".
QString InProgramFolder(const QString& name);

} // namespace platform
