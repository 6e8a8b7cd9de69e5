/*
 * Builds the dialog that creates or edits a telephone entry and installs it as the tTelephonDialog
 * used for inserting and editing entries. The constructor lays out the controls and fills them
 * from the entry, or with defaults for a new one. ModeClick enables only the hour fields of the
 * chosen plan mode. OKBtnClick reads and checks every field, and each refusal focuses the
 * offending field and raises a message that is caught at the end of OKBtnClick. The entry is
 * written only after all checks pass, and in insert mode the new entry is held until TakeCreated
 * hands it over.
 */
#include "remote/telephon_form.h"

#include "config/input_checks.h"
#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "log/translate_form.h"
#include "platform/operator_service.h"
#include "remote/modem.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// These limits set the maximum lengths of the description, the id text and the dial string, and
// the highest id OK accepts.
constexpr int kMaxDescr = 80;
constexpr int kMaxIdDigits = 10;
constexpr int32_t kMaxId = 2147483646;
constexpr int kMaxNumber = 40;
// These are the only characters a dial string may contain; a semicolon is allowed, but only as the
// last character.
const QString kDialChars = QStringLiteral("0123456789!$+,;VW^@");

// Sets the object name and returns the object, so a control can be created, named and stored in
// one expression.
template <typename T>
T* named(T* object, const QString& name)
{
    object->setObjectName(name);
    return object;
}

// Follows fParent links up to the element that has none; ids are checked and numbered across this
// whole tree.
tElement& TreeRoot(tElement& element)
{
    tElement* root = &element;
    while (root->fParent)
        root = root->fParent;
    return *root;
}

// A field with only the mask's separator and blanks is a time not set.
int ReadHour(QLineEdit& edit)
{
    // Removing the colon and trimming leaves nothing in an untouched field, which gives
    // kHourNotSet; any typed character sends the field to CheckFieldTime.
    QString typed = edit.text();
    typed.remove(u':');
    if (typed.trimmed().isEmpty())
        return tTelephon::kHourNotSet;
    LineEditField field(edit);
    return CheckFieldTime(field);
}

[[noreturn]] void Refuse(QLineEdit& edit, const char* key)
{
    // Focuses the field before raising, so the user lands on it when the message appears; because
    // the function never returns, the check that called it stops here.
    LineEditField field(edit);
    field.focus();
    RaiseMsg(QString::fromLatin1(key));
}

// A triple first, last, interval is checked only when all three are set.
void CheckTriple(const std::array<int32_t, tTelephon::kHourCount>& hours,
                 const std::array<QLineEdit*, tTelephon::kHourCount>& edits, int first)
{
    const int32_t start = hours[first];
    const int32_t end = hours[first + 1];
    const int32_t interval = hours[first + 2];
    // If any member of the triple is unset, every test is skipped.
    if (start == tTelephon::kHourNotSet || end == tTelephon::kHourNotSet || interval == tTelephon::kHourNotSet)
        return;
    // The tests run in order and the first failure stops the rest: first equal to last, then a
    // zero interval, then an interval larger than the span. Example: 08:00 to 09:00 (480 and 540)
    // with an interval of 90 fails the last test, since 60 < 90.
    if (start == end)
        Refuse(*edits[first + 1], "DiffNull");
    if (interval == 0)
        Refuse(*edits[first + 2], "IntNull");
    if (std::abs(end - start) < interval)
        Refuse(*edits[first + 2], "IntBig");
}

QString HourText(int32_t minutes)
{
    if (minutes == tTelephon::kHourNotSet)
        return {};
    // Example: 605 minutes gives 10:05, and a time not set gives an empty field, which ReadHour
    // reads back as not set.
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

class tTelephonForms final : public tTelephonDialog {
public:
    // Returns the entry built by OK, or nullptr when the dialog was cancelled.
    std::unique_ptr<tTelephon> Insert(tModem& modem) override
    {
        TTelephonForm form(modem, nullptr);
        return form.exec() == QDialog::Accepted ? form.TakeCreated() : nullptr;
    }
    bool Edit(tTelephon& entry) override
    {
        // The entry's parent is passed as the modem; in edit mode the form uses it only to find
        // the tree root.
        TTelephonForm form(*entry.fParent, &entry);
        return form.exec() == QDialog::Accepted;
    }
};

} // namespace

TTelephonForm::TTelephonForm(tElement& modem, tTelephon* entry, QWidget* parent)
    : QDialog(parent), fModem(modem), fEntry(entry)
{
    setObjectName(QStringLiteral("TelephonForm"));
    // The controls must exist before FormCreate fills them, and the labeler is attached after both
    // steps.
    buildControls();
    FormCreate();
    AttachLabeler(this);
}

void TTelephonForm::buildControls()
{
    lbId = named(new QLabel(this), QStringLiteral("lbId"));
    eId = named(new QLineEdit(this), QStringLiteral("eId"));
    eId->setMaxLength(kMaxIdDigits);
    lbDescr = named(new QLabel(this), QStringLiteral("lbDescr"));
    eDescr = named(new QLineEdit(this), QStringLiteral("eDescr"));
    eDescr->setMaxLength(kMaxDescr);
    lbNumber = named(new QLabel(this), QStringLiteral("lbNumber"));
    eNumber = named(new QLineEdit(this), QStringLiteral("eNumber"));
    eNumber->setMaxLength(kMaxNumber);
    lbId->setBuddy(eId);
    lbDescr->setBuddy(eDescr);
    lbNumber->setBuddy(eNumber);
    rbInterval = named(new QRadioButton(this), QStringLiteral("rbInterval"));
    rbFixed = named(new QRadioButton(this), QStringLiteral("rbFixed"));
    for (int i = 0; i < tTelephon::kHourCount; ++i) {
        // Hour fields are named eH01..eH36 to match the keys H01..H36; the mask takes HH:MM, with
        // _ as the blank character.
        eHours[i] = named(new QLineEdit(this), QStringLiteral("eH%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        eHours[i]->setInputMask(QStringLiteral("99:99;_"));
    }
    OKBtn = named(new QPushButton(this), QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = named(new QPushButton(this), QStringLiteral("CancelBtn"));

    auto* identity = new QGridLayout;
    identity->addWidget(lbId, 0, 0);
    identity->addWidget(eId, 0, 1);
    identity->addWidget(lbDescr, 1, 0);
    identity->addWidget(eDescr, 1, 1);
    identity->addWidget(lbNumber, 2, 0);
    identity->addWidget(eNumber, 2, 1);

    // Interval plan: one row per group of days, columns first, last, interval.
    auto* intervals = new QGridLayout;
    const char* const columns[] = {"lbFirst", "lbLast", "lbEvery"};
    for (int c = 0; c < 3; ++c)
        intervals->addWidget(named(new QLabel(this), QString::fromLatin1(columns[c])), 0, c + 1);
    intervals->addWidget(named(new QLabel(this), QStringLiteral("lbIntervalWork")), 1, 0);
    intervals->addWidget(named(new QLabel(this), QStringLiteral("lbIntervalWeekend")), 2, 0);
    // Field i goes to row 1 + i / 3, column 1 + i % 3, which puts H01..H03 on the working-day row
    // and H04..H06 on the weekend row.
    for (int i = 0; i < 6; ++i)
        intervals->addWidget(eHours[i], 1 + i / 3, 1 + i % 3);

    // Fixed hours: one row of fifteen per group of days.
    auto* fixed = new QGridLayout;
    fixed->addWidget(named(new QLabel(this), QStringLiteral("lbFixedWork")), 0, 0);
    fixed->addWidget(named(new QLabel(this), QStringLiteral("lbFixedWeekend")), 1, 0);
    // Field 6 + i goes to row i / 15, column 1 + i % 15; for example, i = 15 puts H22 first on the
    // weekend row.
    for (int i = 0; i < 2 * tTelephon::kFixedCount; ++i)
        fixed->addWidget(eHours[tTelephon::kWorkFixedFirst + i], i / tTelephon::kFixedCount,
                         1 + i % tTelephon::kFixedCount);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(identity);
    layout->addWidget(rbInterval);
    layout->addLayout(intervals);
    layout->addWidget(rbFixed);
    layout->addLayout(fixed);
    layout->addLayout(buttons);

    // Only rbInterval is connected: the two radio buttons share a parent and exclude each other,
    // so switching from one to the other always toggles rbInterval.
    connect(rbInterval, &QRadioButton::toggled, this, &TTelephonForm::ModeClick);
    connect(OKBtn, &QPushButton::clicked, this, &TTelephonForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TTelephonForm::FormCreate()
{
    if (!fEntry) {
        // A new entry proposes the id after the tree's highest and starts in fixed-hours mode.
        eId->setText(QString::number(TreeRoot(fModem).GetMaxId() + 1));
        rbFixed->setChecked(true);
        // Called directly because checking rbFixed while neither button was checked does not
        // toggle rbInterval.
        ModeClick();
        return;
    }
    eId->setText(QString::number(fEntry->fId));
    eDescr->setText(fEntry->fDescr);
    eNumber->setText(fEntry->fNumber);
    for (int i = 0; i < tTelephon::kHourCount; ++i)
        eHours[i]->setText(HourText(fEntry->fHours[i]));
    (fEntry->fIntervalMode ? rbInterval : rbFixed)->setChecked(true);
    // Called directly for the same reason: choosing rbFixed from the unchecked state sends no
    // toggled signal.
    ModeClick();
}

void TTelephonForm::ModeClick()
{
    const bool intervals = rbInterval->isChecked();
    // Fields H01..H06 are enabled only in interval mode, and the other 30 only in fixed mode.
    for (int i = 0; i < tTelephon::kHourCount; ++i)
        eHours[i]->setEnabled((i < tTelephon::kWorkFixedFirst) == intervals);
}

void TTelephonForm::OKBtnClick()
{
    try {
        LineEditField idField(*eId);
        // The id must lie in 1..kMaxId and belong to no other element of the tree; an edited entry
        // may keep its own id.
        const int32_t id = CheckFieldInt(idField, 1, kMaxId);
        const tElement* holder = TreeRoot(fModem).FindById(id);
        if (holder && holder != fEntry)
            Refuse(*eId, "IdUsed");

        const QString number = eNumber->text();
        if (number.trimmed().isEmpty())
            Refuse(*eNumber, "ReqTel");
        if (HasCharOutside(number, kDialChars))
            Refuse(*eNumber, "InvChTel");
        // Example: 0123; passes, while 01;23 is refused.
        const qsizetype semicolon = number.indexOf(u';');
        if (semicolon >= 0 && semicolon != number.size() - 1)
            Refuse(*eNumber, "InvSemicolonTel");

        std::array<int32_t, tTelephon::kHourCount> hours{};
        // The interval fields are read and checked as triples before the fixed fields are read, so
        // their errors show first; fields of the mode not chosen are still read, checked and
        // saved.
        for (int i = 0; i < tTelephon::kWorkFixedFirst; ++i)
            hours[i] = ReadHour(*eHours[i]);
        CheckTriple(hours, eHours, tTelephon::kWorkIntervalFirst);
        CheckTriple(hours, eHours, tTelephon::kWeekendIntervalFirst);
        for (int i = tTelephon::kWorkFixedFirst; i < tTelephon::kHourCount; ++i)
            hours[i] = ReadHour(*eHours[i]);

        // Nothing has been written up to this point, so each refusal above leaves the entry as it
        // was.
        tTelephon* entry = fEntry;
        if (!entry) {
            // In insert mode, the entry is created under fModem with kind TELEPHON and held in
            // fCreated until TakeCreated.
            fCreated = std::make_unique<tTelephon>(&fModem, id, eDescr->text(), QStringLiteral("TELEPHON"));
            entry = fCreated.get();
        }
        entry->fId = id;
        entry->fDescr = eDescr->text();
        entry->fNumber = number;
        entry->fIntervalMode = rbInterval->isChecked();
        entry->fHours = hours;
        // Drops any call scheduled under the old settings.
        entry->ClearSchedule();
        accept();
    } catch (const tMsgError& error) {
        // Each refusal ends up here: its text is shown and the dialog stays open so the field can
        // be corrected.
        Operator().ShowMessage(error.Text());
    }
}

void InstallTelephonForms()
{
    // Replaces whatever dialog was installed before; the returned previous dialog is discarded.
    InstallTelephonDialog(std::make_unique<tTelephonForms>());
}
