/*
 * Builds each fixed path by joining a constant name to the program folder through
 * platform::InProgramFolder; none of these functions checks that the file exists.
 */
#include "config/files.h"

#include "platform/program_folder.h"

QString ProgramFolder()
{
    return platform::ProgramFolder();
}

QString OptionsFileName()
{
    // Names are passed with their exact letter case, which counts wherever the file system is
    // case-sensitive.
    return platform::InProgramFolder(QStringLiteral("Quorvin.Ini"));
}

QString StructureFileName()
{
    return platform::InProgramFolder(QStringLiteral("Quorvin.Net"));
}

QString CatalogueFileName()
{
    return platform::InProgramFolder(QStringLiteral("Quorvin.Msg"));
}

QString CircularLogFileName()
{
    return platform::InProgramFolder(QStringLiteral("Quorvin.Log"));
}

QString BackupLogFileName()
{
    return platform::InProgramFolder(QStringLiteral("BackupLog.Log"));
}

QString RecoveryWorkFileName()
{
    return platform::InProgramFolder(QStringLiteral("Quor00x.tmp"));
}

QString XmlCfgFolder()
{
    // Folder names keep their trailing slash, so callers can append a file name directly.
    return platform::InProgramFolder(QStringLiteral("XmlCfg/"));
}

QString ProgramsFolder()
{
    return platform::InProgramFolder(QStringLiteral("programs/"));
}

QString FilesFolder()
{
    return platform::InProgramFolder(QStringLiteral("FILES/"));
}

QString DiscardFolder()
{
    return platform::InProgramFolder(QStringLiteral("SCARTI/"));
}

QString VantaFileName()
{
    return platform::InProgramFolder(QStringLiteral("VantaFile.Txt"));
}

QString InstallationXmlFileName()
{
    return platform::InProgramFolder(QStringLiteral("impianto.xml"));
}

QString MarloFileName()
{
    // This path lies in a subfolder; MarloAvailable checks that it exists before LaunchMarlo
    // starts it.
    return platform::InProgramFolder(QStringLiteral("tserver/marlo.exe"));
}

QString SendPgmFileName()
{
    return platform::InProgramFolder(QStringLiteral("SendPgm.exe"));
}

QString ManualFileName()
{
    return platform::InProgramFolder(QStringLiteral("Doc/ManualeQuorvin.pdf"));
}
