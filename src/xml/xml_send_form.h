#pragma once

#include "xml/config_send.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

// "Trasmissione configurazione terminali XML": the XML devices with the date
// each last received its configuration, several of which are marked and sent
// their built configuration. The uploads run on a worker, one after the
// other, while the monitor goes on; a progress bar names the device being
// sent, and Cancel stops before the next one.
class TXmlSendForm : public QDialog {
    Q_OBJECT
public:
    explicit TXmlSendForm(QWidget* parent = nullptr);

    const QStringList& Lines() const { return fLines; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void buildControls();
    void fillList();
    void sortBy(tSendListColumn column);
    void btTuttiClick();
    void btNessunoClick();
    void btPulisceClick();
    void btInviaClick();
    void btCercaClick();
    void btCercaAncoraClick();
    void search(int from);
    void sendFinished();
    void setSending(bool sending);

    QStringList fLines;
    tConfigurationSend fSend;

    QPushButton* hdId = nullptr;
    QPushButton* hdDescr = nullptr;
    QPushButton* hdDate = nullptr;
    QListWidget* lbTerminals = nullptr;
    QPushButton* btTutti = nullptr;
    QPushButton* btNessuno = nullptr;
    QPushButton* btPulisce = nullptr;
    QPushButton* btInvia = nullptr;
    QPushButton* btEsce = nullptr;
    QPushButton* btCerca = nullptr;
    QPushButton* btCercaAncora = nullptr;
    QLabel* lbProgress = nullptr;
    QProgressBar* pbSend = nullptr;
    QPushButton* btAnnulla = nullptr;
};

// The main window's mSendConfig.
void ShowXmlSend(QWidget* parent = nullptr);
