#pragma once

#include "remote/telephon.h"

#include <QDialog>

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Impostazioni Numero telefonico": creates a telephone entry under a modem
// line or edits one. Number, description and dial string, the plan's mode
// and its 36 times (HH:MM; a field left blank is not set). Nothing changes
// until every check on OK has passed; an edited entry is no longer scheduled.
class TTelephonForm : public QDialog {
    Q_OBJECT
public:
    // entry nullptr: a new entry under modem.
    TTelephonForm(tElement& modem, tTelephon* entry, QWidget* parent = nullptr);

    QLabel* lbId = nullptr;
    QLineEdit* eId = nullptr;
    QLabel* lbDescr = nullptr;
    QLineEdit* eDescr = nullptr;
    QLabel* lbNumber = nullptr;
    QLineEdit* eNumber = nullptr;
    QRadioButton* rbInterval = nullptr;
    QRadioButton* rbFixed = nullptr;
    // eH01 .. eH36, in the order of the structure file's keys.
    std::array<QLineEdit*, tTelephon::kHourCount> eHours{};
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The entry made by OK in insert mode; nullptr otherwise.
    std::unique_ptr<tTelephon> TakeCreated() { return std::move(fCreated); }

private:
    void buildControls();
    void FormCreate();
    void ModeClick();
    void OKBtnClick();

    tElement& fModem;
    tTelephon* fEntry;
    std::unique_ptr<tTelephon> fCreated;
};

// Lets modem lines and telephone entries open the dialog (NewChild, Edit);
// called once the windowed operator is in place.
void InstallTelephonForms();
