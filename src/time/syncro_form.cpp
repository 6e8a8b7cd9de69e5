/*
 * The settings window of the radio-clock synchronizer: it builds its controls in code, fills them
 * from the synchronizer's settings and writes them back through StoreSettings. OK closes the
 * window only once Validate passes; Validate checks the fields and opens or closes the port, and
 * ShowSyncSettings then stores and saves. Test does the same checks, stores and saves at once,
 * then asks for a reading and shows a wait cursor until the synchronizer answers through
 * ShowSyncResult. The window is the synchronizer's result view from its construction to its
 * destruction.
 */
#include "time/syncro_form.h"

#include "config/formatting.h"
#include "config/input_checks.h"
#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "log/translate_form.h"
#include "model/net.h"
#include "platform/operator_service.h"
#include "users/rights.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The right the operator must hold before the window opens.
constexpr int kSyncRight = 128;
// The order matches the Speed index of the settings, so the combo's index is the stored value.
const char* const kSpeeds[] = {"110", "300", "600", "1200", "2400", "4800", "9600"};

// Hands the object back so that creating and naming fit in one assignment.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// The number a field shows when it reads within the limits; else what was kept.
int readOr(const QLineEdit* edit, tSyncLimits limits, int kept)
{
    bool ok = false;
    // Trimmed, so " 3 " reads as 3; an empty or non-numeric text fails toInt.
    const int value = edit->text().trimmed().toInt(&ok);
    // Port "12" is outside 1..8, so the kept port is returned.
    return ok && value >= limits.low && value <= limits.high ? value : kept;
}

} // namespace

TSyncroForm::TSyncroForm(tSyncro& syncro, QWidget* parent)
    : QDialog(parent), fSyncro(syncro)
{
    setObjectName(QStringLiteral("SyncroForm"));
    buildControls();
    AttachLabeler(this);
    // Baud rates are numbers in every language.
    for (const char* speed : kSpeeds)
        cbSpeed->addItem(QString::fromLatin1(speed));
    // The speeds must be in the combo before this; on an empty combo setCurrentIndex(s.Speed)
    // selects nothing.
    FormCreate();
    fSyncro.SetResultView(this);
}

TSyncroForm::~TSyncroForm()
{
    // Unregistered first, so a reading that ends after the window is gone does not reach it;
    // StopWaiting restores the cursor if a Test was still pending.
    fSyncro.SetResultView(nullptr);
    StopWaiting();
}

void TSyncroForm::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    cbUseIt = named(new QCheckBox(this), "cbUseIt");
    cbOrolo3000 = named(new QCheckBox(this), "cbOrolo3000");
    cbIgnora = named(new QCheckBox(this), "cbIgnora");
    cbUpdate = named(new QCheckBox(this), "cbUpdate");
    cbInvia = named(new QCheckBox(this), "cbInvia");
    for (QCheckBox* box : {cbUseIt, cbOrolo3000, cbIgnora, cbUpdate, cbInvia})
        layout->addWidget(box);

    auto* fields = new QGridLayout;
    int row = 0;
    // The row counter is captured by reference, so the order of the calls sets the order of the
    // rows.
    auto addField = [&](QLabel*& label, const char* labelName, QWidget* field) {
        label = named(new QLabel(this), labelName);
        label->setBuddy(field);
        fields->addWidget(label, row, 0);
        fields->addWidget(field, row, 1);
        ++row;
    };
    eOra = named(new QLineEdit(this), "eOra");
    // Every character is a required digit, so the text always has the hh:mm:ss shape.
    eOra->setInputMask(QStringLiteral("99:99:99;_"));
    addField(lbOra, "lbOra", eOra);
    ePorta = named(new QLineEdit(this), "ePorta");
    addField(lbPorta, "lbPorta", ePorta);
    cbSpeed = named(new QComboBox(this), "cbSpeed");
    addField(lbSpeed, "lbSpeed", cbSpeed);
    eTolleranza = named(new QLineEdit(this), "eTolleranza");
    addField(lbTolleranza, "lbTolleranza", eTolleranza);
    eRetry = named(new QLineEdit(this), "eRetry");
    addField(lbRetry, "lbRetry", eRetry);
    einterval = named(new QLineEdit(this), "einterval");
    addField(lbInterval, "lbInterval", einterval);
    eEsito = named(new QLineEdit(this), "eEsito");
    eEsito->setReadOnly(true);
    addField(lbEsito, "lbEsito", eEsito);
    eLast = named(new QLineEdit(this), "eLast");
    eLast->setReadOnly(true);
    addField(lbLast, "lbLast", eLast);
    layout->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    btTest = named(new QPushButton(this), "btTest");
    btOk = named(new QPushButton(this), "btOk");
    btOk->setDefault(true);
    btCancel = named(new QPushButton(this), "btCancel");
    buttons->addWidget(btTest);
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);

    connect(cbUseIt, &QCheckBox::toggled, this, &TSyncroForm::UpdateEnabling);
    connect(cbUpdate, &QCheckBox::toggled, this, &TSyncroForm::UpdateEnabling);
    connect(btOk, &QPushButton::clicked, this, &TSyncroForm::btOkClick);
    // Cancel stores nothing, but what Validate or Test already did to the port or saved stays.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btTest, &QPushButton::clicked, this, &TSyncroForm::btTestClick);
}

void TSyncroForm::FormCreate()
{
    const tSyncSettings& s = fSyncro.Settings();
    // Effective, not UseSynchro: the box is off while option "Clock" is off, and storing writes
    // that back as UseSynchro.
    cbUseIt->setChecked(fSyncro.Effective());
    cbOrolo3000->setChecked(s.Orolo3000);
    cbIgnora->setChecked(s.IgnoreNoSyncro);
    cbUpdate->setChecked(s.UpdatePc);
    cbInvia->setChecked(s.SendToterminals);
    eOra->setText(FormatTime(s.Time));
    ePorta->setText(QString::number(s.Port));
    cbSpeed->setCurrentIndex(s.Speed);
    eTolleranza->setText(QString::number(s.Tollerance));
    eRetry->setText(QString::number(s.Retry));
    einterval->setText(QString::number(s.Interval));
    eEsito->setText(s.Result);
    eLast->setText(s.LastReceived);
    // Needed because setChecked emits toggled only when the state changes; a box that stays
    // unchecked would leave every field enabled.
    UpdateEnabling();
}

void TSyncroForm::UpdateEnabling()
{
    const bool on = cbUseIt->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{cbOrolo3000, cbIgnora, cbUpdate, eOra, ePorta, cbSpeed,
                                                      eTolleranza, eRetry, einterval})
        w->setEnabled(on);
    // Sending the time to the terminals is offered only together with setting the PC's clock.
    cbInvia->setEnabled(on && cbUpdate->isChecked());
}

void TSyncroForm::Validate()
{
    // With the synchronizer switched off nothing is checked, and the port closes at once, on Test
    // as well as OK.
    if (!cbUseIt->isChecked()) {
        fSyncro.ClosePort();
        return;
    }
    LineEditField time(*eOra);
    // Each check raises with the focus on its field, so the first faulty field from the top stops
    // the rest.
    CheckFieldTimeValue(time);
    LineEditField port(*ePorta);
    const int portNumber = CheckFieldInt(port, kSyncPortLimits.low, kSyncPortLimits.high);
    LineEditField tolerance(*eTolleranza);
    CheckFieldInt(tolerance, kSyncTolleranceLimits.low, kSyncTolleranceLimits.high);
    LineEditField retry(*eRetry);
    CheckFieldInt(retry, kSyncRetryLimits.low, kSyncRetryLimits.high);
    LineEditField interval(*einterval);
    CheckFieldInt(interval, kSyncIntervalLimits.low, kSyncIntervalLimits.high);
    tNet* root = NetRoot();
    // Lines are looked up counting from 0, ports from 1; without a net root this check is skipped.
    if (root && root->FindLine(portNumber - 1)) {
        port.focus();
        RaiseMsg("PortUsed");
    }
    try {
        fSyncro.OpenPort(portNumber, cbSpeed->currentIndex());
    } catch (const tMsgError&) {
        // The focus goes to the port field, then the error goes on to btOkClick or btTestClick,
        // which shows it.
        port.focus();
        throw;
    }
}

void TSyncroForm::StoreSettings()
{
    tSyncSettings& s = fSyncro.Settings();
    s.UseSynchro = cbUseIt->isChecked();
    s.Orolo3000 = cbOrolo3000->isChecked();
    s.IgnoreNoSyncro = cbIgnora->isChecked();
    s.UpdatePc = cbUpdate->isChecked();
    s.SendToterminals = cbInvia->isChecked();
    // An unreadable time keeps the old one.
    if (const std::optional<platform::tDateTime> time = ParseTime(eOra->text()))
        s.Time = *time;
    s.Port = readOr(ePorta, kSyncPortLimits, s.Port);
    // With no item selected the index is -1, and the stored speed stays.
    s.Speed = cbSpeed->currentIndex() >= 0 ? cbSpeed->currentIndex() : s.Speed;
    s.Tollerance = readOr(eTolleranza, kSyncTolleranceLimits, s.Tollerance);
    s.Retry = readOr(eRetry, kSyncRetryLimits, s.Retry);
    s.Interval = readOr(einterval, kSyncIntervalLimits, s.Interval);
}

void TSyncroForm::btOkClick()
{
    try {
        Validate();
        // Reached only when Validate did not raise; on an error the window stays open.
        accept();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

void TSyncroForm::btTestClick()
{
    try {
        Validate();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
        return;
    }
    // Settings are stored and saved before the reading, so a later Cancel does not undo them.
    StoreSettings();
    fSyncro.SaveSyncSettings();
    // Cleared so the old outcome is not taken for the new one.
    eEsito->clear();
    // Guarded so that repeated Test clicks push the override cursor only once, matching the single
    // restore in StopWaiting.
    if (!fWaiting) {
        fWaiting = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // The outcome arrives later through ShowSyncResult.
    fSyncro.RequestNow();
}

void TSyncroForm::ShowSyncResult(const QString& result, const QString& lastReceived)
{
    eEsito->setText(result);
    eLast->setText(lastReceived);
    StopWaiting();
}

void TSyncroForm::StopWaiting()
{
    // Returns at once when no Test is pending.
    if (!fWaiting)
        return;
    fWaiting = false;
    QApplication::restoreOverrideCursor();
}

void ShowSyncSettings(tSyncro& syncro, QWidget* parent)
{
    if (!RequireRight(kSyncRight))
        return;
    // On the stack: StoreSettings below runs after exec, while the window still exists.
    TSyncroForm form(syncro, parent);
    if (form.exec() != QDialog::Accepted)
        return;
    form.StoreSettings();
    syncro.SaveSyncSettings();
}
