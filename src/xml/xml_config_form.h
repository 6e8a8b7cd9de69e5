#pragma once

#include "xml/xml_options.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Configurazione parametri extra": the four configuration timeouts, kept in
// the general dialog until its OK.
class TXmlExtraForm : public QDialog {
    Q_OBJECT
public:
    TXmlExtraForm(const tXmlOptions& options, QWidget* parent = nullptr);
    // The timeouts of the options given, as accepted with OK.
    const tXmlOptions& Values() const { return fValues; }

private:
    void btOkClick();

    tXmlOptions fValues;
    QLineEdit* eTimer[4] = {};
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;
};

// "Configurazione generale": the [Xml] options but TimeoutFiles. Changing an
// address, the system id, the port or the cipher asks for a second OK, since
// the terminals must then receive their configuration again.
class TXmlConfigForm : public QDialog {
    Q_OBJECT
public:
    explicit TXmlConfigForm(QWidget* parent = nullptr);

private:
    void buildControls();
    void FormCreate();
    void btOkClick();
    void btAltreClick();
    void currentAddressInto(QLineEdit* edit);

    // What the second OK of a changed connection compares with.
    struct Connection {
        QString primary, secondary, systemId, port;
        bool cipher = false;
        QString key;
        bool operator==(const Connection&) const = default;
    };
    Connection shownConnection() const;

    tXmlOptions fOptions;    // as read at opening, with the extra dialog's timeouts
    Connection fAccepted;    // the connection values last shown or accepted
    bool fLowPortConfirmed = false;

    QLineEdit* ePrimario = nullptr;
    QPushButton* btPrimario = nullptr;
    QLineEdit* eSecondario = nullptr;
    QPushButton* btSecondario = nullptr;
    QLineEdit* eSystemId = nullptr;
    QLineEdit* eServizio = nullptr;
    QCheckBox* cbCritto = nullptr;
    QLineEdit* eChiave = nullptr;
    QLineEdit* eMaxConnections = nullptr;
    QLineEdit* ePollTimer1 = nullptr;
    QLineEdit* ePollTimer2 = nullptr;
    QLineEdit* eTimeoutUdp = nullptr;
    QPushButton* btAltre = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;
};

// The main window's mConfigXml.
void ShowXmlConfiguration(QWidget* parent = nullptr);
