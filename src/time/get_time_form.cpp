/*
 * Lets the operator set the PC's date and time and choose how the time is sent automatically.
 * While the dialog is shown, a one-second timer keeps eOra on the running clock, and eData as well
 * while it still holds the clock's date. Focusing, clicking or stepping the time field stops the
 * timer, and SpeedButton1 restarts it. OK checks the fields, asks for confirmation when a chosen
 * time is more than ten minutes from the PC clock, stores the options, always sets the PC date and
 * sets the time only when the operator chose one. Errors are shown to the operator and leave the
 * dialog open.
 */
#include "time/get_time_form.h"

#include "config/formatting.h"
#include "config/input_checks.h"
#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "config/options.h"
#include "log/translate_form.h"
#include "platform/clock.h"
#include "platform/operator_service.h"
#include "time/time_fields.h"
#include "time/time_services.h"
#include "time/up_down_form.h"
#include "users/rights.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The right SetTimeCommand requires before the dialog opens.
constexpr int kTimeRight = 32;
// Beyond this distance from the PC's clock a chosen time needs confirming.
constexpr qint64 kLargeDifferenceMsec = 10 * 60 * 1000;

// Names the object and returns it, so each control is made and named in one expression.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

} // namespace

TGetTimeForm::TGetTimeForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("GetTimeForm"));
    buildControls();
    FormCreate();
    AttachLabeler(this);
}

void TGetTimeForm::buildControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* clock = new QGridLayout;
    lbData = named(new QLabel(this), "lbData");
    eData = named(new QLineEdit(this), "eData");
    eData->setInputMask(QStringLiteral("99/99/9999;_"));
    sbData = named(new TUpDown(this), "sbData");
    lbOra = named(new QLabel(this), "lbOra");
    eOra = named(new QLineEdit(this), "eOra");
    eOra->setInputMask(QStringLiteral("99:99:99;_"));
    // The filter lets eventFilter stop the running clock as soon as the operator focuses or clicks
    // the time field, before anything is typed over it.
    eOra->installEventFilter(this);
    sbOra = named(new TUpDown(this), "sbOra");
    SpeedButton1 = named(new QToolButton(this), "SpeedButton1");
    lbData->setBuddy(eData);
    lbOra->setBuddy(eOra);
    clock->addWidget(lbData, 0, 0);
    clock->addWidget(eData, 0, 1);
    clock->addWidget(sbData, 0, 2);
    clock->addWidget(lbOra, 1, 0);
    clock->addWidget(eOra, 1, 1);
    clock->addWidget(sbOra, 1, 2);
    clock->addWidget(SpeedButton1, 1, 3);
    layout->addLayout(clock);

    rgWhen = named(new QGroupBox(this), "rgWhen");
    auto* when = new QVBoxLayout(rgWhen);
    fWhen = new QButtonGroup(this);
    // Button ids 0 to 2 follow this order and are the values stored as Modality; id 0 leaves the
    // time limit unused.
    const char* const entries[] = {"Noauto", "Prefixed", "NowAndThen"};
    for (int i = 0; i < 3; ++i) {
        auto* entry = new QRadioButton(QString::fromLatin1(entries[i]), rgWhen);
        fWhen->addButton(entry, i);
        when->addWidget(entry);
    }
    auto* limit = new QHBoxLayout;
    lbTimeLimit = named(new QLabel(rgWhen), "lbTimeLimit");
    eTimeLimit = named(new QLineEdit(rgWhen), "eTimeLimit");
    // The limit holds hours and minutes only.
    eTimeLimit->setInputMask(QStringLiteral("99:99;_"));
    lbTimeLimit->setBuddy(eTimeLimit);
    limit->addWidget(lbTimeLimit);
    limit->addWidget(eTimeLimit);
    when->addLayout(limit);
    layout->addWidget(rgWhen);

    cbSendAtStart = named(new QCheckBox(this), "cbSendAtStart");
    cbSendNow = named(new QCheckBox(this), "cbSendNow");
    layout->addWidget(cbSendAtStart);
    layout->addWidget(cbSendNow);

    auto* buttons = new QHBoxLayout;
    btOk = named(new QPushButton(this), "btOk");
    btOk->setDefault(true);
    btCancel = named(new QPushButton(this), "btCancel");
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);

    Timer1 = named(new QTimer(this), "Timer1");
    // The timer ticks once a second; FormShow starts it, not the constructor.
    Timer1->setInterval(1000);

    // The clicked id is dropped because rgWhenClick reads the checked id itself.
    connect(fWhen, &QButtonGroup::idClicked, this, [this] { rgWhenClick(); });
    connect(sbData, &TUpDown::stepped, this, &TGetTimeForm::sbDataClick);
    connect(sbOra, &TUpDown::stepped, this, &TGetTimeForm::sbOraClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TGetTimeForm::SpeedButton1Click);
    connect(Timer1, &QTimer::timeout, this, &TGetTimeForm::ClockTick);
    connect(btOk, &QPushButton::clicked, this, &TGetTimeForm::btOkClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TGetTimeForm::FormCreate()
{
    const tOptions& o = Options();
    // A stored modality outside 0 to 2, say 5, falls back to 0.
    const int modality = o.Modality >= 0 && o.Modality <= 2 ? o.Modality : 0;
    fWhen->button(modality)->setChecked(true);
    // Without a modality the limit field stays blank and disabled.
    if (modality != 0)
        eTimeLimit->setText(MinutesToHhMm(o.TimeLimit));
    eTimeLimit->setEnabled(modality != 0);
    cbSendAtStart->setChecked(o.SendAtStart);
    cbSendNow->setChecked(o.SendNow);
}

void TGetTimeForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example a restore after minimising,
    // and must not restart a clock the operator has stopped.
    if (!event->spontaneous())
        FormShow();
}

void TGetTimeForm::FormShow()
{
    // Cleared so that the first showClock writes today's date whatever eData held.
    fClockDate.clear();
    showClock();
    Timer1->start();
}

bool TGetTimeForm::eventFilter(QObject* watched, QEvent* event)
{
    // The event is passed on, so focus and clicks still reach the field.
    if (watched == eOra && (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress))
        stopFollowing();
    return QDialog::eventFilter(watched, event);
}

bool TGetTimeForm::FollowsClock() const
{
    // Whether the timer is active is the only record of following.
    return Timer1->isActive();
}

void TGetTimeForm::stopFollowing()
{
    Timer1->stop();
}

// eOra shows the running time; eData the date as well, unless the operator
// has chosen another one.
void TGetTimeForm::showClock()
{
    const platform::tDateTime now = platform::Clock::Now();
    const QString today = FormatDate(now);
    // Near midnight eData still shows the date the clock wrote, so the next tick replaces it with
    // the new day. A date the operator typed no longer matches fClockDate and is left alone.
    if (fClockDate.isEmpty() || eData->text() == fClockDate)
        eData->setText(today);
    fClockDate = today;
    eOra->setText(FormatTime(now));
}

void TGetTimeForm::ClockTick()
{
    showClock();
}

void TGetTimeForm::SpeedButton1Click()
{
    // Shows the clock at once rather than a second later, then resumes following.
    showClock();
    Timer1->start();
}

int TGetTimeForm::mode() const
{
    // When no button is checked the id is −1, which is read as 0.
    return std::max(fWhen->checkedId(), 0);
}

void TGetTimeForm::rgWhenClick()
{
    eTimeLimit->setEnabled(mode() != 0);
}

void TGetTimeForm::sbDataClick(int step)
{
    // Stepping the date does not stop following; only changes to the time field do.
    try {
        LineEditField field(*eData);
        eData->setText(StepDate(field, step));
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

void TGetTimeForm::sbOraClick(int step)
{
    // Following stops first, otherwise the next tick would overwrite the stepped time.
    stopFollowing();
    try {
        LineEditField field(*eOra);
        eOra->setText(StepMinute(field, step));
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

void TGetTimeForm::btOkClick()
{
    // Date and time are checked before anything is stored. A chosen time is compared with the PC
    // clock as a difference in days turned into milliseconds. For example, 15 minutes off is about
    // 0.0104 days, or 900000 ms, which is over the 600000 limit, so the operator must confirm or
    // the dialog stays open unchanged. While following, the time must still be valid, but it is
    // neither compared nor set.
    try {
        LineEditField dateField(*eData);
        const platform::tDateTime date = CheckFieldDate(dateField);
        LineEditField timeField(*eOra);
        const platform::tDateTime time = CheckFieldTimeValue(timeField);
        const bool follows = FollowsClock();
        if (!follows) {
            const double difference = std::fabs(date + time - platform::Clock::Now());
            if (std::llround(difference * 86400000.0) > kLargeDifferenceMsec && !ConfirmMsg("InvDiff"))
                return;
        }
        const int modality = mode();
        int timeLimit = 0;
        if (modality != 0) {
            LineEditField limitField(*eTimeLimit);
            // The limit is checked only for modes that use it; otherwise zero is stored.
            timeLimit = CheckFieldTime(limitField);
        }

        tOptions& o = Options();
        o.Modality = modality;
        o.TimeLimit = timeLimit;
        o.SendAtStart = cbSendAtStart->isChecked();
        o.SendNow = cbSendNow->isChecked();
        const platform::DateFields d = platform::DecodeDate(date);
        // The date is set even while following, so a date the operator changed in eData takes
        // effect.
        SetPcDate(d.year, d.month, d.day);
        if (!follows) {
            const platform::TimeFields t = platform::DecodeTime(time);
            SetPcTime(t.hour, t.minute, t.second, t.msec);
        }
        // Options are written after the clock calls, then the dialog closes.
        WriteOptions();
        accept();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

bool ShowTimeDialog(QWidget* parent)
{
    // The form lives on the stack for one modal run.
    TGetTimeForm form(parent);
    return form.exec() == QDialog::Accepted;
}

void SetTimeCommand(QWidget* parent)
{
    // Without the right no dialog opens and AfterTimeDialog is not called.
    if (!RequireRight(kTimeRight))
        return;
    AfterTimeDialog(ShowTimeDialog(parent));
}
