#pragma once

#include "remote/modem.h"

#include <QDialog>

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Modem options": tone or pulse dialling, the initialisation string (which
// the load button takes from the first line of a text file in the folder
// "modem"), the attempts per call, the connect time-out and the interval
// between attempts. OK stores them into the options it was given only when
// every integer is within its range.
class TModemOptionsForm : public QDialog {
    Q_OBJECT
public:
    explicit TModemOptionsForm(tModemOptions& options, QWidget* parent = nullptr);

    // Asks for the file to load (folder to start in, filter); empty when
    // none was chosen. A file dialog unless a test replaces it.
    std::function<QString(const QString& folder, const QString& filter)> chooseFile;

    QGroupBox* rgDial = nullptr;
    QLabel* lbInitString = nullptr;
    QLineEdit* eInitString = nullptr;
    QPushButton* btLoad = nullptr;
    QLabel* lbRetries = nullptr;
    QLineEdit* eRetries = nullptr;
    QLabel* lbTimeout = nullptr;
    QLineEdit* eTimeout = nullptr;
    QLabel* lbInterval = nullptr;
    QLineEdit* eInterval = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // Tone (true) or pulse, as chosen in rgDial.
    bool ToneChosen() const;

private:
    void btLoadClick();
    void OKBtnClick();

    tModemOptions& fOptions;
};

// Shows the window modally over options; true when OK stored them.
bool EditModemOptions(tModemOptions& options, QWidget* parent = nullptr);
