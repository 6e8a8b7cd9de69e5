#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TUpDown;

// The next daylight-saving change (day, change time, new time) and, read
// only, the last one recorded.
class TGetLegalForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetLegalForm(QWidget* parent = nullptr);

private:
    void buildControls();
    void FormCreate();
    void sbDefaultClick();
    void sbAnnullaClick();
    void sbDateClick(int step);
    void sbTimeClick(int step);
    void sbNewClick(int step);
    void btOkClick();
    void stepMinute(QLineEdit* edit, int step);

    QLabel* lbDay = nullptr;
    QLineEdit* eDay = nullptr;
    TUpDown* sbDate = nullptr;
    QLabel* lbTime = nullptr;
    QLineEdit* eTime = nullptr;
    TUpDown* sbTime = nullptr;
    QLabel* lbNew = nullptr;
    QLineEdit* eNew = nullptr;
    TUpDown* sbNew = nullptr;
    QToolButton* sbDefault = nullptr;
    QToolButton* sbAnnulla = nullptr;
    QLabel* lbOld = nullptr;
    QLineEdit* eOldDay = nullptr;
    QLineEdit* eOldTime = nullptr;
    QLineEdit* eOldNew = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;
};

// Runs the dialog modally; true when it was closed with OK.
bool ShowLegalDialog(QWidget* parent = nullptr);
// The main window's mImpostazioneoralegale.
void SetLegalCommand(QWidget* parent = nullptr);
