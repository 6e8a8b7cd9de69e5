// An installation built from nothing through the structure editor's windows,
// saved, and run by the real program against the simulators.
#include "e2e/e2e_support.h"
#include "e2e/xml_e2e_support.h"
#include "editor/editor_fixture.h"
#include "protocol/sim_process.h"

#include "editor/device_form.h"
#include "editor/edit_form.h"
#include "editor/term_form.h"
#include "kinds/kind_table.h"
#include "remote/telephon_form.h"
#include "xml/xml_term.h"


#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Paths of the simulators in the program directory.
const QString kTermSim = QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim");
const QString kModemSim = QStringLiteral(QUORVIN_PROGRAM_DIR "/modem-sim");

using Page = TDeviceForm::Page;

// findText gives -1 for an entry not in the list, and setCurrentIndex(-1) leaves nothing selected
// rather than failing, so a wrong entry only shows up in later checks.
void Choose(QComboBox* list, const QString& entry)
{
    list->setCurrentIndex(list->findText(entry));
}

// Inserts under the current item with the dialog of type Form, filled in by fill.
template <typename Form>
void Insert(TEditForm& editor, int index, std::function<void(Form*)> fill)
{
    editor.SetCurrentIndex(index);
    OnModal<Form>([fill](Form* form) {
        fill(form);
        form->btOk->click();
        EXPECT_EQ(form->result(), QDialog::Accepted) << form->objectName().toStdString();
        if (form->isVisible())
            form->reject();
    });
    editor.btInserisce->click();
}

// An RM5100 at the address, sending its clockings plain.
std::function<void(TTermForm*)> Rm5100(int address)
{
    return [address](TTermForm* form) {
        form->TabSet1->setCurrentIndex(static_cast<int>(ModelKeywords().indexOf(QStringLiteral("RM5100"))));
        Choose(form->cbAddress, QString::number(address));
        form->cbCompressed->setChecked(false);
    };
}

// The editor in a fresh program folder; the program then runs in the same folder.
class StructureEditorRun : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        folder.installDelivered("Quor000.so");
    }
};

TEST_F(StructureEditorRun, AnInstallationBuiltInTheWindowsIsSavedReadBackAndPolled)
{
    // Each simulator starts its badges at its own number (1, 100, 200, 300), keeping the badges of
    // different lines apart.
    SimProcess serial(kTermSim, {"--terminal", "1:5", "--first-badge", "1"}, folder.file("serial.json"));
    ASSERT_FALSE(serial.Device().isEmpty()) << serial.Errors().toStdString();
    SimProcess server(kTermSim, {"--tcp", "0", "--terminal", "1:5", "--terminal", "2:5", "--first-badge", "100"},
                      folder.file("server.json"));
    ASSERT_FALSE(server.Device().isEmpty()) << server.Errors().toStdString();
    // The TCP simulator's device has the form address:port, and the part after the colon is typed
    // into the editor.
    const QString serverPort = server.Device().section(u':', 1);
    const QString siteReport = folder.file("site.json");
    // The last argument is a single string of options for the simulator behind the dialled site,
    // its own report path included.
    SimProcess modem(kModemSim,
                     {"--dial-ms", "100", "--number", "5551234=connect:9600", "--site", "5551234",
                      "--terminal 1:5 --first-badge 200 --report " + siteReport},
                     folder.file("modem.json"));
    ASSERT_FALSE(modem.Device().isEmpty()) << modem.Errors().toStdString();
    const uint16_t xmlService = FreePort();
    const uint16_t httpPort = FreePort();
    const uint16_t udpPort = FreeUdpPort();
    XmlSimProcess xml({"--server", QStringLiteral("127.0.0.1:%1").arg(xmlService), "--sys", "S1", "--retry-ms", "200",
                       "--first-badge", "300", "--http-port", QString::number(httpPort), "--udp-port",
                       QString::number(udpPort), "--terminal", "name=Gate,count=4,heads=0/1,by=data,address=127.0.0.2"},
                      folder.file("xml.json"));
    ASSERT_TRUE(xml.Ready()) << xml.Errors().toStdString();

    // Elements 1 serial line, 2 its terminal, 3 terminal server, 4 and 5
    // its terminals, 6 a modem line, 7 its telephone entry, 8 the entry's
    // terminal, 9 an XML terminal with heads 10 and 11.
    OnModal<TEditForm>([serverPort](TEditForm* editor) {
        // Index 1 is the root, so each device inserted there becomes a new top-level element. The
        // indices used run one above the element numbers listed above: the serial line, element 1,
        // is at index 2, and the server, element 3, is at index 4.
        Insert<TDeviceForm>(*editor, 1, [](TDeviceForm* f) {
            f->eDescr->setText(QStringLiteral("Bus"));
            Choose(f->com.cbSpeed, QStringLiteral("9600"));
            f->com.cbParity->setCurrentIndex(0);
            Choose(f->com.cbBits, QStringLiteral("8"));
            f->com.ePauseTime->setText(QStringLiteral("5"));
            f->com.eDataTime->setText(QStringLiteral("300"));
            f->com.eEotTime->setText(QStringLiteral("150"));
            f->com.eInterval->setText(QStringLiteral("100"));
        });
        Insert<TTermForm>(*editor, 2, Rm5100(1));
        Insert<TDeviceForm>(*editor, 1, [serverPort](TDeviceForm* f) {
            f->TabSet1->setCurrentIndex(Page::pgTServer);
            f->eDescr->setText(QStringLiteral("Warehouse"));
            f->eTsAddress->setText(QStringLiteral("127.0.0.1"));
            f->eTsPort->setText(serverPort);
            f->eTsPauseTime->setText(QStringLiteral("10"));
            f->eTsDataTime->setText(QStringLiteral("500"));
            f->eTsEotTime->setText(QStringLiteral("500"));
            f->eTsInterval->setText(QStringLiteral("100"));
            f->eTsRetryDelay->setText(QStringLiteral("1000"));
        });
        Insert<TTermForm>(*editor, 4, Rm5100(1));
        // A second terminal under the same server, at address 2.
        Insert<TTermForm>(*editor, 4, Rm5100(2));
        Insert<TDeviceForm>(*editor, 1, [](TDeviceForm* f) {
            f->TabSet1->setCurrentIndex(Page::pgModem);
            f->eDescr->setText(QStringLiteral("Branch"));
        });
        // The telephone entry is inserted under the modem line, at index 7, by hand rather than
        // through Insert, since its dialog's button is OKBtn.
        editor->SetCurrentIndex(7);
        // Called every minute of every day, so that the run need not wait
        // for a planned hour.
        OnModal<TTelephonForm>([](TTelephonForm* f) {
            f->eNumber->setText(QStringLiteral("5551234"));
            f->rbInterval->setChecked(true);
            // Both the workday and the weekend interval run from 00:00 to 23:59 with a step of
            // 00:01.
            for (int first : {tTelephon::kWorkIntervalFirst, tTelephon::kWeekendIntervalFirst}) {
                f->eHours[first]->setText(QStringLiteral("00:00"));
                f->eHours[first + 1]->setText(QStringLiteral("23:59"));
                f->eHours[first + 2]->setText(QStringLiteral("00:01"));
            }
            f->OKBtn->click();
            EXPECT_EQ(f->result(), QDialog::Accepted);
        });
        editor->btInserisce->click();
        Insert<TTermForm>(*editor, 8, Rm5100(1));
        Insert<TDeviceForm>(*editor, 1, [](TDeviceForm* f) {
            f->TabSet1->setCurrentIndex(Page::pgXmlTerm);
            f->eXmlIpAddress->setText(QStringLiteral("127.0.0.2"));
            f->eXmlName->setText(QStringLiteral("Gate"));
            // A multi-head XML terminal gets two head elements, 10 and 11, matching "heads=0/1" in
            // the simulator.
            f->cbXmlKind->setCurrentIndex(xml_kind::kMulti);
            Choose(f->cbXmlModel, QStringLiteral("BIRNEL/A"));
        });
        editor->btTermina->click();
    });
    // The tree read back must end at element 11; the editor's messages are printed if it does not.
    ASSERT_TRUE(OpenStructureEditor());
    ASSERT_EQ(NetRoot()->GetMaxId(), 11) << op->messages.join(u'\n').toStdString();
    EXPECT_EQ(NetRoot()->FindById(7)->fKind, "TELEPHON");
    EXPECT_EQ(NetRoot()->FindById(8)->fParent, NetRoot()->FindById(7));
    ASSERT_EQ(NetRoot()->FindById(9)->fChildren.Count(), 2);
    // The bytes the editor saved, the reference for the round trip and for the end of the run.
    const QByteArray saved = folder.read("Quorvin.Net");

    tStructureRead read = ReadStructureFile(folder.file("Quorvin.Net"));
    ASSERT_TRUE(read.Ok()) << StructureErrorReport(read.error).toStdString();
    ASSERT_TRUE(read.root->SaveStructureTo(folder.file("again.net")));
    // Reading the file and saving it again must give identical bytes.
    EXPECT_EQ(folder.read("again.net"), saved) << "the tree reads back as it was written";

    // Com1 is the serial simulator and Com2 the modem. The terminal server needs no port entry,
    // its address and port having been typed into the editor. SystemId S1 and the test ports match
    // the XML simulator's arguments.
    folder.write("Quorvin.Ini", "[Ports]\r\nCom1=" + serial.Device().toLocal8Bit() + "\r\nCom2="
                                    + modem.Device().toLocal8Bit() + "\r\n[Generals]\r\nResolution=20\r\n"
                                    + "[Xml]\r\nServizio=" + QByteArray::number(xmlService) + "\r\nSystemId=S1\r\n"
                                    + "TestHttpPort=" + QByteArray::number(httpPort) + "\r\nTestUdpPort="
                                    + QByteArray::number(udpPort) + "\r\n");
    QProcess program;
    ASSERT_TRUE(StartHeadless(program, folder, {"/A"}));
    // The report of the simulator behind the dialled site, the path passed to it inside the modem
    // simulator's options.
    tBusReport site(siteReport);
    // Drained once all three bus simulators report nothing remaining and the XML simulator lists
    // Gate as done.
    const auto drained = [&] {
        return serial.Report()["remaining"].toInt(-1) == 0 && server.Report()["remaining"].toInt(-1) == 0
            && site.Read()["remaining"].toInt(-1) == 0 && xml.Report().done.contains("Gate");
    };
    // The modem line calls at the latest at the next whole minute.
    RunUntil([&] { return drained() || program.state() != QProcess::Running; }, 240000);
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(drained());

    std::map<QString, int> perTerminal;
    for (const auto& [record, numbers] : FiledRecords(folder))
        for (const QString& number : numbers)
            ++perTerminal[number];
    // Five clockings each for terminals 2, 4, 5 and 8. The Gate's four clockings appear as two
    // under each head element, 10 and 11, and none under element 9.
    EXPECT_EQ(perTerminal, (std::map<QString, int>{{"2", 5}, {"4", 5}, {"5", 5}, {"8", 5}, {"10", 2}, {"11", 2}}));
    EXPECT_EQ(folder.read("Quorvin.Net"), saved) << "the program reads the file without changing a byte";
}

} // namespace
