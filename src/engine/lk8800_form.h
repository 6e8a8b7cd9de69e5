#pragma once

#include <QDialog>

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class tElement;
class tLine;
class tLk8800;

// What the dialogs of a network card have in common: the element's number
// and description, a list of numbers and the two buttons. OK runs the
// dialog's checks; the dialog changes nothing unless every one passed. Each
// dialog translates itself once built, under its own class's section.
class TCardDialog : public QDialog {
    Q_OBJECT
public:
    QLineEdit* eId = nullptr;
    QLineEdit* eDescr = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;

protected:
    TCardDialog(const char* name, const char* listLabel, const char* listName, QWidget* parent);
    // Checks the fields in their order and stores them; raises tMsgError
    // with the focus on the field at fault.
    virtual void Store() = 0;

    QComboBox* fList = nullptr;

private:
    void btOkClick();
};

// The device dialog of a network card: its number, description and card.
class TLk8800Form : public TCardDialog {
    Q_OBJECT
public:
    explicit TLk8800Form(tLk8800& network, QWidget* parent = nullptr);

    QComboBox* cbPort = nullptr;

private:
    void Store() override;

    tLk8800& fNetwork;
};

// The line dialog of a network card: a new line (line is null) or one of its
// lines, with the line numbers 0 to the card's limit.
class TLineForm : public TCardDialog {
    Q_OBJECT
public:
    TLineForm(tElement& network, tLine* line, QWidget* parent = nullptr);
    ~TLineForm() override;

    QComboBox* cbLine = nullptr;

    // After OK: the line made in insert mode.
    std::unique_ptr<tLine> TakeLine();

private:
    void Store() override;

    tElement& fNetwork;
    tLine* fLine;
    std::unique_ptr<tLine> fMade;
};

// Lets the network card's Edit and NewChild and its lines' Edit open these
// dialogs; called once the windowed operator is in place.
void InstallCardForms();
