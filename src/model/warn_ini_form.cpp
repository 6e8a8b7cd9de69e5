/*
 * Builds the modal warning with message 51 as its header, the error code's text below it, and
 * three buttons. OK maps to Edit, Cancel to EndProgram, and BitBtn1 to Reinitialise after a
 * confirmation. Closing the dialog any other way leaves the initial EndProgram choice.
 */
#include "model/warn_ini_form.h"

#include "config/messages.h"
#include "log/translate_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* NamedButton(QWidget* owner, const QString& name)
{
    auto* button = new QPushButton(owner);
    button->setObjectName(name);
    return button;
}

} // namespace

TWarnIniForm::TWarnIniForm(const tStructureError& error, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("WarnIniForm"));
    setModal(true);
    lHeader = new QLabel(this);
    lHeader->setObjectName(QStringLiteral("lHeader"));
    lMessage = new QLabel(this);
    lMessage->setObjectName(QStringLiteral("lMessage"));
    lMessage->setWordWrap(true);
    OKBtn = NamedButton(this, QStringLiteral("OKBtn"));
    // As the default button, OK makes Enter choose Edit.
    OKBtn->setDefault(true);
    CancelBtn = NamedButton(this, QStringLiteral("CancelBtn"));
    BitBtn1 = NamedButton(this, QStringLiteral("BitBtn1"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lHeader);
    layout->addWidget(lMessage);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, &TWarnIniForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TWarnIniForm::CancelBtnClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TWarnIniForm::BitBtn1Click);

    AttachLabeler(this);
    lHeader->setText(MsgByNumber(51));
    lMessage->setText(MsgByNumber(error.code));
}

void TWarnIniForm::OKBtnClick()
{
    fChoice = tStructureChoice::Edit;
    accept();
}

void TWarnIniForm::CancelBtnClick()
{
    fChoice = tStructureChoice::EndProgram;
    reject();
}

void TWarnIniForm::BitBtn1Click()
{
    // Declining the confirmation returns with the dialog still open and the choice unchanged, so
    // the operator can still pick another button.
    if (!AskOkCancel(Msg("WIni1") + QStringLiteral("\r\n") + Msg("WIni2") + QStringLiteral("\r\n") + Msg("WIni3")))
        return;
    fChoice = tStructureChoice::Reinitialise;
    accept();
}
