/*
 * A dialog that either inserts a terminal under fParent or edits fTerminal. The constructor builds
 * the controls, fills the tabs and addresses, then fills the fields with Propose for a new
 * terminal or ShowTerminal for an existing one. TabChanged rebuilds the type list and shows or
 * hides the controls that only the models use. IdModeChanged enables the two id fields to match.
 * OK gathers every field through Check into a Values before Store writes any of them. In insert
 * mode the new element waits in fCreated until TakeCreated hands it out.
 */
#include "editor/term_form.h"

#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "config/options.h"
#include "editor/editor_fields_form.h"
#include "editor/vanta_link.h"
#include "engine/terminal.h"
#include "kinds/kind_table.h"
#include "log/translate_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>

using namespace editor_fields;

namespace {

// Handed to EditRow for the id length field, whose value Check limits to 1 to kIdLengthMax.
constexpr int kIdLengthDigits = 2;
constexpr int kIdValueLength = 200;
// Addresses 0 to 14 fill cbAddress in order, so a combo index is the address itself; a larger
// address leaves no selection.
constexpr int kMaxAddress = 14;
constexpr int kIdLengthMax = 32;
// These match the button-group ids 1 and 2 given to rbIdLength and rbIdString in buildControls;
// rbIdNone has id 0.
constexpr int kModeLength = 1;
constexpr int kModeString = 2;

// Message keys whose list positions are the cbType indexes that Store saves as fType on every tab
// but the remote one.
const char* const kTypeKeys[] = {"TermPres", "TermAcc", "TermMens", "TermPresAcc", "TermPresMens", "TermMaster"};

QString RemoteKind()
{
    // The remote kind is the kind-table row that follows the last model row.
    return KindTable()[kind_table::kFirstModelRow + kind_table::kModelCount].keyword;
}

} // namespace

QStringList TerminalKinds()
{
    // ShowTerminal uses a kind's index in this list as the tab index, so an edited terminal's tabs
    // must be passed in this order.
    return ModelKeywords() << RemoteKind();
}

// The checked field values, held apart so that a failing check leaves the terminal as it was.
struct TTermForm::Values {
    int32_t id = 0;
    int32_t address = 0;
    QString descr;
    int32_t type = 0;
    bool programmable = false;
    bool compressed = false;
    int32_t idMode = 0;
    int32_t idLength = 0;
    QString idValue;
};

TTermForm::TTermForm(tElement& parent, tTerminal* terminal, const QStringList& kinds, QWidget* owner)
    : QDialog(owner), fParent(parent), fTerminal(terminal)
{
    setObjectName(QStringLiteral("TermForm"));
    buildControls();
    AttachLabeler(this);
    // Kinds and addresses are names and numbers, no catalogue keys.
    for (const QString& kind : kinds)
        TabSet1->addTab(kind);
    for (int address = 0; address <= kMaxAddress; ++address)
        cbAddress->addItem(QString::number(address));
    // This is connected after the tabs are added, so filling them does not run TabChanged; Propose
    // and ShowTerminal call it themselves.
    connect(TabSet1, &QTabBar::currentChanged, this, &TTermForm::TabChanged);
    if (fTerminal)
        ShowTerminal();
    else
        Propose();
}

TTermForm::~TTermForm() = default;

// Ownership passes to the caller, and any later call returns nullptr.
std::unique_ptr<tElement> TTermForm::TakeCreated()
{
    return std::move(fCreated);
}

QString TTermForm::CurrentKind() const
{
    // With no tabs the index is -1, which yields an empty text.
    return TabSet1->tabText(TabSet1->currentIndex());
}

void TTermForm::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    AddNumberAndDescription(head, this, eId, eDescr);
    layout->addLayout(head);
    TabSet1 = Named(new QTabBar(this), "TabSet1");
    layout->addWidget(TabSet1);

    auto* fields = new QGridLayout;
    cbAddress = List(this, "cbAddress");
    AddRow(fields, this, "lAddress", cbAddress);
    // Its caption follows the tab: terminal type or driver model.
    lType = new QLabel(this);
    cbType = List(this, "cbType");
    lType->setBuddy(cbType);
    // The row count is read once, so the label and the combo share the next free row.
    const int typeRow = fields->rowCount();
    fields->addWidget(lType, typeRow, 0);
    fields->addWidget(cbType, typeRow, 1);
    cbProgrammable = Named(new QCheckBox(this), "cbProgrammable");
    fields->addWidget(cbProgrammable, fields->rowCount(), 1);
    cbCompressed = Named(new QCheckBox(this), "cbCompressed");
    fields->addWidget(cbCompressed, fields->rowCount(), 1);
    rgIdMode = Named(new QGroupBox(this), "rgIdMode");
    auto* modes = new QHBoxLayout(rgIdMode);
    auto* group = new QButtonGroup(rgIdMode);
    rbIdNone = new QRadioButton(QStringLiteral("Nulla"), rgIdMode);
    rbIdLength = new QRadioButton(QStringLiteral("Id"), rgIdMode);
    rbIdString = new QRadioButton(QStringLiteral("Stringa"), rgIdMode);
    int mode = 0;
    for (QRadioButton* radio : {rbIdNone, rbIdLength, rbIdString}) {
        modes->addWidget(radio);
        // Ids 0, 1 and 2 are the values that IdMode returns for each button.
        group->addButton(radio, mode++);
    }
    fields->addWidget(rgIdMode, fields->rowCount(), 0, 1, 2);
    eIdLength = EditRow(fields, this, "eIdLength", "lIdLength", kIdLengthDigits);
    eIdValue = EditRow(fields, this, "eIdValue", "lIdValue", kIdValueLength);
    layout->addLayout(fields);

    btConfig = Named(new QPushButton(this), "btConfig");
    layout->addLayout(OkCancelRow(this, btOk, btCancel, btConfig));

    // idToggled fires for the button that was unchecked as well; IdModeChanged reads the current
    // state anyway.
    connect(group, &QButtonGroup::idToggled, this, &TTermForm::IdModeChanged);
    connect(btOk, &QPushButton::clicked, this, &TTermForm::btOkClick);
    connect(btConfig, &QPushButton::clicked, this, &TTermForm::btConfigClick);
}

// The id is one past the tree's highest id. The address is one past the parent's highest: if the
// highest is 14, 15 leaves cbAddress with no selection.
void TTermForm::Propose()
{
    eId->setText(QString::number(TreeOf(fParent).GetMaxId() + 1));
    const int address = fParent.GetMaxAddress() + 1;
    cbAddress->setCurrentIndex(address <= kMaxAddress ? address : -1);
    cbProgrammable->setChecked(true);
    cbCompressed->setChecked(true);
    rbIdNone->setChecked(true);
    TabSet1->setCurrentIndex(0);
    // setCurrentIndex(0) emits nothing when tab 0 is already current, so TabChanged is called
    // directly.
    TabChanged();
}

// TabChanged runs before cbType is set because it refills that list and resets its index to 0. The
// tab bar is disabled so an edited terminal keeps its kind.
void TTermForm::ShowTerminal()
{
    const tTerminal& terminal = *fTerminal;
    eId->setText(QString::number(terminal.fId));
    eDescr->setText(terminal.fDescr);
    TabSet1->setCurrentIndex(static_cast<int>(TerminalKinds().indexOf(terminal.fKind)));
    TabSet1->setEnabled(false);
    TabChanged();
    cbAddress->setCurrentIndex(terminal.fAddress <= kMaxAddress ? terminal.fAddress : -1);
    // A type past the list leaves no selection, and Check then stores 0.
    cbType->setCurrentIndex(terminal.fType < cbType->count() ? terminal.fType : -1);
    cbProgrammable->setChecked(terminal.fProgrammable);
    cbCompressed->setChecked(terminal.fCompressed);
    QRadioButton* const modes[] = {rbIdNone, rbIdLength, rbIdString};
    // A mode outside 0 to 2 checks no button, and IdMode then reads it as 0.
    if (terminal.fIdMode >= 0 && terminal.fIdMode <= kModeString)
        modes[terminal.fIdMode]->setChecked(true);
    IdModeChanged();
    if (terminal.fIdMode == kModeLength)
        eIdLength->setText(QString::number(terminal.fIdLength));
    // The value is shown under the same rule by which IdModeChanged enables eIdValue.
    if (terminal.fIdMode == kModeString || RemoteTab())
        eIdValue->setText(terminal.fIdValue);
}

bool TTermForm::RemoteTab() const
{
    return CurrentKind() == RemoteKind();
}

int TTermForm::IdMode() const
{
    // When no button is checked, the mode is 0.
    return rbIdString->isChecked() ? kModeString : rbIdLength->isChecked() ? kModeLength : 0;
}

// On the remote tab cbType lists the driver models and the model-only controls are hidden.
// btConfig is shown only there, and enabled only when editing an existing terminal.
void TTermForm::TabChanged()
{
    const bool remote = RemoteTab();
    cbType->clear();
    if (remote) {
        lType->setText(Msg("lTdTermModel"));
        cbType->addItems(RvModels());
    } else {
        lType->setText(Msg("ltype"));
        for (const char* key : kTypeKeys)
            cbType->addItem(Msg(QString::fromLatin1(key)));
    }
    cbType->setCurrentIndex(cbType->count() > 0 ? 0 : -1);
    // The two labels are looked up by object name.
    for (QWidget* modelOnly : std::initializer_list<QWidget*>{cbAddress, cbProgrammable, cbCompressed, rgIdMode,
                                                               eIdLength, findChild<QLabel*>("lAddress"),
                                                               findChild<QLabel*>("lIdLength")})
        modelOnly->setVisible(!remote);
    btConfig->setVisible(remote);
    btConfig->setEnabled(remote && fTerminal);
    IdModeChanged();
}

void TTermForm::IdModeChanged()
{
    // The remote tab uses eIdValue whatever the mode, and never uses eIdLength.
    eIdLength->setEnabled(!RemoteTab() && IdMode() == kModeLength);
    eIdValue->setEnabled(RemoteTab() || IdMode() == kModeString);
}

// The fields are checked in dialog order, and FailAt stops at the first field that fails. Fields
// that are disabled keep the defaults of Values: idLength 0 and an empty idValue.
TTermForm::Values TTermForm::Check() const
{
    Values values;
    values.id = ElementNumber(eId, -kMaxElementNumber, kMaxElementNumber, TreeOf(fParent), fTerminal);
    ComboBoxField address(*cbAddress);
    values.address = CheckFieldInt(address, 0, kMaxAddress);
    // IsOther lets an edited terminal keep its own address and rejects one held by any other
    // terminal of the parent.
    if (IsOther(fParent.FindTerminal(values.address), fTerminal))
        FailAt(cbAddress, Msg("AddrUsed"));
    values.descr = Description(eDescr);
    // No selection is stored as 0.
    values.type = std::max(0, cbType->currentIndex());
    values.programmable = cbProgrammable->isChecked();
    values.compressed = cbCompressed->isChecked();
    values.idMode = IdMode();
    if (eIdLength->isEnabled()) {
        LineEditField length(*eIdLength);
        values.idLength = CheckFieldInt(length, 1, kIdLengthMax);
    }
    if (eIdValue->isEnabled()) {
        values.idValue = eIdValue->text();
        if (values.idValue.contains(u'\''))
            FailAt(eIdValue, Msg("NoQuote"));
    }
    return values;
}

void TTermForm::Store(tTerminal& terminal, const Values& values) const
{
    terminal.fId = values.id;
    terminal.fAddress = values.address;
    terminal.fDescr = values.descr;
    terminal.fType = values.type;
    terminal.fProgrammable = values.programmable;
    terminal.fCompressed = values.compressed;
    terminal.fIdMode = values.idMode;
    terminal.fIdLength = values.idLength;
    terminal.fIdValue = values.idValue;
}

// Check runs before any Store, so a failing field changes nothing.
void TTermForm::btOkClick()
{
    const bool passed = Checked([this] {
        const Values values = Check();
        if (fTerminal) {
            Store(*fTerminal, values);
            return;
        }
        // An element that is not a tTerminal is dropped, and fCreated stays null, which keeps the
        // dialog open.
        std::unique_ptr<tElement> made = CreateElementOfKind(CurrentKind(), &fParent, values.id, values.descr);
        if (auto* terminal = dynamic_cast<tTerminal*>(made.get())) {
            Store(*terminal, values);
            fCreated = std::move(made);
        }
    });
    if (passed && (fTerminal || fCreated))
        accept();
}

// The fields are checked first, and only the id and type index are passed on;
// ShowTerminalConfiguration adds 1 to the type and marks the terminal as existing.
void TTermForm::btConfigClick()
{
    Checked([this] {
        const Values values = Check();
        ShowTerminalConfiguration(false, values.id, values.type, TreeOf(fParent));
    });
}
