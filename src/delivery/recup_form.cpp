/*
 * A modal dialog that loads the lines of a recovery source for correction, runs a tRecoveryRun
 * over them and shows its progress; StartRecovery checks the preconditions and opens it. The first
 * show calls FormShow, which fills the editor or falls back to a read-only, empty one. The recover
 * button creates the run, gives it the edited text or the untouched source, connects its signals
 * and starts it. runFinished reports the counts and errors, then closes the dialog or reloads what
 * is left. fBusy is set for the whole run: it blocks closing and cancelling and keeps the wait
 * cursor pushed.
 */
#include "delivery/recup_form.h"

#include "config/messages.h"
#include "delivery/backup_rotation.h"
#include "delivery/interface_library.h"
#include "delivery/rec_query_form.h"
#include "log/translate_form.h"
#include "platform/acquisition_context.h"
#include "platform/operator_service.h"
#include "users/rights.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The gauge counts thousandths of the total bytes, so 250 means a quarter done.
constexpr int kGaugeSteps = 1000;

// Sets the object name and returns the same pointer, so a control can be created, named and stored
// in one expression.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// Each key goes through Msg in the order given, and the texts are joined with CRLF.
QString joinedMsg(std::initializer_list<const char*> keys)
{
    QStringList texts;
    for (const char* key : keys)
        texts << Msg(QString::fromLatin1(key));
    return texts.join(QStringLiteral("\r\n"));
}

} // namespace

TRecupForm::TRecupForm(tRecoveryJob job, QWidget* parent)
    : QDialog(parent), fJob(std::move(job))
{
    setObjectName(QStringLiteral("RecupForm"));
    // The controls are built first, so they already exist as children when AttachLabeler(this)
    // runs.
    buildControls();
    AttachLabeler(this);
}

TRecupForm::~TRecupForm()
{
    // A dialog destroyed in the middle of a run still pops the cursor that setBusy(true) pushed.
    if (fBusy)
        QApplication::restoreOverrideCursor();
}

void TRecupForm::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    Memo1 = named(new QPlainTextEdit(this), "Memo1");
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Memo1);
    Gauge1 = named(new QProgressBar(this), "Gauge1");
    Gauge1->setRange(0, kGaugeSteps);
    Gauge1->setVisible(false);
    layout->addWidget(Gauge1);

    auto* buttons = new QHBoxLayout;
    btRecupera = named(new QPushButton(this), "btRecupera");
    btStop = named(new QPushButton(this), "btStop");
    btStop->setEnabled(false);
    btAnnulla = named(new QPushButton(this), "btAnnulla");
    buttons->addWidget(btRecupera);
    buttons->addWidget(btStop);
    buttons->addStretch();
    buttons->addWidget(btAnnulla);
    layout->addLayout(buttons);
    resize(640, 420);

    connect(btRecupera, &QPushButton::clicked, this, &TRecupForm::btRecuperaClick);
    connect(btStop, &QPushButton::clicked, this, &TRecupForm::btStopClick);
    // Cancel goes through the reject override, which does nothing while a run is going on.
    connect(btAnnulla, &QPushButton::clicked, this, &TRecupForm::reject);
}

void TRecupForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Later show events, such as a re-show after hiding, must not reload the file over the
    // operator's edits.
    if (!fShown) {
        fShown = true;
        FormShow();
    }
}

void TRecupForm::FormShow()
{
    try {
        // On tMsgError the editor is emptied and made read-only, and fEditable stays false, so the
        // recovery takes the source as it is.
        fLoaded = LoadEditableLines(fJob);
        Memo1->setPlainText(fLoaded.text);
        fEditable = true;
    } catch (const tMsgError&) {
        Memo1->clear();
        fEditable = false;
        Operator().ShowMessage(joinedMsg({"NonEd1", "NonEd2", "NonEd3", "NonEd4"}));
    }
    Memo1->setReadOnly(!fEditable);
}

void TRecupForm::setBusy(bool busy)
{
    // Qt stacks override cursors, so the cursor is pushed or popped only when the state changes;
    // two calls of setBusy(false) in a row pop only once.
    if (busy != fBusy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    fBusy = busy;
    Gauge1->setVisible(busy);
    btRecupera->setEnabled(!busy);
    btAnnulla->setEnabled(!busy);
    Memo1->setEnabled(!busy);
    // Stop is only ever switched off here; btRecuperaClick switches it on only after the run has
    // been prepared.
    if (!busy)
        btStop->setEnabled(false);
}

void TRecupForm::btRecuperaClick()
{
    setBusy(true);
    // Assigning to the unique_ptr destroys any previous run, together with its connections.
    fRun = std::make_unique<tRecoveryRun>(fJob);
    try {
        if (fEditable)
            fRun->TakeEditedLines(Memo1->toPlainText(), fLoaded);
        else
            fRun->TakeSource();
    } catch (const tMsgError& error) {
        // If preparation fails the run is dropped and busy is cleared, which also restores the
        // cursor, before the message is shown and the dialog closes.
        fRun.reset();
        setBusy(false);
        Operator().ShowMessage(error.Text());
        QDialog::reject();
        return;
    }
    // The signals are connected after preparation succeeded and before Start, so no progress or
    // finished signal is missed.
    connect(fRun.get(), &tRecoveryRun::progress, this, &TRecupForm::runProgress);
    connect(fRun.get(), &tRecoveryRun::finished, this, &TRecupForm::runFinished);
    btStop->setEnabled(true);
    Gauge1->setValue(0);
    fRun->Start();
}

void TRecupForm::btStopClick()
{
    if (fRun)
        fRun->RequestStop();
}

void TRecupForm::runProgress(qint64 bytesDone)
{
    // With a total of 4000 and 1000 bytes done the gauge shows 1000*1000/4000 = 250. A total of 0
    // shows the gauge full.
    const qint64 total = fRun->TotalBytes();
    Gauge1->setValue(total > 0 ? static_cast<int>(bytesDone * kGaugeSteps / total) : kGaugeSteps);
}

void TRecupForm::runFinished()
{
    // The results are read from the run before setBusy(false). The run stays owned by fRun until
    // the next recovery replaces it.
    const tRecoveryRun& run = *fRun;
    const bool failed = run.CurrentState() == tRecoveryRun::State::Failed;
    if (run.Rejected() > 0)
        Operator().ShowMessage(MsgFormat("Rifiut", {run.Rejected()}));
    else
        Operator().ShowMessage(MsgFormat("ProcOk", {run.Processed()}));
    if (failed)
        Operator().ShowMessage(run.ErrorText());
    if (!run.GiveBackError().isEmpty())
        Operator().ShowMessage(run.GiveBackError());
    setBusy(false);
    // A read-only source or a failed run closes the dialog; busy is already cleared by this point.
    if (!fEditable || failed) {
        QDialog::reject();
        return;
    }
    // The source now holds what is left to recover, and the window shows it;
    // a source recovered to its last line is gone.
    if (!fJob.deleteSource)
        return;
    // When the source file is still there, FormShow runs again, so the editor shows the lines that
    // are left.
    if (QFileInfo::exists(fJob.source)) {
        FormShow();
    } else {
        fLoaded = {};
        Memo1->clear();
    }
}

// Closing from the title bar is ignored while busy, just as reject is.
void TRecupForm::closeEvent(QCloseEvent* event)
{
    if (fBusy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Both the Escape key and the cancel button come here.
void TRecupForm::reject()
{
    if (!fBusy)
        QDialog::reject();
}

void StartRecovery(QWidget* parent)
{
    // The claim is held until the function returns; if another holder has it, the command does
    // nothing.
    const tRecoveryClaim claim;
    if (!claim.Held())
        return;
    if (!RequireRight(kRightRecovery))
        return;
    if (IsAcquiring()) {
        Operator().ShowMessage(joinedMsg({"Stop1", "Stop2"}));
        return;
    }
    CallSetup();
    // An interrupted recovery is dealt with before a new one is chosen; if it is kept, the
    // operator is told and the command ends.
    const tLeftoverResult leftover = RestoreInterruptedRecovery();
    if (leftover.outcome == tLeftover::Kept) {
        Operator().ShowMessage(leftover.text);
        return;
    }
    TRecQueryForm query(parent);
    if (query.exec() != QDialog::Accepted)
        return;
    const tRecoveryJob job = query.Job();
    // isFile is false for a missing path and for a directory.
    if (!QFileInfo(job.source).isFile()) {
        Operator().ShowMessage(MsgFormat("FileNotFound", {job.source}));
        return;
    }
    {
        // The inner scope destroys the dialog, and any run it owns, before the recover button is
        // updated.
        TRecupForm form(job, parent);
        form.exec();
    }
    UpdateRecoverButton();
}
