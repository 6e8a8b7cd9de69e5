/*
 * Implements the dialog that creates or edits one device element of a net: a serial line, a modem,
 * an LK8800 card, a terminal server, an XML terminal or a Vanta master. A tab bar chooses which
 * page of a stacked widget is shown, and the page order matches DeviceKinds and the Page enum. On
 * OK, Check reads and validates the shown page into a Values record, failing on the first field at
 * fault, and Store copies that record into the element by its dynamic type. A new element is built
 * with CreateElementOfKind and kept until the caller takes it with TakeCreated; an existing
 * element keeps its kind, since the tab bar is then disabled.
 */
#include "editor/device_form.h"

#include "config/files.h"
#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "config/options.h"
#include "drivers/vanta_master.h"
#include "editor/editor_fields_form.h"
#include "editor/vanta_link.h"
#include "engine/lk8800.h"
#include "engine/serial_line.h"
#include "kinds/kind_table.h"
#include "log/translate_form.h"
#include "model/net.h"
#include "remote/modem.h"
#include "remote/tserver.h"
#include "time/syncro.h"
#include "xml/xml_term.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <limits>

using namespace editor_fields;

namespace {

// Passed to EditRow for the XML name field in place of kTextLength.
constexpr int kXmlNameLength = 15;
constexpr int kTermStringLength = 200;
constexpr int kPortCount = 32;
// Cards offered are 0..3.
constexpr int kCardCount = 4;
// A Vanta master's number may have at most two characters.
constexpr int kVantaIdLength = 2;

// Kept as text; CheckSerial reads the chosen text back as a number.
const QStringList kSpeeds = {QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"),
                             QStringLiteral("9600")};
// Shown through the catalogue; the key takes the first letter of each.
const QStringList kParities = {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even")};
// Like kSpeeds, the data and stop bit lists are read back as numbers; their order only sets the
// order shown.
const QStringList kDataBits = {QStringLiteral("8"), QStringLiteral("7")};
const QStringList kStopBits = {QStringLiteral("2"), QStringLiteral("1")};
// The chosen index, not the text, is stored as the test interval.
const QStringList kTestIntervals = {QStringLiteral("Nessuno"), QStringLiteral("Primo"), QStringLiteral("Secondo")};
// Indices 0, 1 and 2 are the XML kinds given to SetXmlKind; XmlKindChanged fills models for 0 and
// 1 only.
const QStringList kXmlKinds = {QStringLiteral("xmlsingle"), QStringLiteral("xmlmulti"), QStringLiteral("xmlconvert")};
// The converter kind has no models, so its model list is hidden.
constexpr int kXmlConverter = 2;

// The smallest times a line accepts: serial and modem lines, terminal servers.
struct tTimeLimits {
    // Each field is the least value AtLeast accepts for the matching time edit.
    int32_t pause;
    int32_t data;
    int32_t eot;
    int32_t interval;
};
// Shared by the serial and the modem page, both checked by CheckSerial.
constexpr tTimeLimits kSerialLimits{5, 50, 20, 100};
constexpr tTimeLimits kTServerLimits{10, 500, 500, 100};
// Least retry delay accepted for a terminal server.
constexpr int32_t kMinRetryDelay = 1000;

// Layout shared with kModemNames and read by buildSerialPage: 0 to 4 the lists, 5 to 8 the time
// edits, 9 to 13 the list labels, 14 to 17 the time labels, 18 the page.
const char* const kComNames[] = {"cbComPort", "cbComSpeed", "cbComParity", "cbComBits", "cbComStopBits",
                                 "eComPauseTime", "eComDataTime", "eComEotTime", "eComInterval",
                                 "lComPort", "lComSpeed", "lComParity", "lComBits", "lComStopBits",
                                 "lComPauseTime", "lComDataTime", "lComEotTime", "lComInterval", "pgCom"};
const char* const kModemNames[] = {"cbModemPort", "cbModemSpeed", "cbModemParity", "cbModemBits",
                                   "cbModemStopBits", "eModemPauseTime", "eModemDataTime", "eModemEotTime",
                                   "eModemInterval", "lModemPort", "lModemSpeed", "lModemParity", "lModemBits",
                                   "lModemStopBits", "lModemPauseTime", "lModemDataTime", "lModemEotTime",
                                   "lModemInterval", "pgModem"};

// Inclusive range; empty when first is greater than last.
QStringList Numbers(int first, int last)
{
    QStringList entries;
    for (int n = first; n <= last; ++n)
        entries << QString::number(n);
    return entries;
}

void Choose(QComboBox* list, const QString& entry)
{
    // An entry not in the list gives index -1, which leaves nothing chosen.
    list->setCurrentIndex(list->findText(entry));
}

void SetTimes(TDeviceForm::SerialControls& page, int32_t pause, int32_t data, int32_t eot, int32_t interval)
{
    page.ePauseTime->setText(QString::number(pause));
    page.eDataTime->setText(QString::number(data));
    page.eEotTime->setText(QString::number(eot));
    page.eInterval->setText(QString::number(interval));
}

// The port as text, the form FindRemote is given for a Vanta master.
QString RemoteKeyText(int32_t port)
{
    return QString::number(port);
}

} // namespace

// What the checks read, ready to be stored into the element.
struct TDeviceForm::Values {
    // Only the fields of the page shown are filled; the rest keep these defaults, and Store reads
    // only the group for the element's kind.
    int32_t id = 0;
    QString descr;
    int32_t lineNo = 0;
    int32_t speed = 0;
    // One of N, O or E.
    QChar parity;
    int32_t dataBits = 0;
    int32_t stopBits = 0;
    // pause, data, eot and interval serve both the serial pages and the terminal server page.
    int32_t pause = 0;
    int32_t data = 0;
    int32_t eot = 0;
    int32_t interval = 0;
    int32_t card = 0;
    // Used by the terminal server, XML and Vanta pages alike.
    QString address;
    QString port;
    int32_t retryDelay = 0;
    QString cfgType;
    QString name;
    bool sent = false;
    int32_t testInterval = 0;
    int xmlKind = 0;
    // The index in the XML or the Vanta model list.
    int32_t model = 0;
    // The XML string or the Vanta terminal string.
    QString text;
    bool isdn = false;
    int32_t level = 0;
    int32_t vantaPort = 0;
    // The Vanta box is fixed checked in this form, so this stays true.
    bool tvrv = true;
    QString userName;
    QString password;
};

TDeviceForm::TDeviceForm(tNet& root, tElement* device, QWidget* parent)
    : QDialog(parent), fRoot(root), fDevice(device)
{
    setObjectName(QStringLiteral("DeviceForm"));
    buildControls();
    AttachLabeler(this);
    fillLists();
    // Editing shows the element's values and locks its kind; a new element gets proposed values.
    if (fDevice)
        ShowDevice();
    else
        Propose();
}

TDeviceForm::~TDeviceForm() = default;

std::unique_ptr<tElement> TDeviceForm::TakeCreated()
{
    // Null unless OK created a new element; a second call returns null.
    return std::move(fCreated);
}

TDeviceForm::Page TDeviceForm::CurrentPage() const
{
    // Valid because pages are added in the order of the Page enum.
    return static_cast<Page>(Pages->currentIndex());
}

void TDeviceForm::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    AddNumberAndDescription(head, this, eId, eDescr);
    layout->addLayout(head);

    TabSet1 = Named(new QTabBar(this), "TabSet1");
    for (const QString& kind : DeviceKinds())
        TabSet1->addTab(kind);
    layout->addWidget(TabSet1);
    Pages = Named(new QStackedWidget(this), "Pages");
    Pages->addWidget(buildSerialPage(com, kComNames));
    Pages->addWidget(buildSerialPage(modem, kModemNames));
    Pages->addWidget(buildCardPage());
    Pages->addWidget(buildTServerPage());
    Pages->addWidget(buildXmlPage());
    Pages->addWidget(buildVantaPage());
    layout->addWidget(Pages);

    layout->addLayout(OkCancelRow(this, btOk, btCancel));

    connect(TabSet1, &QTabBar::currentChanged, this, &TDeviceForm::TabChanged);
    connect(btOk, &QPushButton::clicked, this, &TDeviceForm::btOkClick);
}

QWidget* TDeviceForm::buildSerialPage(SerialControls& page, const char* const names[])
{
    // The page widget takes the last name of the table.
    auto* widget = Named(new QWidget, names[18]);
    auto* grid = new QGridLayout(widget);
    QComboBox** lists[] = {&page.cbPort, &page.cbSpeed, &page.cbParity, &page.cbBits, &page.cbStopBits};
    for (int i = 0; i < 5; ++i) {
        *lists[i] = List(widget, names[i]);
        AddRow(grid, widget, names[9 + i], *lists[i]);
    }
    // Only parity is filled here, since its entries are catalogue keys translated with the window;
    // the numeric lists are filled by fillLists.
    page.cbParity->addItems(kParities);
    QLineEdit** times[] = {&page.ePauseTime, &page.eDataTime, &page.eEotTime, &page.eInterval};
    for (int i = 0; i < 4; ++i) {
        *times[i] = EditRow(grid, widget, names[5 + i], names[14 + i], kTextLength);
    }
    return widget;
}

QWidget* TDeviceForm::buildCardPage()
{
    auto* widget = Named(new QWidget, "pgLk8800");
    auto* grid = new QGridLayout(widget);
    cbCard = List(widget, "cbCard");
    AddRow(grid, widget, "lCard", cbCard);
    grid->setRowStretch(grid->rowCount(), 1);
    return widget;
}

QWidget* TDeviceForm::buildTServerPage()
{
    auto* widget = Named(new QWidget, "pgTServer");
    auto* grid = new QGridLayout(widget);
    const std::array<std::pair<QLineEdit**, const char*>, 7> fields = {{
        {&eTsAddress, "eTsAddress"},
        {&eTsPort, "eTsPort"},
        {&eTsPauseTime, "eTsPauseTime"},
        {&eTsDataTime, "eTsDataTime"},
        {&eTsEotTime, "eTsEotTime"},
        {&eTsInterval, "eTsInterval"},
        {&eTsRetryDelay, "eTsRetryDelay"},
    }};
    const char* const labels[] = {"lTsAddress", "lTsPort",     "lTsPauseTime", "lTsDataTime",
                                  "lTsEotTime", "lTsInterval", "lTsRetryDelay"};
    for (size_t i = 0; i < fields.size(); ++i) {
        *fields[i].first = EditRow(grid, widget, fields[i].second, labels[i], kTextLength);
    }
    return widget;
}

QWidget* TDeviceForm::buildXmlPage()
{
    auto* widget = Named(new QWidget, "pgXmlTerm");
    auto* grid = new QGridLayout(widget);
    eXmlIpAddress = EditRow(grid, widget, "eXmlIpAddress", "lXmlIpAddress", kTextLength);
    cbXmlType = List(widget, "cbXmlType");
    AddRow(grid, widget, "lXmlType", cbXmlType);
    eXmlName = EditRow(grid, widget, "eXmlName", "lXmlName", kXmlNameLength);
    cbXmlSent = Named(new QCheckBox(widget), "cbXmlSent");
    // Shown only; it keeps the element's value until the name or the string is edited, which
    // clears it.
    cbXmlSent->setEnabled(false);
    grid->addWidget(cbXmlSent, grid->rowCount(), 1);
    cbXmlTestInterval = List(widget, "cbXmlTestInterval", kTestIntervals);
    AddRow(grid, widget, "lXmlTestInterval", cbXmlTestInterval);
    cbXmlKind = List(widget, "cbXmlKind", kXmlKinds);
    AddRow(grid, widget, "lXmlKind", cbXmlKind);
    cbXmlModel = List(widget, "cbXmlModel");
    AddRow(grid, widget, "lXmlModel", cbXmlModel);
    eXmlString = EditRow(grid, widget, "eXmlString", "lXmlString", kTextLength);
    cbXmlIsdn = Named(new QCheckBox(widget), "cbXmlIsdn");
    grid->addWidget(cbXmlIsdn, grid->rowCount(), 1);
    eXmlLevel = EditRow(grid, widget, "eXmlLevel", "lXmlLevel", kTextLength);

    // What was sent is no longer what the terminal would be sent.
    connect(eXmlName, &QLineEdit::textEdited, cbXmlSent, [this] { cbXmlSent->setChecked(false); });
    connect(eXmlString, &QLineEdit::textEdited, cbXmlSent, [this] { cbXmlSent->setChecked(false); });
    // Changing the kind refills and resets the model list.
    connect(cbXmlKind, &QComboBox::currentIndexChanged, this, &TDeviceForm::XmlKindChanged);
    return widget;
}

QWidget* TDeviceForm::buildVantaPage()
{
    auto* widget = Named(new QWidget, "pgVanta");
    auto* grid = new QGridLayout(widget);
    eVmIpAddress = EditRow(grid, widget, "eVmIpAddress", "lVmIpAddress", kTextLength);
    eVmPort = EditRow(grid, widget, "eVmPort", "lVmPort", kTextLength);
    cbVmTvrv = Named(new QCheckBox(widget), "cbVmTvrv");
    // Fixed on and not editable, so every master stored by this form gets it set.
    cbVmTvrv->setChecked(true);
    cbVmTvrv->setEnabled(false);
    grid->addWidget(cbVmTvrv, grid->rowCount(), 1);
    eVmUserName = EditRow(grid, widget, "eVmUserName", "lVmUserName", kTextLength);
    eVmPassword = EditRow(grid, widget, "eVmPassword", "lVmPassword", kTextLength);
    // Typed characters are masked.
    eVmPassword->setEchoMode(QLineEdit::Password);
    cbVmModel = List(widget, "cbVmModel");
    AddRow(grid, widget, "lVmModel", cbVmModel);
    eVmTermString = EditRow(grid, widget, "eVmTermString", "lVmTermString", kTermStringLength);
    cbVmTestInterval = List(widget, "cbVmTestInterval", kTestIntervals);
    AddRow(grid, widget, "lVmTestInterval", cbVmTestInterval);
    btConfig = Named(new QPushButton(widget), "btConfig");
    grid->addWidget(btConfig, grid->rowCount(), 1);
    connect(btConfig, &QPushButton::clicked, this, &TDeviceForm::btConfigClick);
    return widget;
}

// Numbers and names are no catalogue keys: they are filled in after the
// window has been translated.
void TDeviceForm::fillLists()
{
    for (SerialControls* page : {&com, &modem}) {
        page->cbPort->addItems(Numbers(1, kPortCount));
        page->cbSpeed->addItems(kSpeeds);
        page->cbBits->addItems(kDataBits);
        page->cbStopBits->addItems(kStopBits);
    }
    cbCard->addItems(Numbers(0, kCardCount - 1));
    // Every file in the configuration folder, sorted by name; the chosen file's name is stored as
    // the type.
    cbXmlType->addItems(QDir(XmlCfgFolder()).entryList(QDir::Files, QDir::Name));
    cbVmModel->addItems(RvModels());
    // The Vanta tab can be chosen only when the driver manager is loaded.
    TabSet1->setTabEnabled(pgVanta, VantaLink().DriverManagerLoaded());
    // Terminal configuration needs an existing element.
    btConfig->setEnabled(fDevice != nullptr);
}

void TDeviceForm::Propose()
{
    // The number after the highest in the net.
    eId->setText(QString::number(fRoot.GetMaxId() + 1));
    const int port = fRoot.GetMaxLineNumber() + 2;
    for (SerialControls* page : {&com, &modem}) {
        Choose(page->cbPort, QString::number(port));
        Choose(page->cbSpeed, QStringLiteral("2400"));
        // Index 1 is Odd.
        page->cbParity->setCurrentIndex(1);
        Choose(page->cbBits, QStringLiteral("7"));
        Choose(page->cbStopBits, QStringLiteral("1"));
    }
    // The serial and the modem page start with different times.
    SetTimes(com, 500, 4000, 400, 10000);
    SetTimes(modem, 100, 4000, 1000, 10000);

    // The card after the highest in use; past 3 nothing is chosen.
    Choose(cbCard, QString::number(fRoot.GetMaxLk8800Port() + 1));

    const tOptions& options = Options();
    eTsPort->setText(QStringLiteral("6604"));
    eTsPauseTime->setText(QString::number(options.TcpPause));
    eTsDataTime->setText(QString::number(options.TcpTimeoutData));
    eTsEotTime->setText(QString::number(options.TcpTimeoutEot));
    eTsInterval->setText(QString::number(options.TcpInterval));
    eTsRetryDelay->setText(QString::number(options.TcpRetryTime));

    // No selection when the folder has no files.
    cbXmlType->setCurrentIndex(cbXmlType->count() > 0 ? 0 : -1);
    cbXmlTestInterval->setCurrentIndex(0);
    cbXmlKind->setCurrentIndex(0);
    // Called directly since the index may already be 0, when no signal would fill the models.
    XmlKindChanged(0);
    eXmlLevel->setText(QStringLiteral("1"));

    eVmPort->setText(QStringLiteral("4660"));
    eVmUserName->setText(QStringLiteral("KT58"));
    eVmPassword->setText(QStringLiteral("73914"));
    cbVmModel->setCurrentIndex(cbVmModel->count() > 0 ? 0 : -1);
    cbVmTestInterval->setCurrentIndex(0);
    // The tab bar starts on the first kind, so the first page is shown to match.
    TabChanged(pgCom);
}

void TDeviceForm::ShowDevice()
{
    const tElement& device = *fDevice;
    eId->setText(QString::number(device.fId));
    eDescr->setText(device.fDescr);
    const int page = static_cast<int>(DeviceKinds().indexOf(device.fKind));
    // setCurrentIndex emits currentChanged only on a change; the direct TabChanged covers the
    // first tab.
    TabSet1->setCurrentIndex(page);
    TabChanged(page);
    // The kind of an existing element cannot be changed.
    TabSet1->setEnabled(false);

    if (const auto* line = dynamic_cast<const tSerialLine*>(&device)) {
        // tModem is tested first because a modem is also a tSerialLine.
        SerialControls& shown = dynamic_cast<const tModem*>(line) ? modem : com;
        // fLineNo is zero-based, the list one-based.
        Choose(shown.cbPort, QString::number(line->fLineNo + 1));
        Choose(shown.cbSpeed, QString::number(line->fSpeed));
        // The parity letter's place in NOE gives the list index.
        shown.cbParity->setCurrentIndex(static_cast<int>(QStringLiteral("NOE").indexOf(line->fParity)));
        Choose(shown.cbBits, QString::number(line->fDataBits));
        Choose(shown.cbStopBits, QString::number(line->fStopBits));
        SetTimes(shown, line->fPauseTime, line->fDataTime, line->fEotTime, line->fInterval);
        // The modem's own options have no controls here; they are kept so Store writes them back
        // unchanged.
        if (const auto* modemLine = dynamic_cast<const tModem*>(line))
            fModemOptions = {modemLine->fTone, modemLine->fInitString, modemLine->fRetries,
                             modemLine->fConnectTimeout, modemLine->fRetryInterval};
    } else if (const auto* card = dynamic_cast<const tLk8800*>(&device)) {
        Choose(cbCard, QString::number(card->fPortNo));
    } else if (const auto* server = dynamic_cast<const tTcpIp*>(&device)) {
        eTsAddress->setText(server->fAddress);
        eTsPort->setText(server->fPort);
        eTsPauseTime->setText(QString::number(server->fPauseTime));
        eTsDataTime->setText(QString::number(server->fDataTime));
        eTsEotTime->setText(QString::number(server->fEotTime));
        eTsInterval->setText(QString::number(server->fInterval));
        eTsRetryDelay->setText(QString::number(server->fRetryDelay));
    } else if (const auto* xml = dynamic_cast<const tXmlTerm*>(&device)) {
        eXmlIpAddress->setText(xml->fIpAddress);
        Choose(cbXmlType, xml->fCfgType);
        eXmlName->setText(xml->fName);
        cbXmlSent->setChecked(xml->fSent);
        cbXmlTestInterval->setCurrentIndex(xml->fTestInterval);
        cbXmlKind->setCurrentIndex(xml->XmlKind());
        // Setting the kind refills the models and this call covers an unchanged index; the model
        // is chosen only afterwards because refilling clears the list.
        XmlKindChanged(xml->XmlKind());
        // A model index beyond the list leaves nothing chosen.
        cbXmlModel->setCurrentIndex(xml->fXmlModel < cbXmlModel->count() ? xml->fXmlModel : -1);
        eXmlString->setText(xml->fXmlString);
        cbXmlIsdn->setChecked(xml->fIsdn);
        eXmlLevel->setText(QString::number(xml->fLevel));
        // Kind and model stay fixed once the XML terminal exists.
        cbXmlKind->setEnabled(false);
        cbXmlModel->setEnabled(false);
    } else if (const auto* master = dynamic_cast<const tVantaMaster*>(&device)) {
        eVmIpAddress->setText(master->fIp);
        eVmPort->setText(QString::number(master->fPort));
        eVmUserName->setText(master->fUserName);
        eVmPassword->setText(master->fPassword);
        cbVmModel->setCurrentIndex(master->fModel < cbVmModel->count() ? master->fModel : -1);
        eVmTermString->setText(master->fTermString);
        cbVmTestInterval->setCurrentIndex(master->fTestInterval);
    }
}

void TDeviceForm::TabChanged(int index)
{
    // Tab and page indices match.
    Pages->setCurrentIndex(index);
}

void TDeviceForm::XmlKindChanged(int kind)
{
    // Kind 2, the converter, leaves the list empty.
    cbXmlModel->clear();
    if (kind == 0)
        cbXmlModel->addItems(SingleModels());
    else if (kind == 1)
        cbXmlModel->addItems(MultiModels());
    cbXmlModel->setCurrentIndex(cbXmlModel->count() > 0 ? 0 : -1);
    cbXmlModel->setVisible(kind != kXmlConverter);
}

TDeviceForm::Values TDeviceForm::Check() const
{
    Values values;
    // Unique in the net apart from the element being edited.
    values.id = ElementNumber(eId, 1, kMaxElementNumber, fRoot, fDevice);
    values.descr = Description(eDescr);
    switch (CurrentPage()) {
    case pgCom:
        CheckSerial(com, values);
        break;
    case pgModem:
        CheckSerial(modem, values);
        break;
    case pgLk8800: {
        ComboBoxField card(*cbCard);
        // Read through the list's text, 0..3, and unique among cards apart from this one.
        values.card = CheckInt(card.text(), 0, kCardCount - 1);
        if (IsOther(fRoot.FindLk8800(values.card), fDevice))
            FailAt(cbCard, Msg("IndUsed"));
        break;
    }
    case pgTServer:
        CheckTServer(values);
        break;
    case pgXmlTerm:
        CheckXml(values);
        break;
    case pgVanta:
    case kPageCount:
        CheckVanta(values);
        break;
    }
    return values;
}

void TDeviceForm::CheckSerial(const SerialControls& page, Values& values) const
{
    ComboBoxField port(*page.cbPort);
    // Port 1..32, stored zero-based.
    const int portNumber = CheckFieldInt(port, 1, kPortCount);
    values.lineNo = portNumber - 1;
    // IsOther lets the element keep its own line.
    if (IsOther(fRoot.FindLine(values.lineNo), fDevice))
        FailAt(page.cbPort, Msg("PortUsed"));
    if (SyncPortReserved(portNumber))
        FailAt(page.cbPort, Msg("PortReserved"));
    values.speed = page.cbSpeed->currentText().toInt();
    // With no parity chosen, index -1 becomes 0, that is N.
    values.parity = QStringLiteral("NOE").at(std::max(0, page.cbParity->currentIndex()));
    values.dataBits = page.cbBits->currentText().toInt();
    values.stopBits = page.cbStopBits->currentText().toInt();
    // Each time must reach its serial minimum, for example the data time at least 50.
    values.pause = AtLeast(page.ePauseTime, kSerialLimits.pause);
    values.data = AtLeast(page.eDataTime, kSerialLimits.data);
    values.eot = AtLeast(page.eEotTime, kSerialLimits.eot);
    values.interval = AtLeast(page.eInterval, kSerialLimits.interval);
}

void TDeviceForm::CheckTServer(Values& values) const
{
    values.address = eTsAddress->text().trimmed();
    if (values.address.isEmpty())
        FailAt(eTsAddress, Msg("IpReq"));
    values.port = eTsPort->text().trimmed();
    if (values.port.isEmpty())
        FailAt(eTsPort, Msg("PortReq"));
    // The address and port pair must be unused elsewhere; the error is shown on the address.
    if (IsOther(fRoot.FindRemote(values.address, values.port), fDevice))
        FailAt(eTsAddress, Msg("IpUsed"));
    values.pause = AtLeast(eTsPauseTime, kTServerLimits.pause);
    values.data = AtLeast(eTsDataTime, kTServerLimits.data);
    values.eot = AtLeast(eTsEotTime, kTServerLimits.eot);
    values.interval = AtLeast(eTsInterval, kTServerLimits.interval);
    values.retryDelay = AtLeast(eTsRetryDelay, kMinRetryDelay);
}

void TDeviceForm::CheckXml(Values& values) const
{
    values.address = eXmlIpAddress->text().trimmed();
    if (values.address.isEmpty())
        FailAt(eXmlIpAddress, Msg("IpReq"));
    // XML terminals are keyed by the address alone, with an empty port.
    if (IsOther(fRoot.FindRemote(values.address, QString()), fDevice))
        FailAt(eXmlIpAddress, Msg("IpUsed"));
    values.name = eXmlName->text().trimmed();
    if (values.name.isEmpty())
        FailAt(eXmlName, Msg("NameReq"));
    if (!IsPlainText(values.name))
        FailAt(eXmlName, Msg("NotAlpha"));
    // The name must also be unique in the net.
    if (IsOther(fRoot.FindByName(values.name), fDevice))
        FailAt(eXmlName, Msg("NameUsed"));
    LineEditField level(*eXmlLevel);
    values.level = CheckFieldInt(level, 1, 65535);
    // Empty when no configuration file is chosen.
    values.cfgType = cbXmlType->currentIndex() < 0 ? QString() : cbXmlType->currentText();
    values.sent = cbXmlSent->isChecked();
    values.testInterval = std::max(0, cbXmlTestInterval->currentIndex());
    values.xmlKind = std::max(0, cbXmlKind->currentIndex());
    // With the converter kind the list is empty and 0 is stored.
    values.model = std::max(0, cbXmlModel->currentIndex());
    values.text = eXmlString->text();
    values.isdn = cbXmlIsdn->isChecked();
}

void TDeviceForm::CheckVanta(Values& values) const
{
    // On top of ElementNumber, the number may have at most two characters, so 100 is refused.
    if (eId->text().trimmed().size() > kVantaIdLength)
        FailAt(eId, Msg("IdTooLong"));
    if (!IsIpAddress(eVmIpAddress->text().trimmed()))
        FailAt(eVmIpAddress, Msg("IpNotNumeric"));
    LineEditField address(*eVmIpAddress);
    values.address = CheckFieldText(address, QStringLiteral("IpReq"));
    LineEditField port(*eVmPort);
    values.vantaPort = CheckFieldInt(port, 1, 9999);
    // Keyed by the address and the port as text.
    if (IsOther(fRoot.FindRemote(values.address, RemoteKeyText(values.vantaPort)), fDevice))
        FailAt(eVmIpAddress, Msg("IpUsed"));
    LineEditField user(*eVmUserName);
    values.userName = CheckFieldText(user, QStringLiteral("UserReq"));
    if (!IsPlainText(values.userName))
        FailAt(eVmUserName, Msg("NotAlpha"));
    values.tvrv = cbVmTvrv->isChecked();
    LineEditField password(*eVmPassword);
    values.password = CheckFieldText(password, QStringLiteral("PassReq"));
    values.model = std::max(0, cbVmModel->currentIndex());
    LineEditField termString(*eVmTermString);
    // The terminal string may not contain a quote.
    values.text = CheckFieldNoQuote(termString);
    values.testInterval = std::max(0, cbVmTestInterval->currentIndex());
}

void TDeviceForm::Store(tElement& device, const Values& values) const
{
    // Common to all kinds; the rest is chosen by the element's dynamic type, which matches the
    // page checked.
    device.fId = values.id;
    device.fDescr = values.descr;
    if (auto* line = dynamic_cast<tSerialLine*>(&device)) {
        line->fLineNo = values.lineNo;
        line->fSpeed = values.speed;
        line->fParity = values.parity;
        line->fDataBits = values.dataBits;
        line->fStopBits = values.stopBits;
        line->fPauseTime = values.pause;
        line->fDataTime = values.data;
        line->fEotTime = values.eot;
        line->fInterval = values.interval;
        // A new modem gets the form's default modem options; an edited one gets its own back.
        if (auto* modemLine = dynamic_cast<tModem*>(line)) {
            modemLine->fTone = fModemOptions.tone;
            modemLine->fInitString = fModemOptions.initString;
            modemLine->fRetries = fModemOptions.retries;
            modemLine->fConnectTimeout = fModemOptions.connectTimeout;
            modemLine->fRetryInterval = fModemOptions.retryInterval;
        }
    } else if (auto* card = dynamic_cast<tLk8800*>(&device)) {
        card->fPortNo = values.card;
    } else if (auto* server = dynamic_cast<tTcpIp*>(&device)) {
        server->fAddress = values.address;
        server->fPort = values.port;
        server->fPauseTime = values.pause;
        server->fDataTime = values.data;
        server->fEotTime = values.eot;
        server->fInterval = values.interval;
        server->fRetryDelay = values.retryDelay;
        // Called once the address and port are in place.
        server->SetRemote();
    } else if (auto* xml = dynamic_cast<tXmlTerm*>(&device)) {
        xml->fIpAddress = values.address;
        xml->fCfgType = values.cfgType;
        xml->fName = values.name;
        xml->fSent = values.sent;
        xml->fTestInterval = values.testInterval;
        // Stored as the kind's list index.
        xml->SetXmlKind(static_cast<uint8_t>(values.xmlKind));
        xml->fXmlModel = values.model;
        xml->fXmlString = values.text;
        xml->fIsdn = values.isdn;
        xml->fLevel = values.level;
    } else if (auto* master = dynamic_cast<tVantaMaster*>(&device)) {
        master->fIp = values.address;
        master->fPort = values.vantaPort;
        master->fUseTvrv = values.tvrv;
        master->fUserName = values.userName;
        master->fPassword = values.password;
        master->fModel = values.model;
        master->fTermString = values.text;
        master->fTestInterval = values.testInterval;
    }
}

void TDeviceForm::btOkClick()
{
    const bool passed = Checked([this] {
        // Check fails before anything is stored, so a failed check leaves the element untouched.
        const Values values = Check();
        if (fDevice) {
            Store(*fDevice, values);
            return;
        }
        // The kind name is the shown page's entry in DeviceKinds.
        fCreated = CreateElementOfKind(DeviceKinds().at(CurrentPage()), &fRoot, values.id, values.descr);
        Store(*fCreated, values);
        // A new Vanta master opens the terminal configuration with its number and model.
        if (CurrentPage() == pgVanta)
            ShowTerminalConfiguration(true, values.id, values.model, fRoot);
        // A device with heads comes with the heads its model has, as the
        // device itself would report them.
        if (auto* xml = dynamic_cast<tXmlTerm*>(fCreated.get()); xml && xml->XmlKind() == xml_kind::kMulti)
            xml->CreateHeads(fRoot);
    });
    // A failed check keeps the dialog open.
    if (passed)
        accept();
}

void TDeviceForm::btConfigClick()
{
    // The form is checked first so the configuration gets a valid number and model; nothing is
    // stored into the element.
    Checked([this] {
        const Values values = Check();
        ShowTerminalConfiguration(false, values.id, values.model, fRoot);
    });
}
