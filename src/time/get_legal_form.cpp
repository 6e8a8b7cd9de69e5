/*
 * Collects the next daylight-saving change as a day, the time the clock changes at and the time it
 * then shows, beside the last recorded change, which it only displays. FormCreate fills the fields
 * from the options. The arrows step a field's text through StepDate or StepMinute, the default
 * button fills values derived from DefaultLegalDay, and the annul button writes zeros. OK checks
 * the fields and stores the three values; any tMsgError is shown to the operator and the dialog
 * stays open. SetLegalCommand checks the operator's right, runs the dialog and tells
 * AfterLegalDialog whether it was accepted.
 */
#include "time/get_legal_form.h"

#include "config/formatting.h"
#include "config/input_checks.h"
#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "config/options.h"
#include "log/translate_form.h"
#include "platform/operator_service.h"
#include "time/time_fields.h"
#include "time/time_services.h"
#include "time/up_down_form.h"
#include "users/rights.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The right SetLegalCommand requires; without it the dialog never opens.
constexpr int kLegalRight = 64;
// The clock moves by exactly one hour at a change.
constexpr int kChangeMinutes = 60;
// From June on a change turns the clock back.
constexpr int kLastSpringMonth = 5;

// Sets the object name and returns the same object, so each control is made, named and stored in
// one expression.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// What the operator typed, without the mask's separators and blanks.
QString digitsOf(const QLineEdit* edit)
{
    // Only digits are kept, so "00/00/0000" gives "00000000", and a field left entirely blank
    // gives an empty string.
    QString digits;
    for (QChar c : edit->text()) {
        if (c.isDigit())
            digits += c;
    }
    return digits;
}

} // namespace

// The controls are built before FormCreate because it writes into the edits they create, and the
// labeler is attached last, after every named child exists.
TGetLegalForm::TGetLegalForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("GetLegalForm"));
    buildControls();
    FormCreate();
    AttachLabeler(this);
}

void TGetLegalForm::buildControls()
{
    // The grid has one row per value: label, editable field, its arrows and the recorded value.
    // lbOld sits in a fourth row, under the column of recorded values.
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;

    lbDay = named(new QLabel(this), "lbDay");
    eDay = named(new QLineEdit(this), "eDay");
    eDay->setInputMask(QStringLiteral("99/99/9999;_"));
    sbDate = named(new TUpDown(this), "sbDate");
    lbTime = named(new QLabel(this), "lbTime");
    eTime = named(new QLineEdit(this), "eTime");
    eTime->setInputMask(QStringLiteral("99:99:99;_"));
    sbTime = named(new TUpDown(this), "sbTime");
    lbNew = named(new QLabel(this), "lbNew");
    eNew = named(new QLineEdit(this), "eNew");
    eNew->setInputMask(QStringLiteral("99:99:99;_"));
    sbNew = named(new TUpDown(this), "sbNew");
    lbDay->setBuddy(eDay);
    lbTime->setBuddy(eTime);
    lbNew->setBuddy(eNew);
    sbDefault = named(new QToolButton(this), "sbDefault");
    sbAnnulla = named(new QToolButton(this), "sbAnnulla");

    lbOld = named(new QLabel(this), "lbOld");
    eOldDay = named(new QLineEdit(this), "eOldDay");
    eOldTime = named(new QLineEdit(this), "eOldTime");
    eOldNew = named(new QLineEdit(this), "eOldNew");
    // The recorded change can only be read: it takes no typing, and tabbing skips it.
    for (QLineEdit* old : {eOldDay, eOldTime, eOldNew}) {
        old->setReadOnly(true);
        old->setFocusPolicy(Qt::NoFocus);
    }

    grid->addWidget(lbDay, 0, 0);
    grid->addWidget(eDay, 0, 1);
    grid->addWidget(sbDate, 0, 2);
    grid->addWidget(eOldDay, 0, 3);
    grid->addWidget(lbTime, 1, 0);
    grid->addWidget(eTime, 1, 1);
    grid->addWidget(sbTime, 1, 2);
    grid->addWidget(eOldTime, 1, 3);
    grid->addWidget(lbNew, 2, 0);
    grid->addWidget(eNew, 2, 1);
    grid->addWidget(sbNew, 2, 2);
    grid->addWidget(eOldNew, 2, 3);
    grid->addWidget(lbOld, 3, 3);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    btOk = named(new QPushButton(this), "btOk");
    // Pressing Enter in any field triggers OK.
    btOk->setDefault(true);
    btCancel = named(new QPushButton(this), "btCancel");
    buttons->addWidget(sbDefault);
    buttons->addWidget(sbAnnulla);
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);

    connect(sbDefault, &QToolButton::clicked, this, &TGetLegalForm::sbDefaultClick);
    connect(sbAnnulla, &QToolButton::clicked, this, &TGetLegalForm::sbAnnullaClick);
    connect(sbDate, &TUpDown::stepped, this, &TGetLegalForm::sbDateClick);
    connect(sbTime, &TUpDown::stepped, this, &TGetLegalForm::sbTimeClick);
    connect(sbNew, &TUpDown::stepped, this, &TGetLegalForm::sbNewClick);
    connect(btOk, &QPushButton::clicked, this, &TGetLegalForm::btOkClick);
    // Cancel rejects directly, so nothing is checked or stored.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The editable fields start from LegalDay, LegalTime and LegalNewTime, and the read-only ones from
// the LegalOld values, which this dialog never writes.
void TGetLegalForm::FormCreate()
{
    const tOptions& o = Options();
    eDay->setText(FormatDate(o.LegalDay));
    eTime->setText(FormatTime(o.LegalTime));
    eNew->setText(FormatTime(o.LegalNewTime));
    eOldDay->setText(FormatDate(o.LegalOldDay));
    eOldTime->setText(FormatTime(o.LegalOldTime));
    eOldNew->setText(FormatTime(o.LegalOldNewTime));
}

void TGetLegalForm::sbDefaultClick()
{
    // The day is computed once and both times are derived from it, so the three fields describe
    // one change.
    const platform::tDateTime day = DefaultLegalDay();
    eDay->setText(FormatDate(day));
    eTime->setText(FormatTime(DefaultLegalTime(day)));
    eNew->setText(FormatTime(DefaultLegalNewTime(day)));
}

void TGetLegalForm::sbAnnullaClick()
{
    // btOkClick treats an all-zero day as no change and stores zero for all three values.
    eDay->setText(QStringLiteral("00/00/0000"));
    eTime->setText(QStringLiteral("00:00:00"));
    eNew->setText(eTime->text());
}

void TGetLegalForm::sbDateClick(int step)
{
    try {
        LineEditField field(*eDay);
        // When StepDate cannot step the date, the error is reported and the field keeps its text.
        eDay->setText(StepDate(field, step));
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

// Used by both time arrows; on a tMsgError the field keeps its text.
void TGetLegalForm::stepMinute(QLineEdit* edit, int step)
{
    try {
        LineEditField field(*edit);
        edit->setText(StepMinute(field, step));
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

void TGetLegalForm::sbTimeClick(int step)
{
    stepMinute(eTime, step);
}

void TGetLegalForm::sbNewClick(int step)
{
    stepMinute(eNew, step);
}

// When a day is given, the date and both times must each be valid. The new time must lie exactly
// one hour after the change time up to May, or one hour before it from June on. In March a change
// at 02:00 (minute 120) needs 03:00 (minute 180), since 180 − 120 = 60; in October a change at
// 03:00 needs 02:00. If this rule fails, the new-time field gets focus and both messages are
// raised together.
void TGetLegalForm::btOkClick()
{
    try {
        platform::tDateTime day = 0;
        platform::tDateTime changeTime = 0;
        platform::tDateTime newTime = 0;
        const QString digits = digitsOf(eDay);
        // An empty or all-zero day skips every check, and all three values stay zero.
        if (!digits.isEmpty() && digits != QStringLiteral("00000000")) {
            LineEditField dayField(*eDay);
            day = CheckFieldDate(dayField);
            LineEditField changeField(*eTime);
            changeTime = CheckFieldTimeValue(changeField);
            LineEditField newField(*eNew);
            newTime = CheckFieldTimeValue(newField);
            const int change = MinuteOfDay(changeTime);
            const int next = MinuteOfDay(newTime);
            const bool autumn = platform::DecodeDate(day).month > kLastSpringMonth;
            const bool oneHour = autumn ? change - next == kChangeMinutes : next - change == kChangeMinutes;
            if (!oneHour) {
                newField.focus();
                throw tMsgError(Msg("MsOra1") + QStringLiteral("\r\n")
                                + (autumn ? Msg("MsOra3") : Msg("MsOra2")));
            }
        }
        // The options change only after every check has passed, and they are written before the
        // dialog closes.
        tOptions& o = Options();
        o.LegalDay = day;
        o.LegalTime = changeTime;
        o.LegalNewTime = newTime;
        WriteOptions();
        accept();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

bool ShowLegalDialog(QWidget* parent)
{
    // The form lives on the stack for the one modal run.
    TGetLegalForm form(parent);
    return form.exec() == QDialog::Accepted;
}

void SetLegalCommand(QWidget* parent)
{
    // Without the right nothing opens and AfterLegalDialog is not called.
    if (!RequireRight(kLegalRight))
        return;
    AfterLegalDialog(ShowLegalDialog(parent));
}
