#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QBoxLayout;
class QLineEdit;
class QPushButton;

// Adds the OK / Cancel row of the password windows to layout; Cancel rejects
// the window, OK is the window's to connect.
void AddOkCancelRow(QDialog* window, QBoxLayout* layout, QPushButton*& btOk, QPushButton*& btCancel);

// A modal window that asks for one secret text: its caption lines, the masked
// field Edit1, OK and Cancel.
class TSecretForm : public QDialog {
    Q_OBJECT
public:
    // Runs the window; the text confirmed with OK, nothing on Cancel.
    std::optional<QString> Ask();

    QLineEdit* Edit1 = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;

protected:
    TSecretForm(std::initializer_list<const char*> captionNames, QWidget* parent);
};

// The password prompt in front of a protected command.
class TGetPwdForm : public TSecretForm {
    Q_OBJECT
public:
    explicit TGetPwdForm(QWidget* parent = nullptr);
};

// The reset window of a damaged password section: the reset code empties the
// passwords, anything else ends the program.
class TPasswdForm : public TSecretForm {
    Q_OBJECT
public:
    explicit TPasswdForm(QWidget* parent = nullptr);
};

// Lets the rights check and the start-up open these windows; called once the
// windowed operator is in place.
void InstallPasswordForms();
