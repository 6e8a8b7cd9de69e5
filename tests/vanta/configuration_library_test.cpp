// The configuration library where no window can be shown: the monitor
// running headless, with a core application only.
#include "configuration_fixture.h"

TEST_F(ConfigurationLibrary, SettingsAndTheirFilesWithoutWindows)
{
    const QByteArray xml = Installation();
    // The settings for 61 are stored even though the call reports that nothing was confirmed.
    EXPECT_EQ(cl().showConfiguration("1", "61", "2", "2", "60", ""), 0) << "no window, so nothing confirmed";
    const QByteArray stored = folder.Read("RvCfg/61.ini");
    EXPECT_TRUE(stored.contains("Address=2\r\n") && stored.contains("Parent=60\r\n") && stored.contains("FileDue=1\r\n"))
        << stored.toStdString();
    cl().showSetup(xml.constData());

    // With "0" only due files are written; none of the four has been written yet in this fresh
    // folder, so all four are.
    cl().createReaFiles(xml.constData(), "0");
    for (const char* number : {"60", "61", "40", "41"})
        EXPECT_TRUE(folder.Read(QStringLiteral("FILES/%1.ltcom.rea").arg(number)).startsWith("[Terminal]\r\n"))
            << number << ": never written, so due";
    EXPECT_EQ(folder.Read("FILES/41.ltcom.rea"), "[Terminal]\r\nNumber=41\r\nAddress=3\r\nModel=1\r\nBadgeDigits=6\r\n"
                                                 "Causes=1\r\nRelaySeconds=3\r\nWelcome=\r\n");

    // Removing the file does not make it due again, because whether a file is due is kept apart
    // from whether it exists, so the next "0" pass skips 60.
    QFile::remove(folder.Path("FILES/60.ltcom.rea"));
    cl().createReaFiles(xml.constData(), "0");
    EXPECT_EQ(folder.Read("FILES/60.ltcom.rea"), "<missing>") << "written already and unchanged since";
    cl().createReaFiles(xml.constData(), "1");
    EXPECT_NE(folder.Read("FILES/60.ltcom.rea"), "<missing>") << "all of them";

    cl().deleteTerm("61");
    EXPECT_EQ(folder.Read("RvCfg/61.ini"), "<missing>");
    EXPECT_EQ(folder.Read("FILES/61.ltcom.rea"), "<missing>") << "an unsent file of a deleted terminal goes too";
    // This number holds a path step; the file counts at the end check that neither this call nor
    // the delete below left or removed anything outside the subfolders.
    EXPECT_EQ(cl().showConfiguration("1", "../61", "2", "1", "0", ""), 0);
    cl().deleteTerm("../Quorvin");
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "only the catalogue is there";
    // Four files were written and the one for 61 was deleted, which leaves those of 60, 40 and 41.
    EXPECT_EQ(QDir(folder.Path("FILES")).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no file left half written";
}
