#pragma once

#include <QString>

// The fixed files and folders of an installation, all in the program folder.
// Folder names end with "/".

// The program folder, ending with "/".
QString ProgramFolder();

QString OptionsFileName();         // Quorvin.Ini
QString StructureFileName();       // Quorvin.Net
QString CatalogueFileName();       // Quorvin.Msg
QString CircularLogFileName();     // Quorvin.Log
QString BackupLogFileName();       // BackupLog.Log, log of the recovery
QString RecoveryWorkFileName();    // Quor00x.tmp, work file of the recovery
QString XmlCfgFolder();            // configurations of XML terminals
QString ProgramsFolder();          // files that SENDFILE sends
QString FilesFolder();             // files queued for XML and driver-library terminals
QString DiscardFolder();           // SCARTI: queued files that could not be sent
QString VantaFileName();           // file received from a driver terminal
QString InstallationXmlFileName(); // installation written for the configuration library
QString MarloFileName();           // tserver/marlo.exe
QString SendPgmFileName();         // SendPgm.exe
QString ManualFileName();          // Doc/ManualeQuorvin.pdf
