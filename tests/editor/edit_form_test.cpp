// The structure editor window: the current item after insert and delete,
// the search, the views it brings up to date, the Vanta notifications and
// the save after it closes.
#include "editor_fixture.h"

#include "editor/device_form.h"
#include "editor/edit_form.h"
#include "editor/term_form.h"
#include "platform/acquisition_context.h"
#include "remote/telephon_form.h"
#include "xml/xterm.h"

#include <QDir>
#include <QInputDialog>
#include <QTreeWidget>

namespace {

// Fixture for the editor window tests; the helpers script the search prompt and read the tree's
// current row.
class EditFormTest : public EditorTest {
protected:
    // Answers the next search prompt with text (OK) or cancels it.
    static void AnswerSearch(const QString& text, bool confirm = true)
    {
        // text and confirm are captured by value because the handler runs later, when the form
        // opens its prompt, after this function has returned.
        OnModal<QInputDialog>([text, confirm](QInputDialog* prompt) {
            if (confirm) {
                prompt->setTextValue(text);
                prompt->accept();
            } else {
                prompt->reject();
            }
        });
    }
    // Reads column 0 of the tree's current row; it dereferences currentItem(), so a current row
    // must exist.
    static QString CurrentText(const TEditForm& form) { return form.NetStruct->currentItem()->text(0); }
};

// Root 0 with line 1 (terminals 2, 3), line 4 (terminal 5).
const QByteArray kTwoLines = ComBlock(1, 0, TerminalBlock(2, "MIRAL", 1) + TerminalBlock(3, "MIRAL", 2))
    + ComBlock(4, 1, TerminalBlock(5, "TALON", 1));

TEST_F(EditFormTest, ShowsEveryElementInPreOrderWithItsPicture)
{
    load(kTwoLines);
    TEditForm form(root());
    ASSERT_EQ(form.NetStruct->topLevelItemCount(), 1);
    EXPECT_EQ(form.CurrentIndex(), 1);
    EXPECT_EQ(CurrentText(form), root().GetDisplayText());
    EXPECT_EQ(form.NetStruct->topLevelItem(0)->child(1)->child(0)->text(0),
              root().FindById(5)->GetDisplayText());
    EXPECT_FALSE(form.NetStruct->topLevelItem(0)->icon(0).isNull());
}

TEST_F(EditFormTest, DeletingTheRootDoesNothingAndAsksNothing)
{
    load(kTwoLines);
    TEditForm form(root());
    form.btCancella->click();
    // No question was put to the operator, so the root is refused before any confirmation.
    EXPECT_TRUE(op->questions.isEmpty());
    EXPECT_EQ(root().fChildren.Count(), 2);
}

TEST_F(EditFormTest, AfterDeletingALastChildTheItemBeforeItIsCurrentOtherwiseTheSameIndex)
{
    load(kTwoLines);
    TEditForm form(root());
    form.SetCurrentIndex(3); // terminal 2, not the last child
    // One answer per delete below; the three recorded questions at the end show each delete asks
    // exactly one, and the third answer, false, is the Cancel.
    op->answers = {true, true, false};
    form.btCancella->click();
    EXPECT_EQ(root().FindById(2), nullptr);
    // Terminal 2 is gone, and index 3 now holds terminal 3, which moved up into its place.
    EXPECT_EQ(form.CurrentIndex(), 3);
    EXPECT_EQ(form.CurrentElement(), root().FindById(3));

    form.btCancella->click(); // terminal 3, now the last child of line 1
    EXPECT_EQ(root().FindById(3), nullptr);
    EXPECT_EQ(form.CurrentElement(), root().FindById(1));

    form.SetCurrentIndex(2);
    form.btCancella->click(); // answered Cancel
    EXPECT_NE(root().FindById(1), nullptr);
    EXPECT_EQ(op->questions.size(), 3);
    EXPECT_TRUE(op->questions.last().endsWith(Msg("DeletElem")));
}

// Find starts from the first row and stops at terminal 2; Again starts from the row after the
// current one, reaching terminal 3, and with no match left the current row stays.
TEST_F(EditFormTest, SearchComparesInUpperCaseFromTheStartAndAgainFromTheItemAfterTheCurrent)
{
    load(kTwoLines);
    TEditForm form(root());
    AnswerSearch(QStringLiteral("miral"));
    form.btFind->click();
    EXPECT_EQ(form.CurrentElement(), root().FindById(2));
    form.btAgain->click();
    EXPECT_EQ(form.CurrentElement(), root().FindById(3));
    form.btAgain->click();
    EXPECT_EQ(form.CurrentElement(), root().FindById(3)) << "no further match: nothing moves";

    AnswerSearch(QStringLiteral("talon"), false);
    form.btFind->click();
    EXPECT_EQ(StructureSearchText(), "miral") << "a cancelled prompt keeps the last text";

    // A second form fills the prompt with the stored text, and its search starts again from the
    // top, finding element 5 with " 5 TAL".
    TEditForm again(root());
    OnModal<QInputDialog>([](QInputDialog* prompt) {
        EXPECT_EQ(prompt->textValue(), "miral") << "the text is kept from one opening to the next";
        EXPECT_EQ(prompt->windowTitle(), Msg("searchstring"));
        EXPECT_EQ(prompt->labelText(), Msg("String"));
        prompt->setTextValue(QStringLiteral(" 5 TAL"));
        prompt->accept();
    });
    again.btFind->click();
    EXPECT_EQ(again.CurrentElement(), root().FindById(5));
}

TEST_F(EditFormTest, InsertingKeepsTheParentCurrentAndBringsEveryViewUpToDate)
{
    load(kTwoLines);
    // The sink is installed before the form is built, so the exact list below is everything the
    // form sends it through the insert.
    RecordingStatusSink status;
    status_display::SetSink(&status);
    TEditForm form(root());
    form.SetCurrentIndex(5); // line 4
    const int rebuilds = op->rebuilds;
    OnModal<TTermForm>([](TTermForm* dialog) { dialog->btOk->click(); });
    form.btInserisce->click();
    ASSERT_EQ(root().FindById(4)->fChildren.Count(), 2);
    EXPECT_EQ(root().FindById(6), root().FindById(4)->fChildren.At(1));
    EXPECT_EQ(form.CurrentIndex(), 5);
    EXPECT_EQ(form.NetStruct->topLevelItem(0)->child(1)->childCount(), 2);
    EXPECT_EQ(op->rebuilds, rebuilds + 1) << "the log window's tree";
    // The status display is cleared, told each element from 0 to 6 in tree order, then copied, so
    // it includes the new terminal.
    EXPECT_EQ(status.calls, (QStringList{"ClearIt", "AddInfo 0", "AddInfo 1", "AddInfo 2", "AddInfo 3", "AddInfo 4",
                                         "AddInfo 5", "AddInfo 6", "CopyIt"}));

    OnModal<TTermForm>([](TTermForm* dialog) { dialog->btCancel->click(); });
    form.btInserisce->click();
    EXPECT_EQ(root().FindById(4)->fChildren.Count(), 2);
}

// An XML device of the kind given: 1 has heads, 2 is a converter.
QByteArray XmlDevice(int id, int kind, const char* address)
{
    return QByteArray::number(id) + " XMLTERM\n DESCR 'Xml'\n IPADDRESS '" + address
        + "'\n TYPE ''\n NAME 'Dev" + QByteArray::number(id) + "'\n SENT FALSE\n TESTINTERVAL 0\n KIND "
        + QByteArray::number(kind) + "\n XMLMODEL 0\n XMLSTRING ''\n" + (kind == 1 ? " HEADS 0\n" : "")
        + " ISDN FALSE\n LEVEL 1\nEND\n";
}

// Rows: root 1, device 1 at 2, its new head at 3, device 2 at 4; kind 1 opens the head dialog and
// adds a tXTerm, kind 2 the terminal dialog and a child that is not one.
TEST_F(EditFormTest, AnXmlDeviceWithHeadsTakesAHeadFromTheHeadDialogAndAConverterATerminalFromTheTerminalDialog)
{
    load(XmlDevice(1, 1, "10.0.0.5") + XmlDevice(2, 2, "10.0.0.6"));
    TEditForm form(root());
    form.SetCurrentIndex(2); // device 1
    OnModal<TXTermForm>([](TXTermForm* dialog) { click(*dialog, "btOk"); });
    form.btInserisce->click();
    ASSERT_EQ(root().FindById(1)->fChildren.Count(), 1);
    EXPECT_NE(dynamic_cast<tXTerm*>(root().FindById(1)->fChildren.At(0)), nullptr);

    form.SetCurrentIndex(4); // device 2, after the new head
    OnModal<TTermForm>([](TTermForm* dialog) { dialog->btOk->click(); });
    form.btInserisce->click();
    ASSERT_EQ(root().FindById(2)->fChildren.Count(), 1);
    EXPECT_EQ(dynamic_cast<tXTerm*>(root().FindById(2)->fChildren.At(0)), nullptr);
}

TEST_F(EditFormTest, AModemLineTakesAnEntryFromTheTelephoneDialogAndTheEntryOneTerminal)
{
    load(ModemBlock(1, 2));
    TEditForm form(root());
    form.SetCurrentIndex(2); // modem line 1
    OnModal<TTelephonForm>([](TTelephonForm* dialog) {
        dialog->eNumber->setText(QStringLiteral("5551234"));
        dialog->OKBtn->click();
    });
    form.btInserisce->click();
    ASSERT_EQ(root().FindById(1)->fChildren.Count(), 1);
    tElement* entry = root().FindById(1)->fChildren.At(0);
    EXPECT_EQ(entry->fKind, "TELEPHON");

    form.SetCurrentIndex(3);
    OnModal<TTermForm>([](TTermForm* dialog) { dialog->btOk->click(); });
    form.btInserisce->click();
    ASSERT_EQ(entry->fChildren.Count(), 1);
    form.btInserisce->click(); // no dialog: the entry has its terminal
    EXPECT_EQ(entry->fChildren.Count(), 1);
}

// Row 3 is terminal 2; after OK the element holds the new description, the current row stays, and
// its row text ends with that description.
TEST_F(EditFormTest, EditingRefreshesTheItemOnlyWhenTheDialogChangedTheElement)
{
    load(kTwoLines);
    TEditForm form(root());
    form.SetCurrentIndex(3);
    OnModal<TTermForm>([](TTermForm* dialog) {
        dialog->eDescr->setText(QStringLiteral("Entrance"));
        dialog->btOk->click();
    });
    form.btModifica->click();
    EXPECT_EQ(root().FindById(2)->fDescr, "Entrance");
    EXPECT_EQ(form.CurrentIndex(), 3);
    EXPECT_TRUE(CurrentText(form).endsWith("Entrance"));
}

// Root 0 with modem line 1, its telephone entry 2 holding remote terminal 3
// with its slave 4; a serial line 5.
const QByteArray kModemWithRemote =
    ModemBlock(1, 2,
               TelephonBlock(2, TerminalBlock(3, "VANTAREMOTE", 1).replace(
                                    "END\n", "4 VANTASLAVE\n DESCR 'S'\n TERMADDRESS 2\n TERMMODEL 0\n"
                                             " TERMSTRING ''\nEND\nEND\n")))
    + ComBlock(5, 0);

TEST_F(EditFormTest, DeletingAModemLineTellsTheLibraryOfItsRemoteTerminalsAndClosingWritesTheirFiles)
{
    useVantaLink();
    load(kModemWithRemote);
    {
        TEditForm form(root());
        form.SetCurrentIndex(6); // serial line 5
        op->answers = {true};
        form.btCancella->click();
        // A line with no remote terminals leaves VantaChanged false, so closing also sends the
        // library nothing.
        EXPECT_FALSE(form.VantaChanged());
        form.btTermina->click();
    }
    EXPECT_TRUE(vanta.calls.isEmpty()) << "an ordinary line concerns the library not at all";

    TEditForm form(root());
    form.SetCurrentIndex(2);
    op->answers = {true};
    form.btCancella->click();
    // Slave 4 is deleted from the library before remote terminal 3 that holds it, and closing then
    // asks for the files.
    EXPECT_EQ(vanta.calls, (QStringList{"DeleteTerm 4", "DeleteTerm 3"}));
    EXPECT_TRUE(form.VantaChanged());
    form.btTermina->click();
    EXPECT_EQ(vanta.calls.last(), "CreateReaFiles");
}

TEST_F(EditFormTest, TheEditorSavesWhenItClosesAndAFailedSaveKeepsTheEditedTreeForAnotherTry)
{
    load(kTwoLines);
    // Where the structure file should be, a folder: no write can replace it.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Quorvin.Net")));
    // The handler adds a device under the root through the device dialog, then closes; it gets
    // number 6, as kTwoLines goes up to 5.
    OnModal<TEditForm>([](TEditForm* form) {
        OnModal<TDeviceForm>([](TDeviceForm* device) { device->btOk->click(); });
        form->btInserisce->click();
        form->btTermina->click();
    });
    EXPECT_FALSE(OpenStructureEditor());
    ASSERT_EQ(op->messages.size(), 1);
    // Only the fixed part of the StructSaveErr message before its first % is compared.
    EXPECT_TRUE(op->messages[0].startsWith(Msg("StructSaveErr").section(u'%', 0, 0)));
    EXPECT_NE(root().FindById(6), nullptr) << "the new device stays in memory";

    ASSERT_TRUE(QDir(folder.path()).rmdir(QStringLiteral("Quorvin.Net")));
    // With the folder removed, closing writes the tree kept in memory; the file then holds the
    // device inserted by the first attempt, "6 COM".
    OnModal<TEditForm>([](TEditForm* form) { form->btTermina->click(); });
    EXPECT_TRUE(OpenStructureEditor()) << "closing the editor again writes it";
    EXPECT_TRUE(folder.read("Quorvin.Net").contains("6 COM"));
}

class Acquiring : public tAcquisitionContext {
public:
    // Always reports acquisition as running, so opening the editor must be refused.
    bool IsAcquiring() const override { return true; }
    void EndProgram() override {}
};

TEST_F(EditFormTest, TheEditorOpensOnlyWhileAcquisitionIsStoppedAndHoldsItStoppedWhileOpen)
{
    Acquiring acquiring;
    SetAcquisitionContext(&acquiring);
    EXPECT_FALSE(OpenStructureEditor());
    // Cleared before the rest, so the next open finds acquisition stopped.
    SetAcquisitionContext(nullptr);

    EXPECT_FALSE(StructureBeingEdited());
    bool heldWhileOpen = false;
    OnModal<TEditForm>([&heldWhileOpen](TEditForm* form) {
        heldWhileOpen = StructureBeingEdited();
        // reject closes the editor without the close button; OpenStructureEditor still returns
        // true below and the hold is released.
        form->reject();
    });
    EXPECT_TRUE(OpenStructureEditor());
    EXPECT_TRUE(heldWhileOpen);
    EXPECT_FALSE(StructureBeingEdited());
}

} // namespace
