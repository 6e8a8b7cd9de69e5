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
    std::optional<QString> AskPassword() override { return TGetPwdForm().Ask(); }
    std::optional<QString> AskResetCode() override { return TPasswdForm().Ask(); }
};

} // namespace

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

    auto* buttons = new QHBoxLayout;
    btOk = new QPushButton(this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btCancel = new QPushButton(this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);

    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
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
