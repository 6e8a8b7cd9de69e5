#pragma once

#include "xml/head_editing.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The head dialog of a multi-head XML device: caption "Inserzione" for a new
// head, "Modifica" for one that exists. OK stores the values only once every
// check has passed.
class TXTermForm : public QDialog {
    Q_OBJECT
public:
    TXTermForm(tXmlTerm& device, tXTerm* head, QWidget* parent = nullptr);

    // The values accepted with OK.
    const tHeadValues& Values() const { return fValues; }

private:
    void buildControls();
    void FormCreate();
    void btOkClick();

    tXmlTerm& fDevice;
    tXTerm* fHead;
    tHeadValues fValues;

    QLabel* lbId = nullptr;
    QLineEdit* eId = nullptr;
    QLabel* lbDescr = nullptr;
    QLineEdit* eDescr = nullptr;
    QLabel* lbAddress = nullptr;
    QComboBox* cbAddress = nullptr;
    QLabel* lbType = nullptr;
    QComboBox* cbType = nullptr;
    QLabel* lbString = nullptr;
    QLineEdit* eString = nullptr;
    QLabel* lbModel = nullptr;
    QComboBox* cbModel = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;
};

// The windows' head dialog for the engine (head_editing.h).
class TXTermDialogs final : public tHeadDialog {
public:
    std::unique_ptr<tElement> NewHead(tXmlTerm& device) override;
    bool EditHead(tXTerm& head) override;
};

// Installs the XML windows the engine reaches through hooks; the windowed
// program calls it at start.
void InstallXmlWindows();
