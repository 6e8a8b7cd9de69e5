/*
 * Builds the dialog that adds or edits a head of a multi-head XML device, and the hook that hands
 * it to the engine. The controls are built and labelled first, then filled either from the head
 * or, for a new head, from values proposed for the device. OK checks every field; NewHead turns
 * accepted values into a new head, and EditHead applies them to the existing one.
 * InstallXmlWindows puts one lasting dialog object behind the engine's head hook.
 */
#include "xml/xterm_form.h"

#include "config/input_checks.h"
#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "config/options.h"
#include "log/translate_form.h"
#include "model/net.h"
#include "platform/operator_service.h"
#include "xml/dialog_parts_form.h"
#include "xml/xml_term.h"
#include "xml/xterm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TXTermForm::TXTermForm(tXmlTerm& device, tXTerm* head, QWidget* parent)
    : QDialog(parent), fDevice(device), fHead(head)
{
    setObjectName(QStringLiteral("XTermForm"));
    buildControls();
    AttachLabeler(this);
    FormCreate();
}

void TXTermForm::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Each label is made the buddy of its field, so the label's shortcut moves the focus to that
    // field.
    const auto row = [&](int at, QLabel*& label, const char* labelName, QWidget* field) {
        label = Named(new QLabel(this), labelName);
        label->setBuddy(field);
        grid->addWidget(label, at, 0);
        grid->addWidget(field, at, 1);
    };
    eId = Named(new QLineEdit(this), "eId");
    eDescr = Named(new QLineEdit(this), "eDescr");
    cbAddress = Named(new QComboBox(this), "cbAddress");
    cbType = Named(new QComboBox(this), "cbType");
    eString = Named(new QLineEdit(this), "eString");
    cbModel = Named(new QComboBox(this), "cbModel");
    row(0, lbId, "lbId", eId);
    row(1, lbDescr, "lbDescr", eDescr);
    row(2, lbAddress, "lbAddress", cbAddress);
    row(3, lbType, "lbType", cbType);
    row(4, lbString, "lbString", eString);
    row(5, lbModel, "lbModel", cbModel);
    layout->addLayout(grid);
    layout->addLayout(OkCancelRow(this, btOk, btCancel));
    connect(btOk, &QPushButton::clicked, this, &TXTermForm::btOkClick);
}

// The lists are filled after the translation, which would otherwise look up
// their lines as keys.
void TXTermForm::FormCreate()
{
    setWindowTitle(Msg(fHead ? QStringLiteral("Modifica") : QStringLiteral("Inserzione")));
    // The address list offers 0 to heads - 1 for the device's model, each entry carrying its
    // number as data; model 1 gives 0..7.
    for (int address = 0; address < tXmlTerm::HeadsOfModel(fDevice.fXmlModel); ++address)
        cbAddress->addItem(QString::number(address), address);
    for (const QString& key : HeadTypeKeys())
        cbType->addItem(Msg(key));
    cbModel->addItems(HeadModels());
    const tHeadValues values = fHead ? HeadValuesOf(*fHead) : NewHeadValues(fDevice, *NetRoot());
    eId->setText(QString::number(values.id));
    eDescr->setText(values.description);
    // findData gives -1 for an address the list lacks, which leaves the list with no selection.
    cbAddress->setCurrentIndex(cbAddress->findData(values.address));
    cbType->setCurrentIndex(values.type);
    eString->setText(values.idValue);
    cbModel->setCurrentIndex(values.model);
}

void TXTermForm::btOkClick()
{
    try {
        LineEditField idField(*eId);
        tHeadValues values;
        values.id = CheckFieldInt(idField, -2147483646, 2147483646);
        LineEditField descrField(*eDescr);
        values.description = CheckFieldNoQuote(descrField);
        // With no selection the address is -1, and the check that follows deals with it.
        values.address = cbAddress->currentIndex() < 0 ? -1 : cbAddress->currentData().toInt();
        // A type or model list with no selection counts as entry 0.
        values.type = std::max(cbType->currentIndex(), 0);
        LineEditField stringField(*eString);
        values.idValue = CheckFieldNoQuote(stringField);
        values.model = std::max(cbModel->currentIndex(), 0);
        // A check that throws tMsgError skips the assignment and the accept, so fValues stay as
        // they were and the dialog stays open after the message.
        CheckHeadValues(values, fDevice, *NetRoot(), fHead);
        fValues = values;
        accept();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

std::unique_ptr<tElement> TXTermDialogs::NewHead(tXmlTerm& device)
{
    TXTermForm form(device, nullptr);
    if (form.exec() != QDialog::Accepted)
        return nullptr;
    return MakeHead(device, form.Values());
}

bool TXTermDialogs::EditHead(tXTerm& head)
{
    // A head whose parent is not an XML device is left unedited, and the call returns false.
    auto* device = dynamic_cast<tXmlTerm*>(head.fParent);
    if (!device)
        return false;
    TXTermForm form(*device, &head);
    if (form.exec() != QDialog::Accepted)
        return false;
    ApplyHeadValues(head, form.Values());
    return true;
}

void InstallXmlWindows()
{
    // The dialog object is static so the pointer given to the hook stays valid for the whole
    // program.
    static TXTermDialogs dialogs;
    SetHeadDialog(&dialogs);
}
