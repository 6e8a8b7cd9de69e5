#pragma once

#include <QDialog>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class TUpDown;

// Sets the PC's date and time and the automatic time sending. While the time
// field follows the clock only the date is taken from the dialog.
class TGetTimeForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetTimeForm(QWidget* parent = nullptr);

    // True while eOra shows the running clock rather than a chosen time.
    bool FollowsClock() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void FormCreate();
    void FormShow();
    void rgWhenClick();
    void sbDataClick(int step);
    void sbOraClick(int step);
    void SpeedButton1Click();
    void ClockTick();
    void btOkClick();
    void stopFollowing();
    void showClock();
    int mode() const;

    QGroupBox* rgWhen = nullptr;
    QButtonGroup* fWhen = nullptr;
    QLabel* lbTimeLimit = nullptr;
    QLineEdit* eTimeLimit = nullptr;
    QCheckBox* cbSendAtStart = nullptr;
    QCheckBox* cbSendNow = nullptr;
    QLabel* lbData = nullptr;
    QLineEdit* eData = nullptr;
    TUpDown* sbData = nullptr;
    QLabel* lbOra = nullptr;
    QLineEdit* eOra = nullptr;
    TUpDown* sbOra = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QTimer* Timer1 = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;
    // The date the clock last wrote into eData; while eData still shows it,
    // the date follows the clock across midnight too.
    QString fClockDate;
};

// Runs the dialog modally; true when it was closed with OK.
bool ShowTimeDialog(QWidget* parent = nullptr);
// The main window's sbTime / mTime.
void SetTimeCommand(QWidget* parent = nullptr);
