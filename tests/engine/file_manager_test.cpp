/*
 * These tests cover the file queue that feeds terminals from the FILES folder. A file whose name
 * begins with an element number is queued for that element. Rescan takes at most one file per
 * element, NextRow returns its rows and then kFileQueueEof, Done deletes the file, Failed moves it
 * into the discard folder, and ClearQueuedFiles forgets the queue. The fixture installs a fresh
 * tFileMgr and restores the previous queue afterwards.
 */
#include "config/files.h"
#include "drivers/rv_remote.h"
#include "drivers/vanta_master.h"
#include "engine/file_manager.h"
#include "xml/xml_term.h"

#include "engine_fixture.h"

#include <QFile>

namespace {

// The terminal file queue over a line with terminals 11 and 12, and elements
// that send their own files: an XML device 40 with a terminal 41, a driver
// master 50, a dial-up driver terminal 61 on line 6.
class FileManagerTest : public EngineTest {
protected:
    FileManagerTest()
    {
        AddLine(1, 0, {1, 2});
        auto device = std::make_unique<tXmlTerm>(NetRoot(), 40, QStringLiteral("Xml"), QStringLiteral("XMLTERM"));
        device->AddChild(std::make_unique<tScriptTerminal>(device.get(), 41, 1, journal));
        NetRoot()->AddChild(std::move(device));
        NetRoot()->AddChild(
            std::make_unique<tVantaMaster>(NetRoot(), 50, QStringLiteral("Master"), QStringLiteral("VANTAMASTER")));
        tSerialLine* line = AddLine(6, 5, {});
        line->AddChild(std::make_unique<tRvRemote>(line, 61, QStringLiteral("Remote"), QStringLiteral("VANTAREMOTE")));
        // InstallFileQueue returns the queue it replaced, which is kept so the destructor can
        // restore it.
        previous = InstallFileQueue(std::make_unique<tFileMgr>());
        // Events logged while the tree was built are dropped, so the tests see only queue events.
        TakeEvents();
    }
    ~FileManagerTest() override { InstallFileQueue(std::move(previous)); }

    void queue(const QString& name, const QByteArray& content) { folder.write(QStringLiteral("FILES/") + name, content); }
    QStringList rows(int32_t element, int count)
    {
        QStringList got;
        for (int i = 0; i < count; ++i)
            got << FileQueueNextRow(element);
        return got;
    }

    std::unique_ptr<tFileQueue> previous;
};

TEST_F(FileManagerTest, FilesGoOneAtATimeInNameOrderAndEndWithEof)
{
    // 12.A sorts before 12.b and is taken first.
    queue("12.b", "second\r\n");
    queue("12.A", "first 1\r\nfirst 2\n");
    EXPECT_EQ(FileQueueNextRow(12), QString()) << "nothing before the scan";
    FileQueueRescan();
    EXPECT_EQ(TakeEvents(), QStringList{"12 " + MsgFormat("AddFile", {FilesFolder() + "12.A"})});
    // Rows ended by CRLF and by LF both come back without their ending. After the last row,
    // kFileQueueEof repeats until Done.
    EXPECT_EQ(rows(12, 4), QStringList({"first 1", "first 2", kFileQueueEof, kFileQueueEof}));
    FileQueueRescan();
    // While 12.A is queued, a second rescan does not add 12.b.
    EXPECT_TRUE(TakeEvents().isEmpty()) << "one file per element at a time";
    // Done deletes the file and logs RemFile, and the next rescan then takes 12.b.
    FileQueueDone(12);
    EXPECT_EQ(TakeEvents(), QStringList{"12 " + MsgFormat("RemFile", {FilesFolder() + "12.A"})});
    EXPECT_FALSE(QFile::exists(FilesFolder() + "12.A"));
    EXPECT_EQ(FileQueueNextRow(12), QString());
    FileQueueRescan();
    EXPECT_EQ(rows(12, 2), QStringList({"second", kFileQueueEof}));
}

TEST_F(FileManagerTest, ElementsThatSendTheirOwnFilesAreLeftAlone)
{
    for (const char* name : {"0.txt", "11.txt", "40.txt", "41.txt", "50.txt", "61.txt", "6.txt", "111.txt"})
        queue(QString::fromLatin1(name), "row\r\n");
    FileQueueRescan();
    QStringList queued;
    for (int32_t element : {0, 1, 6, 11, 12, 40, 41, 50, 61, 111})
        if (!FileQueueNextRow(element).isEmpty())
            queued << QString::number(element);
    EXPECT_EQ(queued, QStringList({"0", "6", "11"})) << "the root and the lines too; 111.txt is nobody's";
}

TEST_F(FileManagerTest, AGivenUpFileGoesWholeToScartiReplacingTheOldOne)
{
    // An older discard of the same name is replaced.
    folder.write("SCARTI/11.dat", "old");
    queue("11.dat", "row 1\r\nrow 2\r\nrow 3\r\n");
    FileQueueRescan();
    // Two of the three rows are read, yet the whole file goes to the discard folder.
    rows(11, 2);
    FileQueueFailed(11);
    EXPECT_EQ(folder.read("SCARTI/11.dat"), "row 1\r\nrow 2\r\nrow 3\r\n");
    EXPECT_FALSE(QFile::exists(FilesFolder() + "11.dat"));
    EXPECT_EQ(FileQueueNextRow(11), QString());
    // Calling Failed for element 12, which has nothing queued, still leaves the discard folder in
    // place.
    FileQueueFailed(12);
    EXPECT_TRUE(QDir(DiscardFolder()).exists());
}

TEST_F(FileManagerTest, ClearingForgetsTheQueueAndKeepsTheFiles)
{
    queue("11.dat", "row 1\r\nrow 2\r\n");
    FileQueueRescan();
    rows(11, 1);
    // Clearing forgets how far the reading went and keeps the file, so the next rescan starts
    // again from the first row.
    ClearQueuedFiles();
    EXPECT_EQ(FileQueueNextRow(11), QString());
    EXPECT_TRUE(QFile::exists(FilesFolder() + "11.dat"));
    FileQueueRescan();
    EXPECT_EQ(FileQueueNextRow(11), "row 1") << "from the beginning again";
}

} // namespace
