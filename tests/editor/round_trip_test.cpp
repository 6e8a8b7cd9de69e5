// Whatever the dialogs let through, the structure file reads back: every
// kind inserted through the editor, written, read and written again gives
// the same bytes.
#include "editor_fixture.h"

#include "editor/device_form.h"
#include "editor/edit_form.h"
#include "editor/term_form.h"
#include "engine/lk8800_form.h"

#include <QRadioButton>
#include <QTreeWidget>

namespace {

using Page = TDeviceForm::Page;

class RoundTripTest : public EditorTest {
protected:
    // Inserts under the element numbered parent with the dialog of type Form,
    // filled in by fill; the number of the new element.
    template <typename Form>
    int32_t insert(TEditForm& editor, int32_t parent, std::function<void(Form*)> fill)
    {
        select(editor, parent);
        OnModal<Form>([fill](Form* form) {
            fill(form);
            // If OK left the dialog open, its input was refused; rejecting it ends the modal
            // dialog, and the GetMaxId check below reports the failed insert.
            form->btOk->click();
            if (form->isVisible())
                form->reject();
        });
        const int32_t before = root().GetMaxId();
        editor.btInserisce->click();
        EXPECT_GT(root().GetMaxId(), before) << "nothing was inserted under " << parent;
        // The new element is taken to be the one with the highest number.
        return root().GetMaxId();
    }
    static void select(TEditForm& editor, int32_t number)
    {
        // Walks rows from 1 in pre-order until the element numbered number or no current element;
        // if SetCurrentIndex kept another index, the rows ran out and a failure is recorded.
        // select(editor, 0) stops at once on the root.
        for (int index = 1;; ++index) {
            editor.SetCurrentIndex(index);
            if (!editor.CurrentElement() || editor.CurrentElement()->fId == number)
                break;
            if (editor.CurrentIndex() != index) {
                ADD_FAILURE() << "no element " << number;
                return;
            }
        }
    }
};

TEST_F(RoundTripTest, EveryKindInsertedThroughTheDialogsReadsBackByteForByte)
{
    useVantaLink();
    TEditForm editor(root());
    // Each device goes under the root, number 0; the page chosen on TabSet1 sets its kind, and the
    // untouched first page gives the default one.
    const int32_t com = insert<TDeviceForm>(editor, 0, [](TDeviceForm* f) {
        f->eDescr->setText(QStringLiteral("Reception, ground floor"));
    });
    insert<TDeviceForm>(editor, 0, [](TDeviceForm* f) {
        f->TabSet1->setCurrentIndex(Page::pgModem);
    });
    const int32_t card = insert<TDeviceForm>(editor, 0, [](TDeviceForm* f) {
        f->TabSet1->setCurrentIndex(Page::pgLk8800);
    });
    const int32_t server = insert<TDeviceForm>(editor, 0, [](TDeviceForm* f) {
        f->TabSet1->setCurrentIndex(Page::pgTServer);
        f->eTsAddress->setText(QStringLiteral("ts-b.example"));
    });
    const int32_t converter = insert<TDeviceForm>(editor, 0, [](TDeviceForm* f) {
        f->TabSet1->setCurrentIndex(Page::pgXmlTerm);
        f->eXmlIpAddress->setText(QStringLiteral("10.1.1.1"));
        f->eXmlName->setText(QStringLiteral("Gate 1"));
        f->cbXmlKind->setCurrentIndex(2);
        // Quotes, a semicolon, a percent sign and a non-ASCII letter exercise how string values
        // are quoted and encoded in the written file.
        f->eXmlString->setText(QStringLiteral("a \"quoted\" word; 100% à"));
    });
    insert<TDeviceForm>(editor, 0, [](TDeviceForm* f) {
        f->TabSet1->setCurrentIndex(Page::pgVanta);
        f->eVmIpAddress->setText(QStringLiteral("10.1.1.2"));
        f->eVmTermString->setText(QStringLiteral("x\"y"));
    });
    const int32_t talon = insert<TTermForm>(editor, com, [](TTermForm* f) {
        f->TabSet1->setCurrentIndex(3);
        f->rbIdString->setChecked(true);
        f->eIdValue->setText(QStringLiteral("\"ID\" 7"));
    });
    insert<TTermForm>(editor, talon, [](TTermForm* f) { f->rbIdLength->setChecked(true);
        f->eIdLength->setText("32"); });
    insert<TTermForm>(editor, server, [](TTermForm* f) { f->TabSet1->setCurrentIndex(6); });
    insert<TTermForm>(editor, server, [](TTermForm*) {});
    const int32_t line = insert<TLineForm>(editor, card, [](TLineForm*) {});
    insert<TTermForm>(editor, line, [](TTermForm*) {});
    insert<TTermForm>(editor, converter, [](TTermForm*) {});

    // Saved, read back and saved again: the two files must match byte for byte, the highest number
    // must survive, and no message may have been shown.
    const QString first = folder.file(QStringLiteral("first.net"));
    const QString second = folder.file(QStringLiteral("second.net"));
    ASSERT_TRUE(root().SaveStructureTo(first));
    tStructureRead read = ReadStructureFile(first);
    ASSERT_TRUE(read.Ok()) << StructureErrorReport(read.error).toStdString();
    ASSERT_TRUE(read.root->SaveStructureTo(second));
    EXPECT_EQ(folder.read(QStringLiteral("second.net")), folder.read(QStringLiteral("first.net")));
    EXPECT_EQ(read.root->GetMaxId(), root().GetMaxId());
    EXPECT_TRUE(op->messages.isEmpty()) << op->messages.join(u'\n').toStdString();
}

} // namespace
