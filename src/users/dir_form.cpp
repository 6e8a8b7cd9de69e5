/*
 * Builds the supervisor's password and rights dialog, fills it from the record in force, and on OK
 * checks and stores it. The constructor lays out six masked fields and two columns of eight right
 * boxes. FormCreate then fills them from Passwords(): each password is unscrambled into both its
 * field and its confirmation, and Abilitations is split so the high byte drives the manager boxes
 * and the low byte the operator boxes. btOkClick runs the entry checks and then writes through
 * StorePasswords. It accepts the dialog only when both succeed, and Abilitations() packs the boxes
 * back the same way.
 */
#include "users/dir_form.h"

#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "log/translate_form.h"
#include "platform/operator_service.h"
#include "users/password_prompts_form.h"
#include "users/passwords.h"
#include "users/rights.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Number of bits the manager's byte is moved up by in Abilitations; the operator's byte stays at
// the bottom.
constexpr int kManagerShift = 8;
// Matches the eight characters StorePasswords keeps, so a field never holds text that storing
// would cut.
constexpr int kMaxPasswordLength = 8;

// The boxes keep the names every installation's catalogue gives them: the
// eighth right came last, as boxes 15 and 16.
constexpr std::array<int, 8> kManagerBoxNumbers = {1, 2, 3, 4, 5, 6, 7, 15};
// Index i in either array is the box for kGrantableRights[i]; for example, manager box 15 and
// operator box 16 both stand for kRightRadioClock (128).
constexpr std::array<int, 8> kOperatorBoxNumbers = {8, 9, 10, 11, 12, 13, 14, 16};

template <typename T>
T* named(T* object, const QString& name)
{
    object->setObjectName(name);
    return object;
}

std::array<QCheckBox*, 8> rightBoxes(QGroupBox* group, const std::array<int, 8>& numbers)
{
    std::array<QCheckBox*, 8> boxes{};
    auto* layout = new QVBoxLayout(group);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // The object name comes from the numbers array, so the manager group's box at index 7 is
        // named CheckBox15.
        boxes[i] = named(new QCheckBox(group), QStringLiteral("CheckBox%1").arg(numbers[i]));
        layout->addWidget(boxes[i]);
    }
    return boxes;
}

uint16_t rightsOf(const std::array<QCheckBox*, 8>& boxes)
{
    uint16_t rights = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // ORs the right of each checked box; for example, boxes 0 and 5 checked give 1 | 32 = 33.
        if (boxes[i]->isChecked())
            rights |= static_cast<uint16_t>(kGrantableRights[i]);
    }
    return rights;
}

void showRights(const std::array<QCheckBox*, 8>& boxes, int rights)
{
    for (std::size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->setChecked((rights & kGrantableRights[i]) != 0);
}

} // namespace

TDirForm::TDirForm(const QString& optionsFile, QWidget* parent)
    : QDialog(parent), fOptionsFile(optionsFile)
{
    setObjectName(QStringLiteral("DirForm"));
    setModal(true);
    buildControls();
    FormCreate();
    AttachLabeler(this);
}

void TDirForm::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    lPassword = named(new QLabel(this), QStringLiteral("lPassword"));
    lConfirm = named(new QLabel(this), QStringLiteral("lConfirm"));
    grid->addWidget(lPassword, 0, 1);
    grid->addWidget(lConfirm, 0, 2);
    lSupervisor = named(new QLabel(this), QStringLiteral("lSupervisor"));
    lManager = named(new QLabel(this), QStringLiteral("lManager"));
    lOperator = named(new QLabel(this), QStringLiteral("lOperator"));
    const std::array<QLabel*, 3> levels = {lSupervisor, lManager, lOperator};
    for (std::size_t i = 0; i < fEdits.size(); ++i) {
        // Even indexes are typed fields and odd ones are confirmations; i / 2 picks the level row
        // and i % 2 the column, so i = 3 (Edit4) is the manager's confirmation in row 2, column 2.
        QLineEdit* edit = named(new QLineEdit(this), QStringLiteral("Edit%1").arg(i + 1));
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(kMaxPasswordLength);
        fEdits[i] = edit;
        const int row = static_cast<int>(i / 2) + 1;
        grid->addWidget(edit, row, static_cast<int>(i % 2) + 1);
    }
    for (std::size_t i = 0; i < levels.size(); ++i) {
        grid->addWidget(levels[i], static_cast<int>(i) + 1, 0);
        // Each level's label is tied to its typed field, fEdits[0], [2] or [4], not to the
        // confirmation.
        levels[i]->setBuddy(fEdits[i * 2]);
    }
    layout->addLayout(grid);

    auto* rights = new QHBoxLayout;
    gbManager = named(new QGroupBox(this), QStringLiteral("gbManager"));
    gbOperator = named(new QGroupBox(this), QStringLiteral("gbOperator"));
    fManagerBoxes = rightBoxes(gbManager, kManagerBoxNumbers);
    fOperatorBoxes = rightBoxes(gbOperator, kOperatorBoxNumbers);
    rights->addWidget(gbManager);
    rights->addWidget(gbOperator);
    layout->addLayout(rights);

    AddOkCancelRow(this, layout, btOk, btCancel);
    connect(btOk, &QPushButton::clicked, this, &TDirForm::btOkClick);
}

void TDirForm::FormCreate()
{
    const tPasswordRecord& record = Passwords();
    const std::array<QString, 3> passwords = {record.Supervisor, record.Manager, record.Operator};
    for (std::size_t i = 0; i < fEdits.size(); ++i)
        fEdits[i]->setText(Unscramble(passwords[i / 2]));
    showRights(fManagerBoxes, record.Abilitations >> kManagerShift);
    // The whole value is passed, but no kGrantableRights entry has a bit above 128, so the
    // manager's byte is ignored here.
    showRights(fOperatorBoxes, record.Abilitations);
}

uint16_t TDirForm::Abilitations() const
{
    // For example, manager boxes worth 33 and operator boxes worth 4 give 33 << 8 | 4 = 8452.
    return static_cast<uint16_t>(rightsOf(fManagerBoxes) << kManagerShift | rightsOf(fOperatorBoxes));
}

void TDirForm::btOkClick()
{
    try {
        std::array<LineEditField, 6> fields = {LineEditField(*fEdits[0]), LineEditField(*fEdits[1]),
                                               LineEditField(*fEdits[2]), LineEditField(*fEdits[3]),
                                               LineEditField(*fEdits[4]), LineEditField(*fEdits[5])};
        // The first fault focuses its field and raises tMsgError; its text is shown and the dialog
        // stays open for correction.
        CheckPasswordEntries({fields[0], fields[1]}, {fields[2], fields[3]}, {fields[4], fields[5]});
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
        return;
    }
    // Only the typed fields are passed; the checks have already proved each confirmation equal to
    // its field.
    if (!StorePasswords(fOptionsFile, fEdits[0]->text(), fEdits[2]->text(), fEdits[4]->text(), Abilitations())) {
        // When the write fails, the dialog stays open with the entries, and StorePasswords has not
        // changed the record in force.
        Operator().ShowMessage(MsgFormat("PassNotSaved", {fOptionsFile}));
        return;
    }
    accept();
}

bool EditPasswords(const QString& optionsFile, QWidget* parent)
{
    // The form lives on the stack and is destroyed when exec returns.
    TDirForm form(optionsFile, parent);
    return form.exec() == QDialog::Accepted;
}
