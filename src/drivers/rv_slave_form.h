#pragma once

#include "drivers/driver_windows.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The slave editor: a head of a network master or of a dial-up remote
// terminal, new (without slave) or existing. Nothing is changed here: the
// values go back once every check passed.
class TRvSlaveForm : public QDialog {
    Q_OBJECT
public:
    TRvSlaveForm(tElement& parent, tVantaSlave* slave, QWidget* parentWidget = nullptr);

    // The checked values after OK.
    const std::optional<tSlaveValues>& Values() const { return fValues; }

    QLabel* lId = nullptr;
    QLineEdit* eId = nullptr;
    QLabel* lDescr = nullptr;
    QLineEdit* eDescrizione = nullptr;
    QLabel* lRvAddress = nullptr;
    QComboBox* cbAddress = nullptr;
    QLabel* lRvtermModel = nullptr;
    QComboBox* cbTermModel = nullptr;
    QLabel* lRvTermString = nullptr;
    QLineEdit* eTermString = nullptr;
    QPushButton* btRvConfig = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

private:
    void buildControls();
    void FormCreate();
    void ShowInsert();
    void ShowSlave();
    // The checks in their order; the first that fails focuses its field and
    // raises its message.
    tSlaveValues Validate() const;
    void BitBtn1Click();
    void btRvConfigClick();

    tElement& fParent;
    tVantaSlave* fSlave;
    std::optional<tSlaveValues> fValues;
};

// The result of a driver command: caption, prompt and the answer.
class TShowResultForm : public QDialog {
    Q_OBJECT
public:
    TShowResultForm(const QString& caption, const QString& prompt, const QString& value, QWidget* parent = nullptr);

    QLabel* rPrompt = nullptr;
    QLabel* rValue = nullptr;
    QPushButton* BitBtn1 = nullptr;
};

// Lets the family's elements open these windows; called once the windowed
// operator is in place.
void InstallDriverForms();
