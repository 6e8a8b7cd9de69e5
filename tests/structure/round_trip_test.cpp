/*
 * Reads the sample structure files in the corpus folder and checks that each writes back byte for
 * byte, through both Written and SaveStructure into the fixture's folder. It also checks that
 * accented texts survive in Windows-1252 and UTF-8 files, and that each key lands in the right
 * field of its element class. Texts set outside the dialogs must still read back after writing,
 * and a failed save must leave files alone and tell the operator. Load reports the code and place
 * for any corpus file that fails; At walks child indices and casts.
 */
#include "structure_fixture.h"

#include "drivers/vanta_master.h"
#include "drivers/vanta_slave.h"
#include "engine/line.h"
#include "engine/lk8800.h"
#include "engine/serial_line.h"
#include "engine/terminal.h"
#include "remote/modem.h"
#include "remote/telephon.h"
#include "remote/tserver.h"
#include "xml/xml_term.h"
#include "xml/xterm.h"

namespace {

class RoundTripTest : public StructureFixture {
protected:
    std::unique_ptr<tNet> Load(const QString& name)
    {
        tStructureRead read = ReadStructureFile(CorpusFolder() + name);
        // EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT. Callers
        // check the result with ASSERT_TRUE.
        EXPECT_TRUE(read.Ok()) << name.toStdString() << ": error " << read.error.code << " at line "
                               << read.error.place.line << ", column " << read.error.place.column;
        return std::move(read.root);
    }

    template <class T>
    static T* At(tElement* parent, std::initializer_list<int> path)
    {
        // The path lists child indices from parent, so {0, 1} is the second child of the first
        // child.
        tElement* e = parent;
        for (int index : path)
            e = e->fChildren.At(index);
        auto* typed = dynamic_cast<T*>(e);
        // A wrong type records a failure and returns nullptr.
        EXPECT_NE(typed, nullptr);
        return typed;
    }
};

TEST_F(RoundTripTest, EveryCorpusFileWritesBackByteForByte)
{
    const QStringList names = QDir(CorpusFolder()).entryList({"*.Net"}, QDir::Files);
    // Stops an empty or misplaced corpus folder from passing the loop vacuously.
    ASSERT_GE(names.size(), 7);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        std::unique_ptr<tNet> root = Load(name);
        ASSERT_TRUE(root);
        EXPECT_EQ(Written(*root), CorpusFile(name));

        // Every file is saved over the same file in the fixture folder.
        ASSERT_TRUE(root->SaveStructure());
        EXPECT_EQ(folder.read("Quorvin.Net"), CorpusFile(name));
    }
}

// An installation copied from Windows holds its texts in the Windows code page:
// they read as written there and the file is written back byte for byte; a
// new file is UTF-8.
TEST_F(RoundTripTest, AWindowsCodePageFileKeepsItsAccentsAndItsBytes)
{
    std::unique_ptr<tNet> sample = Load(QStringLiteral("serial.Net"));
    ASSERT_TRUE(sample);
    sample->fChildren.At(0)->fDescr = QStringLiteral("Reparto è – 5 €");
    const QString canonical = Written(*sample);
    // All three of è, – and € exist in Windows-1252. For each encoding the text reads back the
    // same, and the save reproduces the exact input bytes.
    for (const auto encoding : {tTextEncoding::Windows1252, tTextEncoding::Utf8}) {
        const QByteArray bytes = EncodeText(canonical, encoding);
        folder.write("Quorvin.Net", bytes);
        tStructureRead read = ReadStructureFile(folder.file("Quorvin.Net"));
        ASSERT_TRUE(read.Ok());
        EXPECT_EQ(read.root->fChildren.At(0)->fDescr, QStringLiteral("Reparto è – 5 €"));
        ASSERT_TRUE(read.root->SaveStructure());
        EXPECT_EQ(folder.read("Quorvin.Net"), bytes);
    }
}

TEST_F(RoundTripTest, FieldsLandInTheirKinds)
{
    std::unique_ptr<tNet> serial = Load("serial.Net");
    ASSERT_TRUE(serial);
    auto* com = At<tSerialLine>(serial.get(), {1});
    ASSERT_TRUE(com);
    EXPECT_FALSE(com->fEnabled);
    EXPECT_EQ((std::vector<int32_t>{com->fLineNo, com->fSpeed, com->fDataBits, com->fStopBits, com->fPauseTime,
                                    com->fDataTime, com->fEotTime, com->fInterval}),
              (std::vector<int32_t>{31, 9600, 8, 2, 5, 50, 20, 2147483647}));
    EXPECT_EQ(com->fParity, QChar(u'N'));
    auto* rm = At<tTerminal>(serial.get(), {0, 1});
    ASSERT_TRUE(rm);
    EXPECT_EQ(rm->fDescr, "L'ufficio del capo");
    EXPECT_EQ((std::vector<int32_t>{rm->fAddress, rm->fType, rm->fIdMode, rm->fIdLength}),
              (std::vector<int32_t>{31, 5, 22, 32}));
    EXPECT_TRUE(rm->fProgrammable && rm->fCompressed);
    EXPECT_EQ(rm->fIdValue, "ABC'D");
    EXPECT_FALSE(At<tTerminal>(serial.get(), {0, 0, 1})->fEnabled);

    std::unique_ptr<tNet> modem = Load("modem.Net");
    ASSERT_TRUE(modem);
    auto* line = At<tModem>(modem.get(), {0});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->fInitString, "AT&F E0 V1");
    EXPECT_EQ((std::vector<int32_t>{line->fRetries, line->fConnectTimeout, line->fRetryInterval, line->fEotTime}),
              (std::vector<int32_t>{3, 60, 120, 1000}));
    EXPECT_FALSE(At<tModem>(modem.get(), {1})->fTone);
    auto* bari = At<tTelephon>(modem.get(), {0, 1});
    ASSERT_TRUE(bari);
    EXPECT_EQ(bari->fNumber, "W0801234567");
    EXPECT_FALSE(bari->fIntervalMode);
    // fHours is 0-based, so index 5 holds H06.
    EXPECT_EQ(bari->fHours[5], -1);
    EXPECT_EQ(bari->fHours[6], 0);
    EXPECT_EQ(bari->fHours[7], 1439);
    EXPECT_EQ(bari->fHours[21], 600);

    std::unique_ptr<tNet> network = Load("network.Net");
    ASSERT_TRUE(network);
    EXPECT_EQ(At<tLk8800>(network.get(), {0})->fPortNo, 3);
    EXPECT_EQ(At<tLine>(network.get(), {0, 1})->fLineNo, 5);
    auto* numeric = At<tTServer>(network.get(), {1});
    auto* named = At<tTServer>(network.get(), {2});
    ASSERT_TRUE(numeric && named);
    EXPECT_EQ(named->fAddress, "ts-magazzino.local");
    EXPECT_EQ(named->fPort, "4001");
    EXPECT_EQ((std::vector<int32_t>{named->fPauseTime, named->fDataTime, named->fEotTime, named->fInterval,
                                    named->fRetryDelay}),
              (std::vector<int32_t>{10, 500, 500, 100, 1000}));
    EXPECT_TRUE(numeric->fNumericAddress);
    EXPECT_FALSE(named->fNumericAddress);

    std::unique_ptr<tNet> xml = Load("xml.Net");
    ASSERT_TRUE(xml);
    auto* multi = At<tXmlTerm>(xml.get(), {1});
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->XmlKind(), 1);
    // With XmlKind 1, the picture is kXmlTerm + 1.
    EXPECT_EQ(multi->fPicture, picture::kXmlTerm + 1);
    EXPECT_EQ((std::vector<int32_t>{multi->fTestInterval, multi->fXmlModel, multi->fHeads, multi->fLevel}),
              (std::vector<int32_t>{2, 1, 4, 65535}));
    EXPECT_TRUE(multi->fIsdn);
    EXPECT_EQ(multi->fName, "MULTI1");
    EXPECT_EQ(multi->fXmlString, "nota");
    EXPECT_EQ(At<tXTerm>(xml.get(), {1, 1})->fModel, 5);
    auto* single = At<tXmlTerm>(xml.get(), {0});
    EXPECT_EQ(single->fIpAddress, "10.0.0.5");
    EXPECT_EQ(single->fCfgType, "base.xml");
    EXPECT_TRUE(single->fSent);

    std::unique_ptr<tNet> vanta = Load("vanta.Net");
    ASSERT_TRUE(vanta);
    auto* master = At<tVantaMaster>(vanta.get(), {0});
    ASSERT_TRUE(master);
    EXPECT_EQ(master->fIp, "192.168.0.50");
    EXPECT_EQ(master->fPassword, "p'w");
    EXPECT_EQ((std::vector<int32_t>{master->fPort, master->fModel, master->fTestInterval}),
              (std::vector<int32_t>{9999, 2, 2}));
    EXPECT_TRUE(master->fUseTvrv && master->fInError);
    auto* slave = At<tVantaSlave>(vanta.get(), {0, 1});
    EXPECT_EQ(slave->fTermAddress, 32);
    EXPECT_TRUE(slave->fInError);
}

TEST_F(RoundTripTest, TextsFromOutsideTheDialogsStillReadBack)
{
    // The description holds quotes, CRLF, a control character and 300 extra x's.
    tNet root(nullptr, 0, QStringLiteral("it's \"quoted\"\r\nand broken\x1a") + QString(300, u'x'));
    const tStructureRead read = ReadStructureLines(QString::fromUtf8(Written(root)).split(QStringLiteral("\r\n")));
    ASSERT_TRUE(read.Ok()) << read.error.code;
    // Each of CR, LF and \x1a reads back as a space, and the text is cut to 255 characters.
    EXPECT_EQ(read.root->fDescr, (QStringLiteral("it's \"quoted\"  and broken ") + QString(300, u'x')).left(255));
}

TEST_F(RoundTripTest, FailedSaveLeavesTheFileAndTellsTheOperator)
{
    // A plain file used as a folder, so a save path under it cannot be written.
    const QString blocked = folder.file("plain-file");
    folder.write("plain-file", "x");
    tNet root(nullptr, 0, QString());
    EXPECT_FALSE(root.SaveStructureTo(blocked + "/Quorvin.Net"));
    ASSERT_EQ(op->messages.size(), 1);
    // The message names the full target path.
    EXPECT_TRUE(op->messages[0].contains(blocked + "/Quorvin.Net"));
    EXPECT_FALSE(op->messages[0].startsWith("**"));
    EXPECT_EQ(folder.read("plain-file"), "x");
}

TEST_F(RoundTripTest, SaveReplacesAnOlderLongerFileWhole)
{
    // 100000 braces. After the save the file is exactly the empty text, so the longer old content
    // is gone entirely.
    folder.write("Quorvin.Net", QByteArray(100000, '{'));
    tNet root(nullptr, 0, QString());
    ASSERT_TRUE(root.SaveStructure());
    EXPECT_EQ(folder.read("Quorvin.Net"), "0 PC\r\n  DESCR ''\r\n  ENABLED TRUE\r\nEND\r\n");
    EXPECT_TRUE(op->messages.isEmpty());
}

} // namespace
