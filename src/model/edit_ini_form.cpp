/*
 * A modal dialog loads the structure file's text into a fixed-font, non-wrapping editor, shows the
 * error the loader reported and puts the caret where that error was found. Test reads the edited
 * text again with the same reader and moves the label and caret to the new result. Save runs that
 * test first, then asks for confirmation, writes the lines, and only then marks the dialog saved
 * and accepts it. Closing any other way goes through reject, which asks before changes are dropped
 * unless a save already happened.
 */
#include "model/edit_ini_form.h"

#include "config/messages.h"
#include "log/translate_form.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QPushButton* NamedButton(QWidget* owner, const QString& name)
{
    auto* button = new QPushButton(owner);
    button->setObjectName(name);
    return button;
}

// The editor's caret at a reader's place; errors without a place (found
// after reading) put it at the start.
int CaretPosition(const QPlainTextEdit& edit, const tScanPlace& place)
{
    if (place.line < 1)
        return 0;
    const QTextBlock block = edit.document()->findBlockByNumber(place.line - 1);
    if (!block.isValid())
        return edit.document()->characterCount() - 1;
    // The column is kept inside the block. For a block "abcde" at position 40, block.length() is 6
    // because it includes the separator, so column 9 gives 40 + clamp(8, 0, 5) = 45, the end of
    // that line.
    return block.position() + std::clamp(place.column - 1, 0, block.length() - 1);
}

} // namespace

TEditIniForm::TEditIniForm(const QString& fileName, const tStructureError& error, QWidget* parent)
    : QDialog(parent), fFileName(fileName)
{
    setObjectName(QStringLiteral("EditIniForm"));
    setModal(true);
    Testo = new QPlainTextEdit(this);
    Testo->setObjectName(QStringLiteral("Testo"));
    Testo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Testo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lResult = new QLabel(this);
    lResult->setObjectName(QStringLiteral("lResult"));
    btTest = NamedButton(this, QStringLiteral("btTest"));
    btSave = NamedButton(this, QStringLiteral("btSave"));
    btCancel = NamedButton(this, QStringLiteral("btCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lResult, 1);
    buttons->addWidget(btTest);
    buttons->addWidget(btSave);
    buttons->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Testo, 1);
    layout->addLayout(buttons);
    resize(720, 540);

    connect(btTest, &QPushButton::clicked, this, [this] { btTestClick(); });
    connect(btSave, &QPushButton::clicked, this, &TEditIniForm::btSaveClick);
    connect(btCancel, &QPushButton::clicked, this, &TEditIniForm::reject);

    AttachLabeler(this);
    // The file's lines are joined with '\n', and Test and Save split on the same character, so the
    // editor's lines map one to one onto the reader's lines.
    Testo->setPlainText(ReadStructureText(fileName).join(u'\n'));
    ShowResult(false, error);
    Testo->setFocus();
}

void TEditIniForm::ShowResult(bool ok, const tStructureError& error)
{
    lResult->setText(ok ? Msg("StructOk") : MsgByNumber(error.code));
    QTextCursor caret = Testo->textCursor();
    caret.setPosition(ok ? 0 : CaretPosition(*Testo, error.place));
    Testo->setTextCursor(caret);
}

bool TEditIniForm::btTestClick()
{
    const tStructureRead read = ReadStructureLines(Testo->toPlainText().split(u'\n'));
    ShowResult(read.Ok(), read.error);
    return read.Ok();
}

void TEditIniForm::btSaveClick()
{
    // A failed test has already put the error in the label and the caret on it, so the save stops
    // after the message.
    if (!btTestClick()) {
        ShowMsg("OtherErrors");
        return;
    }
    if (!ConfirmMsg("ConfSave"))
        return;
    // If the write fails, the dialog stays open with the edited text and fSaved stays false.
    if (!WriteStructureText(fFileName, Testo->toPlainText().split(u'\n')))
        return;
    // After this, a later reject closes without asking.
    fSaved = true;
    accept();
}

void TEditIniForm::reject()
{
    if (!fSaved && !ConfirmMsg("ConfAnnull"))
        return;
    QDialog::reject();
}
