#pragma once

#include "delivery/recovery.h"

#include <QDialog>

#include <memory>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The lines of the chosen file, to correct before recovering them, with the
// progress of the run and the button that stops it. A file whose lines cannot
// be loaded is recovered as it is.
class TRecupForm : public QDialog {
    Q_OBJECT
public:
    TRecupForm(tRecoveryJob job, QWidget* parent = nullptr);
    ~TRecupForm() override;

    bool Editable() const { return fEditable; }
    // Not while a run goes on.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void FormShow();
    void btRecuperaClick();
    void btStopClick();
    void runProgress(qint64 bytesDone);
    void runFinished();
    void setBusy(bool busy);

    tRecoveryJob fJob;
    tEditableLines fLoaded;
    std::unique_ptr<tRecoveryRun> fRun;
    bool fShown = false;
    bool fEditable = false;
    bool fBusy = false;

    QPlainTextEdit* Memo1 = nullptr;
    QProgressBar* Gauge1 = nullptr;
    QPushButton* btRecupera = nullptr;
    QPushButton* btAnnulla = nullptr;
    QPushButton* btStop = nullptr;
};

// The main window's recovery command: the operator's right, refused while
// acquisition runs, the library's setup, the choice of what to recover and
// the window with its lines; nothing while another recovery runs.
void StartRecovery(QWidget* parent = nullptr);
