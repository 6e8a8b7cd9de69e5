#pragma once

#include "delivery/recovery.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class Tlabeler;

// What to recover: the discard file, the backup file or another file, whether
// the lines leave the file, and the filter. Empty fields take their defaults.
class TRecQueryForm : public QDialog {
    Q_OBJECT
public:
    explicit TRecQueryForm(QWidget* parent = nullptr);

    // The choices, once confirmed.
    const tRecoveryJob& Job() const { return fJob; }

private:
    void buildControls();
    void FormShow();
    void sourceChanged();
    void btFileClick();
    void btokClick();
    // Raises the first fault in the order the fields are checked, with the
    // focus on the faulty field.
    tRecoveryJob Validate();

    Tlabeler* fLabeler = nullptr;
    QString fGarbageFile;
    QString fBackupFile;
    tRecoveryJob fJob;

    QGroupBox* gbOrigine = nullptr;
    QRadioButton* rbScarti = nullptr;
    QRadioButton* rbbackup = nullptr;
    QRadioButton* rbFile = nullptr;
    QLineEdit* eFile = nullptr;
    QPushButton* btFile = nullptr;
    QCheckBox* cbCancella = nullptr;
    QCheckBox* cbUseFilter = nullptr;
    QGroupBox* gbFiltro = nullptr;
    QLabel* lbDa = nullptr;
    QLabel* lbA = nullptr;
    QLabel* lbId = nullptr;
    QLineEdit* eDaId = nullptr;
    QLineEdit* eaId = nullptr;
    QLabel* lbTerm = nullptr;
    QLineEdit* eDaTerm = nullptr;
    QLineEdit* eaTerm = nullptr;
    QLabel* lbBadge = nullptr;
    QLineEdit* edaBadge = nullptr;
    QLineEdit* eABadge = nullptr;
    QCheckBox* cbNumerico = nullptr;
    QLabel* lbData = nullptr;
    QLineEdit* eDaData = nullptr;
    QLineEdit* eAData = nullptr;
    QLabel* lbOra = nullptr;
    QLineEdit* edaOra = nullptr;
    QLineEdit* eAOra = nullptr;
    QLabel* lbCausale = nullptr;
    QLineEdit* eDaCausale = nullptr;
    QLineEdit* eACausale = nullptr;
    QPushButton* btok = nullptr;
    QPushButton* btCancel = nullptr;
};
