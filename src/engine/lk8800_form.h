#pragma once

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class tElement;
class tLine;
class tLk8800;

// The device dialog of a network card: its number, description and card.
// OK changes the network only once every check has passed.
class TLk8800Form : public QDialog {
    Q_OBJECT
public:
    explicit TLk8800Form(tLk8800& network, QWidget* parent = nullptr);

    QLineEdit* eId = nullptr;
    QLineEdit* eDescr = nullptr;
    QComboBox* cbPort = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;

private:
    void btOkClick();

    tLk8800& fNetwork;
};

// The line dialog of a network card: a new line (line is null) or one of its
// lines, with the line numbers 0 to the card's limit.
class TLineForm : public QDialog {
    Q_OBJECT
public:
    TLineForm(tElement& network, tLine* line, QWidget* parent = nullptr);
    ~TLineForm() override;

    QLineEdit* eId = nullptr;
    QLineEdit* eDescr = nullptr;
    QComboBox* cbLine = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;

    // After OK: the line made in insert mode.
    std::unique_ptr<tLine> TakeLine();

private:
    void btOkClick();

    tElement& fNetwork;
    tLine* fLine;
    std::unique_ptr<tLine> fMade;
};

// Lets the network card's Edit and NewChild and its lines' Edit open these
// dialogs; called once the windowed operator is in place.
void InstallCardForms();
