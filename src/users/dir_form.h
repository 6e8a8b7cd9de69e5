#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The supervisor's window: the three passwords, each with its confirmation,
// and the rights granted to the manager and to the operator. OK stores them in
// the options file once every check has passed.
class TDirForm : public QDialog {
    Q_OBJECT
public:
    explicit TDirForm(const QString& optionsFile, QWidget* parent = nullptr);

    // The rights the boxes show, as Abilitations holds them.
    uint16_t Abilitations() const;

private:
    void buildControls();
    void FormCreate();
    void btOkClick();

    QString fOptionsFile;
    QLabel* lPassword = nullptr;
    QLabel* lConfirm = nullptr;
    QLabel* lSupervisor = nullptr;
    QLabel* lManager = nullptr;
    QLabel* lOperator = nullptr;
    // Edit1/Edit2 supervisor, Edit3/Edit4 manager, Edit5/Edit6 operator.
    std::array<QLineEdit*, 6> fEdits{};
    QGroupBox* gbManager = nullptr;
    QGroupBox* gbOperator = nullptr;
    // One box per grantable right, lowest bit first.
    std::array<QCheckBox*, 8> fManagerBoxes{};
    std::array<QCheckBox*, 8> fOperatorBoxes{};
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;
};

// Runs the password window on the options file; true when it stored new passwords.
bool EditPasswords(const QString& optionsFile, QWidget* parent = nullptr);
