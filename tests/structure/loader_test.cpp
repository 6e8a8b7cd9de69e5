/*
 * Exercises start-up loading of the structure file in the fixture's folder. A missing file becomes
 * an empty installation written to disk, a file that reads is installed unchanged, and a bad one
 * goes to the error windows. When the windows are absent or the operator is not interactive, a bad
 * file is reported as one message instead. On the warning form, cancel ends start-up, reinitialise
 * asks a scripted question through op before overwriting, and OK opens the edit form, whose test
 * and save buttons check the text. TearDown removes the installed error windows so they do not
 * carry over into the next test.
 */
#include "structure_fixture.h"

#include "model/edit_ini_form.h"
#include "model/structure_windows_form.h"
#include "model/warn_ini_form.h"

#include "support/on_modal.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// The exact bytes written for an empty installation: CRLF line ends and ENABLED TRUE spelled out.
const QByteArray kEmptyFile = "0 PC\r\n  DESCR ''\r\n  ENABLED TRUE\r\nEND\r\n";
const QByteArray kGoodFile = "0 PC DESCR 'x'\r\n 1 LK8800 DESCR '' PORT 0 END\r\nEND\r\n";
// FOO is on line 2, column 7.
const QByteArray kBadFile = "0 PC DESCR 'x'\r\n   12 FOO DESCR '' END\r\nEND\r\n";

class NonInteractiveOperator : public ScriptedOperator {
public:
    // Reporting false makes the loader fall back to a plain message even though the error forms
    // are installed.
    bool IsInteractive() const override { return false; }
};

class LoaderTest : public StructureFixture {
protected:
    void TearDown() override
    {
        // Runs before the base TearDown, so the windows are uninstalled while the fixture still
        // exists.
        InstallStructureErrorWindows(nullptr);
        StructureFixture::TearDown();
    }
};

TEST_F(LoaderTest, MissingFileBecomesAnEmptyInstallationOnDisk)
{
    ASSERT_TRUE(LoadStructureAtStart());
    ASSERT_NE(NetRoot(), nullptr);
    EXPECT_EQ(NetRoot()->fId, 0);
    EXPECT_EQ(NetRoot()->fKind, "PC");
    EXPECT_TRUE(NetRoot()->fDescr.isEmpty());
    EXPECT_TRUE(NetRoot()->fChildren.IsEmpty());
    // The file is created with the canonical empty text, and no message is shown to the operator.
    EXPECT_EQ(folder.read("Quorvin.Net"), kEmptyFile);
    EXPECT_TRUE(op->messages.isEmpty());
}

TEST_F(LoaderTest, GoodFileIsInstalledAndLeftAlone)
{
    folder.write("Quorvin.Net", kGoodFile);
    ASSERT_TRUE(LoadStructureAtStart());
    ASSERT_NE(NetRoot(), nullptr);
    EXPECT_EQ(NetRoot()->fDescr, "x");
    EXPECT_EQ(NetRoot()->fChildren.Count(), 1);
    EXPECT_EQ(folder.read("Quorvin.Net"), kGoodFile);
}

TEST_F(LoaderTest, WithoutAnOperatorTheErrorIsReportedAndStartUpEnds)
{
    auto headless = std::make_unique<NonInteractiveOperator>();
    NonInteractiveOperator* seen = headless.get();
    // InstallOperator hands back the operator it replaces. The fixture's op is put back right
    // after loading, and restored keeps the headless operator alive, so seen stays valid to the
    // end of the test.
    std::unique_ptr<OperatorService> previous = InstallOperator(std::move(headless));
    // Even with the windows installed nobody could answer them.
    InstallStructureErrorForms();
    folder.write("Quorvin.Net", kBadFile);

    const bool loaded = LoadStructureAtStart();
    const std::unique_ptr<OperatorService> restored = InstallOperator(std::move(previous));

    EXPECT_FALSE(loaded);
    EXPECT_EQ(NetRoot(), nullptr);
    ASSERT_EQ(seen->messages.size(), 1);
    // The single message joins header text 51, error text 14 and the place from StructErrAt,
    // formatted with code, line and column 14, 2 and 7.
    EXPECT_EQ(seen->messages[0], MsgByNumber(51) + u'\n' + MsgByNumber(14) + u'\n' +
                                     MsgFormat("StructErrAt", {14, 2, 7}));
    EXPECT_EQ(folder.read("Quorvin.Net"), kBadFile);
}

TEST_F(LoaderTest, ErrorsWithoutPlaceAndCodeZeroAreReportedToo)
{
    // Element id 7 appears twice, which fails after reading with 105 and no place, so the message
    // ends with StructErrCode rather than a place.
    folder.write("Quorvin.Net", "0 PC DESCR '' 7 LINE DESCR '' LINE 0 END 7 LINE DESCR '' LINE 1 END END");
    EXPECT_FALSE(LoadStructureAtStart());
    folder.write("Quorvin.Net", "3000000000 PC DESCR '' END");
    EXPECT_FALSE(LoadStructureAtStart());
    ASSERT_EQ(op->messages.size(), 2);
    EXPECT_TRUE(op->messages[0].endsWith(MsgFormat("StructErrCode", {105})));
    EXPECT_TRUE(op->messages[1].endsWith(MsgFormat("StructErrAt", {0, 1, 1})));
}

TEST_F(LoaderTest, EndProgramLeavesTheFile)
{
    InstallStructureErrorForms();
    folder.write("Quorvin.Net", kBadFile);
    // The callback drives the warning form that LoadStructureAtStart shows. Cancelling there ends
    // start-up with no root and leaves the file untouched.
    OnModal<TWarnIniForm>([](TWarnIniForm* form) {
        EXPECT_EQ(form->lHeader->text(), MsgByNumber(51));
        EXPECT_EQ(form->lMessage->text(), MsgByNumber(14));
        EXPECT_FALSE(form->OKBtn->text().startsWith("**"));
        form->CancelBtn->click();
    });
    EXPECT_FALSE(LoadStructureAtStart());
    EXPECT_EQ(NetRoot(), nullptr);
    EXPECT_EQ(folder.read("Quorvin.Net"), kBadFile);
}

TEST_F(LoaderTest, ReinitialisingAsksFirstAndStaysOnCancel)
{
    InstallStructureErrorForms();
    folder.write("Quorvin.Net", kBadFile);
    // The answers are used in order. The first reinitialise question is declined, so the form
    // stays open and the file is unchanged; the second is accepted.
    op->answers = {false, true};
    OnModal<TWarnIniForm>([this](TWarnIniForm* form) {
        form->BitBtn1->click();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(folder.read("Quorvin.Net"), kBadFile);
        form->BitBtn1->click();
    });
    EXPECT_TRUE(LoadStructureAtStart());
    ASSERT_NE(NetRoot(), nullptr);
    EXPECT_TRUE(NetRoot()->fChildren.IsEmpty());
    EXPECT_EQ(folder.read("Quorvin.Net"), kEmptyFile);
    // One question text, made of Warning and WIni1 to WIni3 joined by CRLF, is asked once for each
    // click.
    const QString question = Msg("Warning") + ": " + Msg("WIni1") + "\r\n" + Msg("WIni2") + "\r\n" + Msg("WIni3");
    EXPECT_EQ(op->questions, QStringList({question, question}));
}

TEST_F(LoaderTest, EditingTheFileUntilItReads)
{
    InstallStructureErrorForms();
    folder.write("Quorvin.Net", kBadFile);
    op->answers = {true};
    OnModal<TWarnIniForm>([](TWarnIniForm* form) {
        form->OKBtn->click();
        OnModal<TEditIniForm>([](TEditIniForm* editor) {
            // The caret lands at the error's place in the editor's LF text: 15 characters for "0
            // PC DESCR 'x'\n" plus 6 for "   12 " gives offset 21, the start of FOO.
            EXPECT_EQ(editor->Testo->textCursor().position(), QByteArray("0 PC DESCR 'x'\n   12 ").size());
            EXPECT_EQ(editor->lResult->text(), MsgByNumber(14));
            // A TALON with none of its keys does not read, so save refuses it and the editor stays
            // open.
            editor->Testo->setPlainText("0 PC DESCR 'x' 1 TALON DESCR '' END END");
            editor->btSave->click();
            EXPECT_TRUE(editor->isVisible()) << "saving a wrong text is refused";
            // On disk this becomes CRLF line ends with a final CRLF added, as checked below.
            editor->Testo->setPlainText("0 PC DESCR 'fixed'\n  1 LK8800 DESCR '' PORT 2 END\nEND");
            editor->btSave->click();
        });
    });
    EXPECT_TRUE(LoadStructureAtStart());
    ASSERT_NE(NetRoot(), nullptr);
    EXPECT_EQ(NetRoot()->fDescr, "fixed");
    EXPECT_EQ(folder.read("Quorvin.Net"), "0 PC DESCR 'fixed'\r\n  1 LK8800 DESCR '' PORT 2 END\r\nEND\r\n");
    // The refused save produced the one OtherErrors message and asked nothing. Only the accepted
    // save asked ConfSave.
    EXPECT_EQ(op->messages, QStringList({Msg("OtherErrors")}));
    EXPECT_EQ(op->questions, QStringList({Msg("Warning") + ": " + Msg("ConfSave")}));
}

class EditIniFormTest : public StructureFixture {
protected:
    void SetUp() override
    {
        StructureFixture::SetUp();
        folder.write("Quorvin.Net", kBadFile);
    }

    // Position 23 is 1-based and counts CRLF as two: 14 + 2 + 6 + 1.
    tStructureError Error14() const { return {14, {23, 2, 7}}; }
};

TEST_F(EditIniFormTest, TestMovesTheCaretToEachNewError)
{
    // The editor shows the file with LF line ends and no final newline.
    TEditIniForm editor(folder.file("Quorvin.Net"), Error14());
    EXPECT_EQ(editor.Testo->toPlainText(), "0 PC DESCR 'x'\n   12 FOO DESCR '' END\nEND");
    EXPECT_FALSE(editor.Testo->textCursor().hasSelection());

    struct Case {
        QString text;
        QString result;
        int caret;
    } cases[] = {
        {"0 PC DESCR 'x'\nEND", Msg("StructOk"), 0},
        {"0 PC\nDESCR 'open\nEND", MsgByNumber(952), 16},
        {"0 PC DESCR '' 7 LINE DESCR '' LINE 0 END 7 LINE DESCR '' LINE 1 END END", MsgByNumber(105), 0},
        {"0 PC DESCR ''", MsgByNumber(953), 13},
    };
    // Test moves the caret to each error's place, or to 0 when there is no error or the error has
    // no place, as with 105.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        editor.Testo->setPlainText(c.text);
        editor.btTest->click();
        EXPECT_EQ(editor.lResult->text(), c.result);
        EXPECT_EQ(editor.Testo->textCursor().position(), c.caret);
    }
    // Test never writes the file.
    EXPECT_EQ(folder.read("Quorvin.Net"), kBadFile);
}

TEST_F(EditIniFormTest, CancelAsksAndSaveCanBeDeclined)
{
    TEditIniForm editor(folder.file("Quorvin.Net"), Error14());
    editor.show();
    editor.Testo->setPlainText("0 PC DESCR 'x' END");
    // Save's ConfSave is declined and the cancel question is declined, both keeping the editor
    // open. The close question, ConfAnnull, is accepted, so the dialog ends Rejected.
    op->answers = {false, false, true};
    editor.btSave->click();
    EXPECT_TRUE(editor.isVisible());
    editor.btCancel->click();
    EXPECT_TRUE(editor.isVisible());
    editor.close();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    EXPECT_EQ(op->questions.size(), 3);
    EXPECT_TRUE(op->questions[0].endsWith(Msg("ConfSave")));
    EXPECT_TRUE(op->questions[2].endsWith(Msg("ConfAnnull")));
    EXPECT_EQ(folder.read("Quorvin.Net"), kBadFile);
}

} // namespace
