/*
 * Drives the slave editor dialog through its modal hook. Each test queues an OnModal handler that
 * reads or fills the form's fields and presses OK or Cancel, then calls the insert or edit entry
 * that opens the dialog. For its lifetime the fixture swaps out the installed driver windows and
 * installs the driver forms, so the dialogs shown are TRvSlaveForm and TShowResultForm.
 * Expectations cover the values proposed for a new head, each validation message, what an accepted
 * entry writes into the head, and the calls recorded under "mirto".
 */
#include "driver_fixture.h"

#include "drivers/driver_windows.h"
#include "drivers/rv_slave_form.h"

#include "support/on_modal.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The slave editor as the operator meets it, with the configuration library
// recording what it is asked.
class SlaveEditor : public DriverTest {
protected:
    // A null driver-windows object is installed and the one returned is kept. The destructor puts
    // that one back, so the swap does not outlive the fixture.
    SlaveEditor()
        : fWindows(InstallDriverWindows(nullptr))
    {
        InstallDriverForms();
    }
    ~SlaveEditor() override { InstallDriverWindows(std::move(fWindows)); }

    // The "mirto" log is read once after loading, so later expectations see only the calls the
    // test itself causes. The tests that expect "" rely on this.
    void SetUp() override
    {
        LoadFamily();
        Calls("mirto");
    }

    // Fills the editor's fields that are given and presses OK, then Cancel
    // when the editor is still open.
    struct Typed {
        std::optional<QString> id = std::nullopt;
        std::optional<QString> descr = std::nullopt;
        std::optional<QString> address = std::nullopt;
        std::optional<QString> termString = std::nullopt;
    };
    // Only the fields that are present are touched, so an empty optional keeps whatever the editor
    // proposed or loaded. A failed check leaves the form visible, and pressing Cancel then is what
    // lets the modal call return.
    static void Fill(TRvSlaveForm* form, const Typed& entry)
    {
        if (entry.id)
            form->eId->setText(*entry.id);
        if (entry.descr)
            form->eDescrizione->setText(*entry.descr);
        if (entry.address)
            form->cbAddress->setCurrentText(*entry.address);
        if (entry.termString)
            form->eTermString->setText(*entry.termString);
        form->BitBtn1->click();
        if (form->isVisible())
            form->BitBtn2->click();
    }

    // The handler is registered before InsertSlave opens the dialog. The entry is captured by
    // value because the lambda runs later, inside the modal loop. The result is null whenever the
    // editor ended with Cancel.
    std::unique_ptr<tElement> Insert(tElement& parent, const Typed& entry)
    {
        OnModal<TRvSlaveForm>([entry](TRvSlaveForm* form) { Fill(form, entry); });
        return InsertSlave(parent);
    }

private:
    std::unique_ptr<tDriverWindows> fWindows;
};

TEST_F(SlaveEditor, ANewHeadTakesTheNextNumberAndTheAddressAfterTheHighest)
{
    struct Case {
        std::vector<int> addresses;
        const char* proposed;
    };
    // The proposed address is one above the highest head address, 2 when there is none, and back
    // to 2 after 32. So {2,3,5} gives 6, {31} gives 32 and {32} gives 2.
    const Case cases[] = {{{2, 3, 5}, "6"}, {{}, "2"}, {{32}, "2"}, {{31}, "32"}};
    for (const Case& c : cases) {
        // Each case builds its own master 70 whose heads are numbered 71 plus their address.
        auto parent = std::make_unique<tVantaMaster>(NetRoot(), 70, QStringLiteral("M"), QStringLiteral("VANTAMASTER"));
        for (int address : c.addresses)
            Add<tVantaSlave>(parent.get(), 71 + address, QStringLiteral("VANTASLAVE"))->fTermAddress = address;
        QString id;
        QString address;
        bool configEnabled = true;
        OnModal<TRvSlaveForm>([&](TRvSlaveForm* form) {
            id = form->eId->text();
            address = form->cbAddress->currentText();
            configEnabled = form->btRvConfig->isEnabled();
            // Cancel makes InsertSlave return null, and nothing is sent to the configuration
            // library.
            form->BitBtn2->click();
        });
        EXPECT_EQ(InsertSlave(*parent), nullptr);
        EXPECT_EQ(id, "91") << "the highest number of the tree is 90";
        EXPECT_EQ(address, QString::fromLatin1(c.proposed)) << c.addresses.size() << " heads";
        // A head that is not yet inserted offers no configuration button.
        EXPECT_FALSE(configEnabled);
    }
    EXPECT_EQ(Calls("mirto"), "");
}

TEST_F(SlaveEditor, AnInsertedHeadIsMadeWithItsValuesAndRegisteredWithTheConfigurationLibrary)
{
    // The description and terminal string are typed with surrounding spaces; the head stores them
    // trimmed.
    std::unique_ptr<tElement> made = Insert(*master, {"33", "  Door  ", "9", " x=1 "});

    auto* head = dynamic_cast<tVantaSlave*>(made.get());
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->fId, 33);
    EXPECT_EQ(head->fKind, "VANTASLAVE");
    EXPECT_EQ(head->fDescr, "Door");
    EXPECT_EQ(head->fTermAddress, 9);
    EXPECT_EQ(head->fModel, 0);
    EXPECT_EQ(head->fTermString, "x=1");
    EXPECT_EQ(head->fParent, master);
    EXPECT_TRUE(head->InError()) << "a head of a master waits for the master's status";
    // Accepting registers the new head once; 33 and 9 in the call are the typed id and address.
    EXPECT_EQ(Calls("mirto"), "RvShowConfiguration 1 33 9 1 60;");
    EXPECT_THAT(op->messages, IsEmpty());
}

TEST_F(SlaveEditor, EveryCheckKeepsTheEditorOpenWithItsMessage)
{
    struct Case {
        Typed entry;
        QString message;
    };
    // Each entry fails one check, and only one message is expected. The first case also has a
    // quoted description, yet yields only IdTooLong. This shows the id is checked first and
    // checking stops at the first failure. Ids 90 and 61 are both taken in the tree.
    const Case cases[] = {
        {{"100", "O'Brien"}, Msg("IdTooLong")},
        {{"0"}, MsgFormat("OutOfLimits", {1, 2147483646})},
        {{"x1"}, Msg("NotNumeric")},
        {{"90"}, Msg("IdUsed")},
        {{"61"}, Msg("IdUsed")},
        {{"33", {}, "5"}, Msg("AddrUsed")},
        {{"33", "O'Brien", "9"}, Msg("NotAlpha")},
        {{"33", "say \"hi\"", "9"}, Msg("NotAlpha")},
        {{"33", "Door", "9", "a'b"}, Msg("NoQuote")},
    };
    for (const Case& c : cases) {
        // Cleared per case, so ElementsAre sees only that case's message.
        op->messages.clear();
        EXPECT_EQ(Insert(*master, c.entry), nullptr) << c.message.toStdString();
        EXPECT_THAT(op->messages, ElementsAre(c.message));
    }
    EXPECT_EQ(Calls("mirto"), "");
}

TEST_F(SlaveEditor, EditingKeepsOrChangesTheHeadsOwnNumberAndAddress)
{
    bool configEnabled = false;
    OnModal<TRvSlaveForm>([&](TRvSlaveForm* form) {
        configEnabled = form->btRvConfig->isEnabled();
        EXPECT_EQ(form->eId->text(), "61");
        EXPECT_EQ(form->cbAddress->currentText(), "5");
        // Only the description changes. Keeping the head's own id 61 and address 5 must not trip
        // IdUsed or AddrUsed.
        Fill(form, {{}, QStringLiteral("Gate")});
    });
    EXPECT_TRUE(head5->Edit());
    EXPECT_TRUE(configEnabled);
    EXPECT_EQ(head5->fId, 61);
    EXPECT_EQ(head5->fTermAddress, 5);
    EXPECT_EQ(head5->fDescr, "Gate");

    OnModal<TRvSlaveForm>([](TRvSlaveForm* form) { Fill(form, {"44", {}, "12"}); });
    EXPECT_TRUE(EditSlave(*head5));
    EXPECT_EQ(head5->fId, 44);
    EXPECT_EQ(head5->fTermAddress, 12);

    // Another head's address is refused.
    OnModal<TRvSlaveForm>([](TRvSlaveForm* form) { Fill(form, {{}, {}, "7"}); });
    EXPECT_FALSE(EditSlave(*head5));
    // The refusal leaves the earlier accepted address 12 in place and reports AddrUsed once.
    EXPECT_EQ(head5->fTermAddress, 12);
    EXPECT_THAT(op->messages, ElementsAre(Msg("AddrUsed")));
    EXPECT_EQ(Calls("mirto"), "");
}

TEST_F(SlaveEditor, TheConfigButtonChecksFirstThenOpensTheLibrarysWindow)
{
    OnModal<TRvSlaveForm>([](TRvSlaveForm* form) {
        // Model index 2 appears as 3 in the recorded call, where model 0 appeared as 1 in the
        // insert test.
        form->cbTermModel->setCurrentIndex(2);
        form->btRvConfig->click();
        // The second press runs the checks first. The quote fails NotAlpha, so no second call is
        // recorded.
        form->eDescrizione->setText(QStringLiteral("it's"));
        form->btRvConfig->click();
        form->BitBtn2->click();
    });
    EXPECT_FALSE(EditSlave(*head7));
    EXPECT_EQ(Calls("mirto"), "RvShowConfiguration 0 62 7 3 60;");
    EXPECT_THAT(op->messages, ElementsAre(Msg("NotAlpha")));
    EXPECT_EQ(head7->fModel, 0) << "Cancel changes nothing";
}

TEST_F(SlaveEditor, TheResultWindowShowsTheAnswer)
{
    QString caption;
    QString prompt;
    QString value;
    OnModal<TShowResultForm>([&](TShowResultForm* form) {
        caption = form->windowTitle();
        prompt = form->rPrompt->text();
        value = form->rValue->text();
        form->BitBtn1->click();
    });
    // The value is passed with its markup and comes back unchanged as the label text.
    ShowResult(QStringLiteral("Answer"), QStringLiteral("Result:"), QStringLiteral("<b>42</b>"));
    EXPECT_EQ(caption, "Answer");
    EXPECT_EQ(prompt, "Result:");
    EXPECT_EQ(value, "<b>42</b>");
}

} // namespace
