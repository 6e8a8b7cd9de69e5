#pragma once

#include "time/syncro.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The radio clock's settings: what the synchronizer does, its port, its
// tolerance and retries, and the outcome of the last reading. Test reads the
// clock at once with the settings shown.
class TSyncroForm : public QDialog, public tSyncResultView {
    Q_OBJECT
public:
    explicit TSyncroForm(tSyncro& syncro, QWidget* parent = nullptr);
    ~TSyncroForm() override;

    // Every setting the window shows goes to the synchronizer; a field that
    // does not read (only possible while the synchronizer is switched off)
    // keeps the value it had.
    void StoreSettings();

    void ShowSyncResult(const QString& result, const QString& lastReceived) override;

private:
    void buildControls();
    void FormCreate();
    void UpdateEnabling();
    // Raises tMsgError with the focus on the faulty field; opens or closes
    // the port as the window says.
    void Validate();
    void btOkClick();
    void btTestClick();
    void StopWaiting();

    tSyncro& fSyncro;
    bool fWaiting = false;

    QCheckBox* cbUseIt = nullptr;
    QCheckBox* cbOrolo3000 = nullptr;
    QCheckBox* cbIgnora = nullptr;
    QCheckBox* cbUpdate = nullptr;
    QCheckBox* cbInvia = nullptr;
    QLabel* lbOra = nullptr;
    QLineEdit* eOra = nullptr;
    QLabel* lbPorta = nullptr;
    QLineEdit* ePorta = nullptr;
    QLabel* lbSpeed = nullptr;
    QComboBox* cbSpeed = nullptr;
    QLabel* lbTolleranza = nullptr;
    QLineEdit* eTolleranza = nullptr;
    QLabel* lbRetry = nullptr;
    QLineEdit* eRetry = nullptr;
    QLabel* lbInterval = nullptr;
    QLineEdit* einterval = nullptr;
    QLabel* lbEsito = nullptr;
    QLineEdit* eEsito = nullptr;
    QLabel* lbLast = nullptr;
    QLineEdit* eLast = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;
    QPushButton* btTest = nullptr;
};

// The main window's mGestioneSincronizzatore: after the operator's right,
// the settings window; confirmed, every setting is stored and the section saved.
void ShowSyncSettings(tSyncro& syncro, QWidget* parent = nullptr);
