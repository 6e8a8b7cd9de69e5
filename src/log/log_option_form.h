#pragma once

#include <QDialog>

class QGroupBox;
class QPushButton;

// The three log thresholds, one radio group each (0 nothing .. 3 detail).
class TLogOptionForm : public QDialog {
    Q_OBJECT
public:
    explicit TLogOptionForm(QWidget* parent = nullptr);

    QGroupBox* rbLogFile = nullptr;
    QGroupBox* rbLogVideo = nullptr;
    QGroupBox* rbLogToCircular = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* HelpBtn = nullptr;

    // The entry chosen in a group, 0..3.
    static int ItemIndex(const QGroupBox* group);
    static void SetItemIndex(QGroupBox* group, int index);

private:
    void OKBtnClick();
    void HelpBtnClick();
};

// Shows the thresholds; OK makes the chosen ones current and saves the
// options file, Cancel changes nothing.
void ShowLogOptions(QWidget* parent = nullptr);
