#pragma once

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabBar;
class tElement;
class tTerminal;

// "Terminale": a new terminal under a line, a terminal server, a telephone
// entry, a concentrating terminal or a converter, or one of them changed.
// One tab per terminal kind; a new terminal takes the kinds its parent may
// hold, an edited one keeps its own. OK runs the checks in their order and
// changes nothing unless every one passed.
class TTermForm : public QDialog {
    Q_OBJECT
public:
    // terminal nullptr: insert mode with the kinds given (tab keywords).
    TTermForm(tElement& parent, tTerminal* terminal, const QStringList& kinds, QWidget* owner = nullptr);
    ~TTermForm() override;

    // The terminal made by OK in insert mode; nullptr otherwise.
    std::unique_ptr<tElement> TakeCreated();
    // The keyword of the tab shown.
    QString CurrentKind() const;

    QLineEdit* eId = nullptr;
    QLineEdit* eDescr = nullptr;
    QTabBar* TabSet1 = nullptr;
    QComboBox* cbAddress = nullptr;
    QLabel* lType = nullptr;
    QComboBox* cbType = nullptr;
    QCheckBox* cbProgrammable = nullptr;
    QCheckBox* cbCompressed = nullptr;
    QGroupBox* rgIdMode = nullptr;
    QRadioButton* rbIdNone = nullptr;
    QRadioButton* rbIdLength = nullptr;
    QRadioButton* rbIdString = nullptr;
    QLineEdit* eIdLength = nullptr;
    QLineEdit* eIdValue = nullptr;
    QPushButton* btConfig = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;

private:
    struct Values;

    void buildControls();
    void Propose();
    void ShowTerminal();
    void TabChanged();
    void IdModeChanged();
    bool RemoteTab() const;
    int IdMode() const;
    Values Check() const;
    void Store(tTerminal& terminal, const Values& values) const;
    void btOkClick();
    void btConfigClick();

    tElement& fParent;
    tTerminal* fTerminal;
    std::unique_ptr<tElement> fCreated;
};

// The terminal kinds of the dialog's tabs: the eight models, then the dial-up
// remote terminal of the driver family.
QStringList TerminalKinds();
