#pragma once

#include <QDialog>

#include <array>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

// "Configurazione programma": the clocking record layout, the interface
// library's name and entries, and the general acquisition options. Leaving a
// page checks and stores it (and writes the options file); a failed check
// keeps the page with the focus on the field at fault. OK does the same for
// the page shown and tells that the changes take effect at the next start;
// Cancel leaves the page shown as it was.
class TConfigForm : public QDialog {
    Q_OBJECT
public:
    enum Page { pgRecord, pgLibrary, pgGeneral };
    // The record's fields in the order of their checks: terminal, badge,
    // year, month, day, hour, minutes, cause.
    static constexpr int kFieldCount = 8;

    explicit TConfigForm(QWidget* parent = nullptr);
    ~TConfigForm() override;

    QTabWidget* PageControl1 = nullptr;
    QLineEdit* eTimbLen = nullptr;
    std::array<QLineEdit*, kFieldCount> ePos{};
    std::array<QLineEdit*, kFieldCount> eLen{};
    QLineEdit* eDllName = nullptr;
    // Start, stop, log, save, config, reload, setup, discard.
    std::array<QLineEdit*, 8> eActions{};
    QPushButton* btDefaults = nullptr;
    QLineEdit* eStatusInterval = nullptr;
    QLineEdit* eRemotePollNumber = nullptr;
    QLineEdit* eLocalPollNumber = nullptr;
    QCheckBox* cbAutoStart = nullptr;
    QCheckBox* cbUseDiagnostics = nullptr;
    QLineEdit* eDiagPosition = nullptr;
    QCheckBox* cbAutoRecover = nullptr;
    QLineEdit* eRecoverTime = nullptr;
    QCheckBox* cbEnableRecoverDays = nullptr;
    QLineEdit* eRecoverDays = nullptr;
    QCheckBox* cbRs485 = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;

private:
    QWidget* buildRecordPage();
    QWidget* buildLibraryPage();
    QWidget* buildGeneralPage();
    void FormShow();
    void UpdateRecovery();
    void PageChanged(int index);
    // Checks the page and stores it into the options, which are written.
    void StorePage(int page);
    void StoreRecord();
    void StoreLibrary();
    void StoreGeneral();
    void btDefaultsClick();
    void btOkClick();

    int fPage = pgRecord;
};

// The main window's monitor configuration command, once the right was granted.
void OpenConfigWindow(QWidget* parent = nullptr);
