#pragma once

#include "model/structure_loader.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// A plain text editor of the structure file that checks the text with the
// reader before it lets the operator save it.
class TEditIniForm : public QDialog {
    Q_OBJECT
public:
    TEditIniForm(const QString& fileName, const tStructureError& error, QWidget* parent = nullptr);

    QPlainTextEdit* Testo = nullptr;
    QLabel* lResult = nullptr;
    QPushButton* btTest = nullptr;
    QPushButton* btSave = nullptr;
    QPushButton* btCancel = nullptr;

    // Closing without a save asks before the changes are dropped.
    void reject() override;

private:
    // Reads the text as the loader would; true when it is correct.
    bool btTestClick();
    void btSaveClick();
    void ShowResult(bool ok, const tStructureError& error);

    QString fFileName;
    bool fSaved = false;
};
