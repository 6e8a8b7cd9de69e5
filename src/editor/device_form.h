#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QWidget;
class tElement;
class tNet;

// "Dispositivo": a new device under the root, or one of its devices changed.
// The number, the description and one page per device kind: serial line,
// modem line, network card, terminal server, XML terminal, Vanta network.
// OK runs the checks of the number, the description and the page shown, in
// their order; the first that fails puts the focus on its field and shows its
// text. The element is made or changed only when every check passed.
class TDeviceForm : public QDialog {
    Q_OBJECT
public:
    enum Page { pgCom, pgModem, pgLk8800, pgTServer, pgXmlTerm, pgVanta, kPageCount };

    // The controls of a serial line's page; the modem line's page has its own.
    struct SerialControls {
        QComboBox* cbPort = nullptr;
        QComboBox* cbSpeed = nullptr;
        QComboBox* cbParity = nullptr;
        QComboBox* cbBits = nullptr;
        QComboBox* cbStopBits = nullptr;
        QLineEdit* ePauseTime = nullptr;
        QLineEdit* eDataTime = nullptr;
        QLineEdit* eEotTime = nullptr;
        QLineEdit* eInterval = nullptr;
    };

    // The modem options, held until OK.
    struct ModemOptions {
        bool tone = true;
        QString initString = QStringLiteral("ATE0");
        int32_t retries = 3;
        int32_t connectTimeout = 60;
        int32_t retryInterval = 120;
    };

    // device nullptr: insert mode.
    TDeviceForm(tNet& root, tElement* device, QWidget* parent = nullptr);
    ~TDeviceForm() override;

    // The device made by OK in insert mode; nullptr otherwise.
    std::unique_ptr<tElement> TakeCreated();
    Page CurrentPage() const;
    ModemOptions& HeldModemOptions() { return fModemOptions; }

    QLineEdit* eId = nullptr;
    QLineEdit* eDescr = nullptr;
    QTabBar* TabSet1 = nullptr;
    QStackedWidget* Pages = nullptr;
    SerialControls com;
    SerialControls modem;
    QComboBox* cbCard = nullptr;
    QLineEdit* eTsAddress = nullptr;
    QLineEdit* eTsPort = nullptr;
    QLineEdit* eTsPauseTime = nullptr;
    QLineEdit* eTsDataTime = nullptr;
    QLineEdit* eTsEotTime = nullptr;
    QLineEdit* eTsInterval = nullptr;
    QLineEdit* eTsRetryDelay = nullptr;
    QLineEdit* eXmlIpAddress = nullptr;
    QComboBox* cbXmlType = nullptr;
    QLineEdit* eXmlName = nullptr;
    QCheckBox* cbXmlSent = nullptr;
    QComboBox* cbXmlTestInterval = nullptr;
    QComboBox* cbXmlKind = nullptr;
    QComboBox* cbXmlModel = nullptr;
    QLineEdit* eXmlString = nullptr;
    QCheckBox* cbXmlIsdn = nullptr;
    QLineEdit* eXmlLevel = nullptr;
    QLineEdit* eVmIpAddress = nullptr;
    QLineEdit* eVmPort = nullptr;
    QCheckBox* cbVmTvrv = nullptr;
    QLineEdit* eVmUserName = nullptr;
    QLineEdit* eVmPassword = nullptr;
    QComboBox* cbVmModel = nullptr;
    QLineEdit* eVmTermString = nullptr;
    QComboBox* cbVmTestInterval = nullptr;
    QPushButton* btConfig = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;

private:
    struct Values;

    void buildControls();
    QWidget* buildSerialPage(SerialControls& page, const char* const names[]);
    QWidget* buildCardPage();
    QWidget* buildTServerPage();
    QWidget* buildXmlPage();
    QWidget* buildVantaPage();
    void fillLists();
    void Propose();
    void ShowDevice();
    void TabChanged(int index);
    void XmlKindChanged(int kind);

    // Every check of the number, the description and the page, in order.
    Values Check() const;
    void CheckSerial(const SerialControls& page, Values& values) const;
    void CheckTServer(Values& values) const;
    void CheckXml(Values& values) const;
    void CheckVanta(Values& values) const;
    void Store(tElement& device, const Values& values) const;
    void btOkClick();
    void btConfigClick();

    tNet& fRoot;
    tElement* fDevice;
    std::unique_ptr<tElement> fCreated;
    ModemOptions fModemOptions;
};
