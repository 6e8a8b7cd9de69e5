#pragma once

#include "model/structure_loader.h"

#include <QDialog>

class QLabel;
class QPushButton;

// Tells the operator that the structure file is wrong and offers to edit it,
// to end the program or to start again with an empty installation.
class TWarnIniForm : public QDialog {
    Q_OBJECT
public:
    explicit TWarnIniForm(const tStructureError& error, QWidget* parent = nullptr);

    QLabel* lHeader = nullptr;
    QLabel* lMessage = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* BitBtn1 = nullptr;

    // Ending the program unless the operator chose otherwise.
    tStructureChoice Choice() const { return fChoice; }

private:
    void OKBtnClick();
    void CancelBtnClick();
    void BitBtn1Click();

    tStructureChoice fChoice = tStructureChoice::EndProgram;
};
