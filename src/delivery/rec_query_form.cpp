/*
 * Dialog that builds a recovery job: the source (the library's discard file, its backup file or
 * any file), whether recovered lines leave it, and an optional filter of ranges. The controls are
 * built in code and given object names, then the labeler is attached and FormShow sets the
 * defaults. OK runs Validate, which raises at the first faulty field. The fault is shown and the
 * dialog stays open; otherwise the options are written, the dialog is accepted, and Job returns
 * the result.
 */
#include "delivery/rec_query_form.h"

#include "config/files.h"
#include "config/input_checks.h"
#include "config/labeler.h"
#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "config/options.h"
#include "config/profile_file.h"
#include "delivery/library_files.h"
#include "log/translate_form.h"
#include "platform/operator_service.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Returns the same pointer, so a widget can be created and named in one expression.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// A masked entry shows its separators even when nothing was typed.
bool isBlank(const QLineEdit* edit)
{
    // For example the date mask's empty "__/__/____" counts as blank, as does an empty or
    // all-space text.
    for (QChar c : edit->text()) {
        if (c != u' ' && c != u'/' && c != u':' && c != u'_')
            return false;
    }
    return true;
}

// An integer field, or value left at its default when blank.
void readInt(QLineEdit* edit, int max, int& value)
{
    // A blank field keeps the default already in value; otherwise CheckFieldInt reads it against
    // the range 0 to max.
    if (isBlank(edit))
        return;
    LineEditField field(*edit);
    value = CheckFieldInt(field, 0, max);
}

template <typename T>
void requireOrdered(const T& from, const T& to, QLineEdit* fromEdit, const char* key)
{
    // Equal bounds pass. The focus is set before raising, so the message appears with the faulty
    // field focused.
    if (from > to) {
        LineEditField(*fromEdit).focus();
        RaiseMsg(QString::fromLatin1(key));
    }
}

} // namespace

TRecQueryForm::TRecQueryForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("RecQueryForm"));
    buildControls();
    // FormShow formats the radio texts, which buildControls leaves empty, so it runs after the
    // labeler is attached.
    fLabeler = AttachLabeler(this);
    FormShow();
}

void TRecQueryForm::buildControls()
{
    auto* layout = new QVBoxLayout(this);

    gbOrigine = named(new QGroupBox(this), "gbOrigine");
    auto* sources = new QGridLayout(gbOrigine);
    rbScarti = named(new QRadioButton(gbOrigine), "rbScarti");
    rbbackup = named(new QRadioButton(gbOrigine), "rbbackup");
    rbFile = named(new QRadioButton(gbOrigine), "rbFile");
    eFile = named(new QLineEdit(gbOrigine), "eFile");
    btFile = named(new QPushButton(gbOrigine), "btFile");
    sources->addWidget(rbScarti, 0, 0, 1, 3);
    sources->addWidget(rbbackup, 1, 0, 1, 3);
    sources->addWidget(rbFile, 2, 0);
    sources->addWidget(eFile, 2, 1);
    sources->addWidget(btFile, 2, 2);
    layout->addWidget(gbOrigine);

    cbCancella = named(new QCheckBox(this), "cbCancella");
    cbUseFilter = named(new QCheckBox(this), "cbUseFilter");
    layout->addWidget(cbCancella);
    layout->addWidget(cbUseFilter);

    gbFiltro = named(new QGroupBox(this), "gbFiltro");
    auto* filter = new QGridLayout(gbFiltro);
    lbDa = named(new QLabel(gbFiltro), "lbDa");
    lbA = named(new QLabel(gbFiltro), "lbA");
    filter->addWidget(lbDa, 0, 1);
    filter->addWidget(lbA, 0, 2);
    int row = 1;
    // Assigns through references to the member pointers. It applies the mask, if any, to both
    // edits, makes the "from" edit the label's buddy, and adds one grid row.
    auto addRange = [&](QLabel*& label, const char* labelName, QLineEdit*& from, const char* fromName, QLineEdit*& to,
                        const char* toName, const QString& mask) {
        label = named(new QLabel(gbFiltro), labelName);
        from = named(new QLineEdit(gbFiltro), fromName);
        to = named(new QLineEdit(gbFiltro), toName);
        for (QLineEdit* edit : {from, to}) {
            if (!mask.isEmpty())
                edit->setInputMask(mask);
        }
        label->setBuddy(from);
        filter->addWidget(label, row, 0);
        filter->addWidget(from, row, 1);
        filter->addWidget(to, row, 2);
        ++row;
    };
    addRange(lbId, "lbId", eDaId, "eDaId", eaId, "eaId", {});
    addRange(lbTerm, "lbTerm", eDaTerm, "eDaTerm", eaTerm, "eaTerm", {});
    addRange(lbBadge, "lbBadge", edaBadge, "edaBadge", eABadge, "eABadge", {});
    cbNumerico = named(new QCheckBox(gbFiltro), "cbNumerico");
    // The numeric-badge box takes its own row under the badge range, spanning both columns; row++
    // keeps the next ranges below it.
    filter->addWidget(cbNumerico, row++, 1, 1, 2);
    // In these masks '9' is a digit and '_' is the blank character, which isBlank ignores.
    addRange(lbData, "lbData", eDaData, "eDaData", eAData, "eAData", QStringLiteral("99/99/9999;_"));
    addRange(lbOra, "lbOra", edaOra, "edaOra", eAOra, "eAOra", QStringLiteral("99:99;_"));
    addRange(lbCausale, "lbCausale", eDaCausale, "eDaCausale", eACausale, "eACausale", {});
    layout->addWidget(gbFiltro);

    auto* buttons = new QHBoxLayout;
    btok = named(new QPushButton(this), "btok");
    btok->setDefault(true);
    btCancel = named(new QPushButton(this), "btCancel");
    buttons->addStretch();
    buttons->addWidget(btok);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);

    // toggled fires for the button turned off as well as the one turned on; sourceChanged only
    // reads the current state, so the extra calls do no harm.
    for (QRadioButton* source : {rbScarti, rbbackup, rbFile})
        connect(source, &QRadioButton::toggled, this, &TRecQueryForm::sourceChanged);
    connect(btFile, &QPushButton::clicked, this, &TRecQueryForm::btFileClick);
    connect(btok, &QPushButton::clicked, this, &TRecQueryForm::btokClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TRecQueryForm::FormShow()
{
    const ProfileFile options(OptionsFileName());
    // The file names are reread from the library's section each time the dialog is built.
    fGarbageFile = options.ReadString(LibrarySection(), QStringLiteral("GarbageFile"));
    fBackupFile = options.ReadString(LibrarySection(), QStringLiteral("BackupFile"));
    rbScarti->setText(FormatText(rbScarti->text(), {fGarbageFile}));
    rbbackup->setText(FormatText(rbbackup->text(), {fBackupFile}));
    cbCancella->setChecked(true);
    cbNumerico->setChecked(true);
    cbUseFilter->setChecked(false);
    rbScarti->setChecked(true);
    // Called directly because setChecked on an already-checked button emits no toggled signal.
    sourceChanged();
}

// The backup file is never emptied; another file always is.
void TRecQueryForm::sourceChanged()
{
    if (rbbackup->isChecked()) {
        cbCancella->setChecked(false);
        cbCancella->setEnabled(false);
    } else if (rbFile->isChecked()) {
        cbCancella->setChecked(true);
        cbCancella->setEnabled(false);
    } else {
        // For the discard file the operator chooses; the box keeps its last state. For example,
        // after switching from the backup file it stays unchecked.
        cbCancella->setEnabled(true);
    }
    eFile->setEnabled(rbFile->isChecked());
    btFile->setEnabled(rbFile->isChecked());
}

void TRecQueryForm::btFileClick()
{
    // The dialog starts in the program folder when the field is empty, else at the typed path. A
    // cancelled dialog returns an empty name and leaves the field as it was.
    const QString name = QFileDialog::getOpenFileName(this, fLabeler->LMsg(QStringLiteral("OpenDialog1")),
                                                      eFile->text().isEmpty() ? ProgramFolder() : eFile->text());
    if (!name.isEmpty())
        eFile->setText(name);
}

tRecoveryJob TRecQueryForm::Validate()
{
    tRecoveryJob job;
    if (rbFile->isChecked()) {
        if (eFile->text().trimmed().isEmpty()) {
            LineEditField(*eFile).focus();
            RaiseMsg("FileError");
        }
        job.source = eFile->text().trimmed();
    } else {
        // Discard and backup names go through LibraryFilePath, so relative names resolve into the
        // program folder.
        job.source = LibraryFilePath(rbScarti->isChecked() ? fGarbageFile : fBackupFile);
    }
    job.deleteSource = cbCancella->isChecked();

    tRecoveryFilter f;
    f.numericBadge = cbNumerico->isChecked();
    constexpr int kMax = tRecoveryFilter::kMaxNumber;
    readInt(eDaId, kMax, f.fromId);
    readInt(eaId, kMax, f.toId);
    // Terminal numbers are limited to 99.
    readInt(eDaTerm, 99, f.fromTerm);
    readInt(eaTerm, 99, f.toTerm);
    // Badge bounds are read as numbers only when "numeric" is ticked; otherwise the raw texts are
    // compared below.
    if (f.numericBadge) {
        readInt(edaBadge, kMax, f.fromBadge);
        readInt(eABadge, kMax, f.toBadge);
    }
    readInt(eDaCausale, kMax, f.fromCause);
    readInt(eACausale, kMax, f.toCause);
    requireOrdered(f.fromId, f.toId, eDaId, "IdError");
    requireOrdered(f.fromTerm, f.toTerm, eDaTerm, "TermError");
    if (f.numericBadge) {
        requireOrdered(f.fromBadge, f.toBadge, edaBadge, "BadgeError");
    } else {
        if (!edaBadge->text().isEmpty())
            f.fromBadgeText = edaBadge->text();
        if (!eABadge->text().isEmpty())
            f.toBadgeText = eABadge->text();
        // compare gives a positive value when "from" sorts after "to" regardless of case, and
        // requireOrdered raises when it exceeds 0. For example "b" to "A" raises BadgeError. The
        // texts are compared untrimmed.
        requireOrdered(f.fromBadgeText.compare(f.toBadgeText, Qt::CaseInsensitive), 0, edaBadge, "BadgeError");
    }
    // A date is parsed only when its field is not blank; a blank one keeps the filter's default.
    for (auto [edit, date] : {std::pair{eDaData, &f.fromDate}, std::pair{eAData, &f.toDate}}) {
        if (!isBlank(edit)) {
            LineEditField field(*edit);
            *date = CheckFieldDate(field);
        }
    }
    // Dates and times are ordered separately, so 23:00 to 01:00 raises TimeError even when the
    // dates span two days.
    requireOrdered(f.fromDate, f.toDate, eDaData, "DateError");
    for (auto [edit, minutes] : {std::pair{edaOra, &f.fromMinutes}, std::pair{eAOra, &f.toMinutes}}) {
        if (!isBlank(edit)) {
            LineEditField field(*edit);
            *minutes = CheckFieldTime(field);
        }
    }
    requireOrdered(f.fromMinutes, f.toMinutes, edaOra, "TimeError");
    requireOrdered(f.fromCause, f.toCause, eDaCausale, "CausError");
    // Every filter field is checked even when the filter is off, so a faulty entry still blocks
    // OK. The box only decides whether the filter is attached.
    if (cbUseFilter->isChecked())
        job.filter = f;
    return job;
}

void TRecQueryForm::btokClick()
{
    try {
        // Only a tMsgError is caught; the dialog then stays open and fJob is left unchanged.
        fJob = Validate();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
        return;
    }
    // Reached only after validation succeeded.
    WriteOptions();
    accept();
}
