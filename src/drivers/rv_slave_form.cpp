/*
 * Builds the head editor dialog and the answer window and installs both as the family's windows.
 * The editor fills its address and model lists, then shows an existing head or proposes values for
 * a new one. Validate checks the fields in order, focusing the first bad one and raising its
 * message; OK keeps the values and closes, while the configuration button only passes them to the
 * configuration library. The answer window shows a read-only, selectable text.
 */
#include "drivers/rv_slave_form.h"

#include "config/input_checks.h"
#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "config/options.h"
#include "drivers/configuration_library.h"
#include "drivers/vanta_slave.h"
#include "log/translate_form.h"
#include "platform/operator_service.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kTextLength = 200;
constexpr int kFirstAddress = 2;
// Addresses 2 to 32 give 31 list items, item i standing for address i + 2.
constexpr int kLastAddress = 32;

template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

tElement& RootOf(tElement& element)
{
    // Climbs fParent to the top, so id checks cover the whole tree.
    tElement* root = &element;
    while (root->fParent)
        root = root->fParent;
    return *root;
}

// Focuses a combo box before its check raises.
class ComboField : public InputField {
public:
    // Lets a combo box stand where Refuse expects an input field.
    explicit ComboField(QComboBox& combo)
        : fCombo(combo)
    {
    }
    QString text() const override { return fCombo.currentText(); }
    void focus() override { fCombo.setFocus(); }

private:
    QComboBox& fCombo;
};

[[noreturn]] void Refuse(InputField& field, const char* key)
{
    field.focus();
    // RaiseMsg does not return; the button handlers catch the tMsgError and show its text, leaving
    // the dialog open.
    RaiseMsg(QString::fromLatin1(key));
}

class tDriverForms : public tDriverWindows {
public:
    std::optional<tSlaveValues> AskNewSlave(tElement& parent) override
    {
        // Modal: the values are read only after the dialog closed.
        TRvSlaveForm form(parent, nullptr);
        form.exec();
        return form.Values();
    }

    std::optional<tSlaveValues> AskSlaveChanges(tVantaSlave& slave) override
    {
        // An existing head is edited against its own parent, whose siblings decide which addresses
        // are taken.
        TRvSlaveForm form(*slave.fParent, &slave);
        form.exec();
        return form.Values();
    }

    void ShowResult(const QString& caption, const QString& prompt, const QString& value) override
    {
        TShowResultForm form(caption, prompt, value);
        form.exec();
    }
};

} // namespace

TRvSlaveForm::TRvSlaveForm(tElement& parent, tVantaSlave* slave, QWidget* parentWidget)
    : QDialog(parentWidget), fParent(parent), fSlave(slave)
{
    setObjectName(QStringLiteral("RvSlaveForm"));
    buildControls();
    // Labeling comes after the widgets exist and before the lists are filled.
    AttachLabeler(this);
    FormCreate();
    // A slave pointer means edit mode; null means insert mode.
    if (fSlave)
        ShowSlave();
    else
        ShowInsert();
}

void TRvSlaveForm::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* fields = new QGridLayout;
    int row = 0;
    // Each field gets a label with the field as buddy in the next grid row.
    auto addField = [&](QLabel*& label, const char* labelName, QWidget* field) {
        label = named(new QLabel(this), labelName);
        label->setBuddy(field);
        fields->addWidget(label, row, 0);
        fields->addWidget(field, row, 1);
        ++row;
    };
    eId = named(new QLineEdit(this), "eId");
    addField(lId, "lId", eId);
    eDescrizione = named(new QLineEdit(this), "eDescrizione");
    eDescrizione->setMaxLength(kTextLength);
    addField(lDescr, "lDescr", eDescrizione);
    cbAddress = named(new QComboBox(this), "cbAddress");
    addField(lRvAddress, "lRvAddress", cbAddress);
    cbTermModel = named(new QComboBox(this), "cbTermModel");
    addField(lRvtermModel, "lRvtermModel", cbTermModel);
    eTermString = named(new QLineEdit(this), "eTermString");
    eTermString->setMaxLength(kTextLength);
    addField(lRvTermString, "lRvTermString", eTermString);
    layout->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    btRvConfig = named(new QPushButton(this), "btRvConfig");
    BitBtn1 = named(new QPushButton(this), "BitBtn1");
    // Default button: Enter runs the OK check.
    BitBtn1->setDefault(true);
    BitBtn2 = named(new QPushButton(this), "BitBtn2");
    buttons->addWidget(btRvConfig);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    layout->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TRvSlaveForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(btRvConfig, &QPushButton::clicked, this, &TRvSlaveForm::btRvConfigClick);
}

// The lists are filled after the translation, which would take their lines
// for catalogue keys.
void TRvSlaveForm::FormCreate()
{
    for (int address = kFirstAddress; address <= kLastAddress; ++address)
        cbAddress->addItem(QString::number(address));
    cbAddress->setCurrentIndex(0);
    cbTermModel->addItems(RvModels());
    cbTermModel->setCurrentIndex(cbTermModel->count() > 0 ? 0 : -1);
    // The configuration button stays off for a new head; ShowSlave enables it.
    btRvConfig->setEnabled(false);
}

void TRvSlaveForm::ShowInsert()
{
    setWindowTitle(Msg("rvsInsert"));
    // One more than the highest id anywhere in the tree.
    eId->setText(QString::number(RootOf(fParent).GetMaxId() + 1));
    // The address after the highest one in use, else the first.
    const int index = fParent.GetMaxAddress() - 1;
    cbAddress->setCurrentIndex(index >= 0 && index < cbAddress->count() ? index : 0);
}

void TRvSlaveForm::ShowSlave()
{
    setWindowTitle(Msg("rvsEdit"));
    btRvConfig->setEnabled(true);
    eId->setText(QString::number(fSlave->fId));
    eDescrizione->setText(fSlave->fDescr);
    // Address 5 selects index 3, by the same offset of 2.
    cbAddress->setCurrentIndex(fSlave->fTermAddress - kFirstAddress);
    // A model beyond the list leaves no model selected.
    cbTermModel->setCurrentIndex(fSlave->fModel < cbTermModel->count() ? fSlave->fModel : -1);
    eTermString->setText(fSlave->fTermString);
}

tSlaveValues TRvSlaveForm::Validate() const
{
    LineEditField id(*eId);
    // Checks stop at the first failing field, so later fields are not looked at.
    if (id.text().size() > 2)
        Refuse(id, "IdTooLong");
    tSlaveValues values;
    values.id = CheckFieldInt(id, 1, 2147483646);
    const tElement* sameNumber = RootOf(fParent).FindById(values.id);
    // The head being edited may keep its own id; any other element with it is refused.
    if (sameNumber && sameNumber != fSlave)
        Refuse(id, "IdUsed");

    ComboField address(*cbAddress);
    bool readable = false;
    values.address = address.text().toInt(&readable);
    // An unreadable address text stands as 1.
    if (!readable)
        values.address = 1;
    const tElement* sameAddress = fParent.FindTerminal(values.address);
    // The address must be free among the parent's terminals, except for the head itself.
    if (sameAddress && sameAddress != fSlave)
        Refuse(address, "AddrUsed");

    LineEditField descr(*eDescrizione);
    values.descr = descr.text().trimmed();
    if (HasQuote(values.descr))
        Refuse(descr, "NotAlpha");

    LineEditField termString(*eTermString);
    values.termString = CheckFieldNoQuote(termString);
    // -1 when no model is selected.
    values.model = cbTermModel->currentIndex();
    return values;
}

void TRvSlaveForm::BitBtn1Click()
{
    try {
        // fValues is set only when every check passes, just before the dialog is accepted.
        fValues = Validate();
        accept();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

void TRvSlaveForm::btRvConfigClick()
{
    try {
        // Validated but not kept: this passes the values to the configuration library and leaves
        // the head unchanged.
        const tSlaveValues values = Validate();
        RvShowConfiguration(QStringLiteral("0"), values.id, values.address, values.model + 1, fParent.fId, {});
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

TShowResultForm::TShowResultForm(const QString& caption, const QString& prompt, const QString& value,
                                 QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ShowResultForm"));
    auto* layout = new QVBoxLayout(this);
    rPrompt = named(new QLabel(this), "rPrompt");
    rValue = named(new QLabel(this), "rValue");
    // Plain text, so an answer holding markup shows as it is, and it can be selected with the
    // mouse.
    rValue->setTextFormat(Qt::PlainText);
    rValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    BitBtn1 = named(new QPushButton(this), "BitBtn1");
    BitBtn1->setDefault(true);
    layout->addWidget(rPrompt);
    layout->addWidget(rValue);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    layout->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    AttachLabeler(this);
    setWindowTitle(caption);
    rPrompt->setText(prompt);
    rValue->setText(value);
}

void InstallDriverForms()
{
    // The windows replaced, if any, are returned and destroyed at once.
    InstallDriverWindows(std::make_unique<tDriverForms>());
}
