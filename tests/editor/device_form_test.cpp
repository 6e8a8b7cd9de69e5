// The device dialog: its proposals, every check in its order with the focus
// on the field at fault, and what OK makes or changes.
#include "editor_fixture.h"

#include "config/profile_file.h"
#include "drivers/vanta_master.h"
#include "editor/device_form.h"
#include "engine/lk8800.h"
#include "engine/serial_line.h"
#include "kinds/kind_table.h"
#include "remote/modem.h"
#include "remote/tserver.h"
#include "xml/xml_term.h"

#include <QCheckBox>
#include <QStackedWidget>
#include <QTest>

#include <functional>

namespace {

using Page = TDeviceForm::Page;

// Fixture for the device dialog. A form takes the root element and either an element to edit or
// nullptr for a new device.
class DeviceFormTest : public EditorTest {
protected:
    // The message OK showed, empty when OK went through.
    QString ok(TDeviceForm& form)
    {
        // Counts messages before and after the click, as the configuration tests do, so an older
        // message is never taken for this click's.
        const qsizetype before = op->messages.size();
        form.btOk->click();
        return op->messages.size() > before ? op->messages.last() : QString();
    }
    // Selects a page through TabSet1, the control the user clicks, so whatever follows a page
    // change runs as it would for the user.
    static void page(TDeviceForm& form, Page page) { form.TabSet1->setCurrentIndex(page); }
};

// A shown port number is the stored one plus 1: lines stored on 0 and 3 show as 1 and 4, so "5" is
// proposed. The card on 1 gives 2, and the highest number 9 gives 10.
TEST_F(DeviceFormTest, ProposesTheNextNumberPortAndCardAfterTheHighestUsed)
{
    load(ComBlock(3, 0) + ComBlock(7, 3) + "9 LK8800\n DESCR 'Card'\n PORT 1\nEND\n");
    TDeviceForm form(root(), nullptr);
    EXPECT_EQ(form.eId->text(), "10");
    EXPECT_EQ(form.CurrentPage(), Page::pgCom);
    // The modem page proposes the same free port as the serial page.
    EXPECT_EQ(form.com.cbPort->currentText(), "5");
    EXPECT_EQ(form.modem.cbPort->currentText(), "5");
    EXPECT_EQ(form.cbCard->currentText(), "2");
    EXPECT_EQ(form.com.cbSpeed->currentText(), "2400");
    // Parity index 1 is odd; index 0 is none, as a later test shows.
    EXPECT_EQ(form.com.cbParity->currentIndex(), 1) << "odd";
    EXPECT_EQ(form.com.cbBits->currentText(), "7");
    EXPECT_EQ(form.com.cbStopBits->currentText(), "1");
    EXPECT_EQ(form.com.ePauseTime->text(), "500");
    EXPECT_EQ(form.modem.ePauseTime->text(), "100");
    EXPECT_EQ(form.modem.eEotTime->text(), "1000");
    EXPECT_EQ(form.eTsPort->text(), "6604");
    // The server pause and retry delay are taken from the options, not from fixed numbers.
    EXPECT_EQ(form.eTsPauseTime->text(), QString::number(Options().TcpPause));
    EXPECT_EQ(form.eTsRetryDelay->text(), QString::number(Options().TcpRetryTime));
    EXPECT_EQ(form.eVmPort->text(), "4660");
    EXPECT_EQ(form.eVmUserName->text(), "KT58");
    EXPECT_EQ(form.eVmPassword->echoMode(), QLineEdit::Password) << "a password is never shown";
    EXPECT_TRUE(form.cbVmTvrv->isChecked());
    // Tvrv is proposed checked and cannot be changed in the form.
    EXPECT_FALSE(form.cbVmTvrv->isEnabled());
}

TEST_F(DeviceFormTest, AnEmptyInstallationProposesPortOneAndCardZero)
{
    // With no elements, the proposals start at number 1, port "1" (stored 0) and card 0.
    TDeviceForm form(root(), nullptr);
    EXPECT_EQ(form.eId->text(), "1");
    EXPECT_EQ(form.com.cbPort->currentText(), "1");
    EXPECT_EQ(form.cbCard->currentText(), "0");
}

// One refused OK: a name for failure output, the page to show, the step that fills fields, the
// expected message, and the object name of the field that must get the focus.
struct CheckCase {
    const char* name;
    Page page;
    std::function<void(TDeviceForm&)> enter;
    QString message;
    const char* focus;
};

// The installation the checks run against: element 5 a serial line on
// port 2, 6 a card 0, 7 a terminal server at ts-a:4001, 8 an XML terminal
// at 10.0.0.5 named Door, 9 a Vanta master at 10.0.0.9:4660.
const QByteArray kInstallation = ComBlock(5, 1) + "6 LK8800\n DESCR 'Card'\n PORT 0\nEND\n"
    + TServerBlock(7, "ts-a")
    + "8 XMLTERM\n DESCR 'Xml'\n IPADDRESS '10.0.0.5'\n TYPE ''\n NAME 'Door'\n SENT FALSE\n TESTINTERVAL 0\n"
      " KIND 0\n XMLMODEL 0\n XMLSTRING ''\n ISDN FALSE\n LEVEL 1\nEND\n"
    + "9 VANTAMASTER\n DESCR 'Vm'\n IPADDRESS '10.0.0.9'\n PORT 4660\n TVRV TRUE\n USERNAME 'KT58'\n"
      " PASSWORD '1'\n TERMMODEL 0\n TERMSTRING ''\n TESTINTERVAL 0\nEND\n";

// Returns a step that writes text into one line edit of whichever form it is given; the member
// pointer lets the case list be built before any form exists.
std::function<void(TDeviceForm&)> Set(QLineEdit* TDeviceForm::*field, const char* text)
{
    return [field, text](TDeviceForm& form) { (form.*field)->setText(QString::fromUtf8(text)); };
}

// Copies the steps into a vector because the array behind an initializer_list ends with the call.
// The steps run in order, so a later step can overwrite an earlier one.
std::function<void(TDeviceForm&)> All(std::initializer_list<std::function<void(TDeviceForm&)>> steps)
{
    return [steps = std::vector(steps)](TDeviceForm& form) {
        for (const auto& step : steps)
            step(form);
    };
}

// Fills address and port together so that server cases get past those two checks and reach the one
// they test.
auto Tserver(const char* address, const char* port)
{
    return All({Set(&TDeviceForm::eTsAddress, address), Set(&TDeviceForm::eTsPort, port)});
}
// Fills address and name so that XML cases reach the check after them.
auto Xml(const char* address, const char* name)
{
    return All({Set(&TDeviceForm::eXmlIpAddress, address), Set(&TDeviceForm::eXmlName, name)});
}
// Sets the number and address together, as every Vanta case needs both before its own check.
auto Vanta(const char* id, const char* address)
{
    return All({Set(&TDeviceForm::eId, id), Set(&TDeviceForm::eVmIpAddress, address)});
}

TEST_F(DeviceFormTest, EveryCheckRefusesWithItsTextAndFocusAndChangesNothing)
{
    // Checks stop at the first fault, so cases that test a later field first fill the earlier ones
    // with valid values. The number's bound 2147483646 is one below the largest 32-bit int. "TS-A"
    // clashes with "ts-a", so server addresses are compared regardless of case.
    const std::vector<CheckCase> cases = {
        {"number in use", Page::pgCom, Set(&TDeviceForm::eId, "6"), Msg("IdUsed"), "eId"},
        {"number zero", Page::pgCom, Set(&TDeviceForm::eId, "0"), MsgFormat("OutOfLimits", {1, 2147483646}), "eId"},
        {"number no number", Page::pgCom, Set(&TDeviceForm::eId, "1x"), Msg("NotNumeric"), "eId"},
        {"apostrophe", Page::pgCom, Set(&TDeviceForm::eDescr, "Sala d'attesa"), Msg("NotAlpha"), "eDescr"},
        {"double quote", Page::pgLk8800, Set(&TDeviceForm::eDescr, "A \"B\""), Msg("NotAlpha"), "eDescr"},
        {"port in use", Page::pgCom, [](TDeviceForm& f) { choose(f, "cbComPort", "2"); }, Msg("PortUsed"),
         "cbComPort"},
        {"modem port in use", Page::pgModem, [](TDeviceForm& f) { choose(f, "cbModemPort", "2"); },
         Msg("PortUsed"), "cbModemPort"},
        {"pause 4", Page::pgCom, [](TDeviceForm& f) { f.com.ePauseTime->setText("4"); }, MsgFormat("MinValue", {5}),
         "eComPauseTime"},
        {"data 49", Page::pgModem, [](TDeviceForm& f) { f.modem.eDataTime->setText("49"); },
         MsgFormat("MinValue", {50}), "eModemDataTime"},
        {"eot 19", Page::pgCom, [](TDeviceForm& f) { f.com.eEotTime->setText("19"); }, MsgFormat("MinValue", {20}),
         "eComEotTime"},
        {"interval 99", Page::pgCom, [](TDeviceForm& f) { f.com.eInterval->setText("99"); },
         MsgFormat("MinValue", {100}), "eComInterval"},
        {"interval no number", Page::pgCom, [](TDeviceForm& f) { f.com.eInterval->setText("1e3"); },
         Msg("NotNumeric"), "eComInterval"},
        {"card in use", Page::pgLk8800, [](TDeviceForm& f) { choose(f, "cbCard", "0"); }, Msg("IndUsed"), "cbCard"},
        {"server address", Page::pgTServer, Tserver("", "1"), Msg("IpReq"), "eTsAddress"},
        {"server port", Page::pgTServer, Tserver("h", " "), Msg("PortReq"), "eTsPort"},
        {"server in use", Page::pgTServer, Tserver("TS-A", "4001"), Msg("IpUsed"), "eTsAddress"},
        {"server pause 9", Page::pgTServer,
         All({Tserver("h", "1"), Set(&TDeviceForm::eTsPauseTime, "9")}), MsgFormat("MinValue", {10}), "eTsPauseTime"},
        {"server data 499", Page::pgTServer,
         All({Tserver("h", "1"), Set(&TDeviceForm::eTsDataTime, "499")}), MsgFormat("MinValue", {500}),
         "eTsDataTime"},
        {"server eot 499", Page::pgTServer, All({Tserver("h", "1"), Set(&TDeviceForm::eTsEotTime, "499")}),
         MsgFormat("MinValue", {500}), "eTsEotTime"},
        {"server retry 999", Page::pgTServer,
         All({Tserver("h", "1"), Set(&TDeviceForm::eTsRetryDelay, "999")}), MsgFormat("MinValue", {1000}),
         "eTsRetryDelay"},
        {"xml address", Page::pgXmlTerm, Xml("", "Gate"), Msg("IpReq"), "eXmlIpAddress"},
        {"xml address in use", Page::pgXmlTerm, Xml("10.0.0.5", "Gate"), Msg("IpUsed"), "eXmlIpAddress"},
        {"xml name", Page::pgXmlTerm, Xml("10.0.0.6", ""), Msg("NameReq"), "eXmlName"},
        {"xml name not plain", Page::pgXmlTerm, Xml("10.0.0.6", "Gate-1"), Msg("NotAlpha"), "eXmlName"},
        {"xml name in use", Page::pgXmlTerm, Xml("10.0.0.6", "Door"), Msg("NameUsed"), "eXmlName"},
        {"xml level 0", Page::pgXmlTerm, All({Xml("10.0.0.6", "Gate"), Set(&TDeviceForm::eXmlLevel, "0")}),
         MsgFormat("OutOfLimits", {1, 65535}), "eXmlLevel"},
        {"xml level 65536", Page::pgXmlTerm, All({Xml("10.0.0.6", "Gate"), Set(&TDeviceForm::eXmlLevel, "65536")}),
         MsgFormat("OutOfLimits", {1, 65535}), "eXmlLevel"},
        {"vanta number 100", Page::pgVanta, Vanta("100", "10.0.0.1"), Msg("IdTooLong"), "eId"},
        {"vanta address of three parts", Page::pgVanta, Vanta("12", "10.0.0"), Msg("IpNotNumeric"), "eVmIpAddress"},
        {"vanta port 0", Page::pgVanta, All({Vanta("12", "10.0.0.1"), Set(&TDeviceForm::eVmPort, "0")}),
         MsgFormat("OutOfLimits", {1, 9999}), "eVmPort"},
        {"vanta port 10000", Page::pgVanta, All({Vanta("12", "10.0.0.1"), Set(&TDeviceForm::eVmPort, "10000")}),
         MsgFormat("OutOfLimits", {1, 9999}), "eVmPort"},
        {"vanta in use", Page::pgVanta, Vanta("12", "10.0.0.9"), Msg("IpUsed"), "eVmIpAddress"},
        {"vanta user", Page::pgVanta, All({Vanta("12", "10.0.0.1"), Set(&TDeviceForm::eVmUserName, " ")}),
         Msg("UserReq"), "eVmUserName"},
        {"vanta user not plain", Page::pgVanta,
         All({Vanta("12", "10.0.0.1"), Set(&TDeviceForm::eVmUserName, "kt.58")}), Msg("NotAlpha"), "eVmUserName"},
        {"vanta password", Page::pgVanta, All({Vanta("12", "10.0.0.1"), Set(&TDeviceForm::eVmPassword, "")}),
         Msg("PassReq"), "eVmPassword"},
        {"vanta string quote", Page::pgVanta,
         All({Vanta("12", "10.0.0.1"), Set(&TDeviceForm::eVmTermString, "it's")}), Msg("NoQuote"), "eVmTermString"},
    };
    // Without this the Vanta page is disabled, as a later test shows, and the Vanta cases could
    // not be reached.
    useVantaLink();
    load(kInstallation);
    // The child count is kept to prove that no refused OK added an element to the installation.
    const int children = root().fChildren.Count();
    for (const CheckCase& c : cases) {
        TDeviceForm form(root(), nullptr);
        page(form, c.page);
        c.enter(form);
        EXPECT_EQ(ok(form), c.message) << c.name;
        EXPECT_EQ(focused(form), QString::fromLatin1(c.focus)) << c.name;
        EXPECT_EQ(form.result(), QDialog::Rejected) << c.name << ": the dialog stays open";
        // A refused OK leaves nothing for the caller to take.
        EXPECT_EQ(form.TakeCreated(), nullptr) << c.name;
    }
    EXPECT_EQ(root().fChildren.Count(), children);
    // No check reached the driver library, not even in the Vanta cases.
    EXPECT_TRUE(vanta.calls.isEmpty());
}

TEST_F(DeviceFormTest, ThePortOfTheRadioClockIsReservedOnlyWhileTheSynchronizerIsInEffect)
{
    // The synchronizer settings are written to the file, not to Options(), with its port set to 3.
    ProfileFile(OptionsFileName()).WriteString(QStringLiteral("Synchronizer"), QStringLiteral("UseSynchro"), "1");
    ProfileFile(OptionsFileName()).WriteString(QStringLiteral("Synchronizer"), QStringLiteral("Port"), "3");
    for (const bool clock : {true, false}) {
        // Clock alone decides whether the synchronizer's port is reserved. When it is false, OK
        // goes through and a new element is there to take.
        Options().Clock = clock;
        TDeviceForm form(root(), nullptr);
        choose(form, "cbComPort", "3");
        EXPECT_EQ(ok(form), clock ? Msg("PortReserved") : QString()) << clock;
        EXPECT_EQ(form.TakeCreated() != nullptr, !clock);
    }
}

TEST_F(DeviceFormTest, EditingAnElementKeepingItsOwnNumberPortCardAddressAndNameIsAccepted)
{
    useVantaLink();
    load(kInstallation);
    // Every element keeps its own number, port, card, address and name, so none of them may count
    // as already in use by itself.
    for (tElement* device : root().fChildren) {
        TDeviceForm form(root(), device);
        // While editing, the page set is disabled, so the kind cannot change, and the page shown
        // matches the element's kind through DeviceKinds().
        EXPECT_FALSE(form.TabSet1->isEnabled());
        EXPECT_EQ(DeviceKinds().at(form.CurrentPage()), device->fKind);
        form.eDescr->setText(QStringLiteral("  Changed  "));
        EXPECT_EQ(ok(form), QString()) << device->fKind.toStdString();
        EXPECT_EQ(device->fDescr, "Changed") << "the description is trimmed, also in the field";
        EXPECT_EQ(form.eDescr->text(), "Changed");
    }
}

// Edits a serial line and then a terminal server, checking that each value entered lands in its
// field of the element.
TEST_F(DeviceFormTest, OkStoresEveryFieldOfThePageIntoTheEditedElement)
{
    load(kInstallation);
    auto* line = dynamic_cast<tSerialLine*>(root().FindById(5));
    TDeviceForm form(root(), line);
    EXPECT_EQ(form.com.cbPort->currentText(), "2");
    EXPECT_EQ(form.com.cbParity->currentIndex(), 0) << "none";
    form.eId->setText("15");
    choose(form, "cbComPort", "7");
    choose(form, "cbComSpeed", "1200");
    // Parity index 2 is stored as 'E'.
    form.com.cbParity->setCurrentIndex(2);
    choose(form, "cbComBits", "7");
    choose(form, "cbComStopBits", "2");
    // 5, 50, 20 and 100 are the lowest values the checks accept, one above each refused value in
    // the check cases.
    form.com.ePauseTime->setText("5");
    form.com.eDataTime->setText("50");
    form.com.eEotTime->setText("20");
    form.com.eInterval->setText("100");
    EXPECT_EQ(ok(form), QString());
    EXPECT_EQ(line->fId, 15);
    EXPECT_EQ(line->fLineNo, 6);
    EXPECT_EQ(line->fSpeed, 1200);
    EXPECT_EQ(line->fParity, u'E');
    EXPECT_EQ(line->fDataBits, 7);
    EXPECT_EQ(line->fStopBits, 2);
    EXPECT_EQ(line->fPauseTime, 5);
    EXPECT_EQ(line->fDataTime, 50);
    EXPECT_EQ(line->fEotTime, 20);
    EXPECT_EQ(line->fInterval, 100);

    auto* server = dynamic_cast<tTServer*>(root().FindById(7));
    TDeviceForm serverForm(root(), server);
    serverForm.eTsAddress->setText("127.0.0.1");
    serverForm.eTsPort->setText("4002");
    EXPECT_EQ(ok(serverForm), QString());
    EXPECT_EQ(server->fAddress, "127.0.0.1");
    // A dotted numeric address sets fNumericAddress.
    EXPECT_TRUE(server->fNumericAddress) << "the socket is told anew how to reach the server";
    EXPECT_EQ(server->fPortNumber, 4002);
}

TEST_F(DeviceFormTest, AnEntryThatIsNotInTheListShowsAsNoChoiceAndIsRefused)
{
    load(ComBlock(5, 31) + "6 LK8800\n DESCR 'Card'\n PORT 3\nEND\n");
    TDeviceForm form(root(), root().FindById(5));
    // Stored port 31 still shows as "32".
    EXPECT_EQ(form.com.cbPort->currentText(), "32");
    auto* line = dynamic_cast<tSerialLine*>(root().FindById(5));
    line->fSpeed = 19200;
    TDeviceForm odd(root(), line);
    // 19200 is not among the offered speeds, so no item is selected.
    EXPECT_EQ(odd.com.cbSpeed->currentIndex(), -1);
}

TEST_F(DeviceFormTest, TheXmlPageFollowsItsKindAndForgetsWhatWasSentWhenTheNameChanges)
{
    load(kInstallation);
    TDeviceForm form(root(), nullptr);
    // Kind 0 offers the single models, 1 the multi models, and 2 no models, with the list hidden;
    // returning to 1 selects the first model.
    page(form, Page::pgXmlTerm);
    EXPECT_EQ(form.cbXmlModel->count(), SingleModels().size());
    form.cbXmlKind->setCurrentIndex(1);
    EXPECT_EQ(form.cbXmlModel->count(), MultiModels().size());
    EXPECT_EQ(form.cbXmlModel->currentIndex(), 0);
    form.cbXmlKind->setCurrentIndex(2);
    EXPECT_EQ(form.cbXmlModel->count(), 0);
    EXPECT_TRUE(form.cbXmlModel->isHidden());
    form.cbXmlKind->setCurrentIndex(1);
    form.eXmlIpAddress->setText("10.0.0.6");
    form.eXmlName->setText("Gate");
    EXPECT_EQ(ok(form), QString());
    // The new device made with model 0 already has as many children as that model has heads.
    const std::unique_ptr<tElement> made = form.TakeCreated();
    EXPECT_EQ(made->fChildren.Count(), tXmlTerm::HeadsOfModel(0)) << "a new device with heads comes with them";

    auto* xml = dynamic_cast<tXmlTerm*>(root().FindById(8));
    xml->fSent = true;
    // A device already sent opens with Sent, kind and model locked.
    TDeviceForm edit(root(), xml);
    EXPECT_TRUE(edit.cbXmlSent->isChecked());
    EXPECT_FALSE(edit.cbXmlSent->isEnabled());
    EXPECT_FALSE(edit.cbXmlKind->isEnabled());
    EXPECT_FALSE(edit.cbXmlModel->isEnabled());
    edit.eXmlName->setFocus();
    // keyClicks is used rather than setText because QLineEdit emits textEdited only for user
    // input. Typing the extra "2" makes "Door2" and clears Sent, which OK then stores.
    QTest::keyClicks(edit.eXmlName, "2");
    EXPECT_FALSE(edit.cbXmlSent->isChecked());
    EXPECT_EQ(ok(edit), QString());
    EXPECT_EQ(xml->fName, "Door2");
    EXPECT_FALSE(xml->fSent);
}

TEST_F(DeviceFormTest, TheVantaPageOpensOnlyWithTheDriverManagerAndANewMasterIsShownToTheLibrary)
{
    {
        TDeviceForm form(root(), nullptr);
        // Without the driver link the Vanta tab is disabled.
        EXPECT_FALSE(form.TabSet1->isTabEnabled(Page::pgVanta));
    }
    useVantaLink();
    TDeviceForm form(root(), nullptr);
    ASSERT_TRUE(form.TabSet1->isTabEnabled(Page::pgVanta));
    page(form, Page::pgVanta);
    // Configuring is disabled for a master that is not yet in the installation.
    EXPECT_FALSE(form.btConfig->isEnabled()) << "configuring needs a master that exists";
    form.eId->setText("12");
    form.eVmIpAddress->setText("10.0.0.1");
    form.cbVmModel->setCurrentIndex(2);
    form.eVmPassword->setText("s3cret");
    EXPECT_EQ(ok(form), QString());
    std::unique_ptr<tElement> made = form.TakeCreated();
    auto* master = dynamic_cast<tVantaMaster*>(made.get());
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->fPassword, "s3cret");
    EXPECT_EQ(master->fModel, 2);
    // The call's first argument is 1 after creating the master and 0 when configuring an existing
    // one, as at the end of the test.
    EXPECT_EQ(vanta.calls, QStringList{"ShowConfiguration 1 12 1 3 0 xml"});
    // The password appears in no message and no log line.
    for (const QString& text : op->messages + op->logLines)
        EXPECT_FALSE(text.contains("s3cret"));

    // The root takes ownership of the master, which makes it an existing element whose configuring
    // is enabled.
    root().AddChild(std::move(made));
    TDeviceForm edit(root(), master);
    EXPECT_TRUE(edit.btConfig->isEnabled());
    edit.btConfig->click();
    EXPECT_EQ(vanta.calls.last(), "ShowConfiguration 0 12 1 3 0 xml");
}

TEST_F(DeviceFormTest, TextFieldsAreCutToTheirLengthByTheControls)
{
    TDeviceForm form(root(), nullptr);
    const std::pair<QLineEdit*, int> limits[] = {
        {form.eId, 8}, {form.eDescr, 80}, {form.eXmlName, 15}, {form.eVmTermString, 200}, {form.eXmlString, 255}};
    for (const auto& [field, length] : limits) {
        // Twenty characters past each limit; QLineEdit cuts text set beyond its maximum length, so
        // the text left must be exactly the limit.
        field->setText(QString(length + 20, u'7'));
        EXPECT_EQ(field->text().size(), length) << field->objectName().toStdString();
    }
}

} // namespace
