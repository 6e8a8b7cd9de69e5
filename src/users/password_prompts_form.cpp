/*
 * Provides the modal windows that ask for a secret and hands them to the password code.
 * TSecretForm builds the caption labels, the masked Edit1 and the OK/Cancel row. Its Ask focuses
 * the field, runs the window, and returns the text only when OK accepted it. The two subclasses
 * differ only in their caption names and object name. Once InstallPasswordForms has installed
 * tPasswordForms, it creates a fresh window for each question.
 */
#include "users/password_prompts_form.h"

#include "log/translate_form.h"
#include "users/passwords.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

class tPasswordForms : public tPasswordWindows {
public:
    // Each call builds a new window and discards it afterwards, so no earlier text is left in its
    // field.
    std::optional<QString> AskPassword() override { return TGetPwdForm().Ask(); }
    std::optional<QString> AskResetCode() override { return TPasswdForm().Ask(); }
};

} // namespace

void AddOkCancelRow(QDialog* window, QBoxLayout* layout, QPushButton*& btOk, QPushButton*& btCancel)
{
    auto* buttons = new QHBoxLayout;
    btOk = new QPushButton(window);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btCancel = new QPushButton(window);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);
    // OK is left unconnected here: TSecretForm connects it to accept, and the password dialog
    // connects it to its own checks.
    QObject::connect(btCancel, &QPushButton::clicked, window, &QDialog::reject);
}

TSecretForm::TSecretForm(std::initializer_list<const char*> captionNames, QWidget* parent)
    : QDialog(parent)
{
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    for (const char* name : captionNames) {
        auto* caption = new QLabel(this);
        caption->setObjectName(QString::fromLatin1(name));
        caption->setWordWrap(true);
        layout->addWidget(caption);
    }
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEchoMode(QLineEdit::Password);
    layout->addWidget(Edit1);

    AddOkCancelRow(this, layout, btOk, btCancel);
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
}

std::optional<QString> TSecretForm::Ask()
{
    Edit1->setFocus();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return Edit1->text();
}

TGetPwdForm::TGetPwdForm(QWidget* parent)
    : TSecretForm({"Label1"}, parent)
{
    setObjectName(QStringLiteral("GetPwdForm"));
    AttachLabeler(this);
}

TPasswdForm::TPasswdForm(QWidget* parent)
    : TSecretForm({"Pass1", "Pass2", "Pass3"}, parent)
{
    setObjectName(QStringLiteral("PasswdForm"));
    AttachLabeler(this);
}

void InstallPasswordForms()
{
    InstallPasswordWindows(std::make_unique<tPasswordForms>());
}
