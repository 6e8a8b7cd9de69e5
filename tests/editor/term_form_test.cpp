// The terminal dialog: the kinds offered, the proposals, the checks in their
// order and what OK stores.
#include "editor_fixture.h"

#include "drivers/rv_remote.h"
#include "editor/term_form.h"
#include "engine/terminal.h"
#include "kinds/kind_table.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

namespace {

class TermFormTest : public EditorTest {
protected:
    // Clicks button and returns the newest entry of op->messages if the click appended one,
    // otherwise an empty string. The tests read an empty result as OK having passed every check.
    QString ok(QDialog&, QAbstractButton* button)
    {
        // The count is taken before the click so that a message left by an earlier step is not
        // mistaken for this click's message.
        const qsizetype before = op->messages.size();
        button->click();
        return op->messages.size() > before ? op->messages.last() : QString();
    }
    // The tabs the terminal dialog offers under parent.
    QStringList OfferedUnder(tElement& parent)
    {
        QStringList tabs;
        // The handler runs once AddNewChild opens the dialog modally. It copies every tab label
        // and then rejects the dialog, which makes AddNewChild come back with nothing.
        OnModal<TTermForm>([&tabs](TTermForm* form) {
            for (int i = 0; i < form->TabSet1->count(); ++i)
                tabs << form->TabSet1->tabText(i);
            form->reject();
        });
        tElement* made = nullptr;
        // Because the handler rejected the dialog, no child is made and AddNewChild reports false.
        EXPECT_FALSE(parent.AddNewChild(made));
        return tabs;
    }
    // NewChild comes back at once with nothing, and no window opened.
    static void ExpectNoDialog(tElement& parent)
    {
        bool opened = false;
        // A zero-interval timer fires on every pass of the event loop. If AddNewChild opened a
        // modal window, that window's own loop would run the timer, which records the window and
        // closes it so the test cannot hang.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&opened] {
            if (QWidget* window = QApplication::activeModalWidget()) {
                opened = true;
                window->close();
            }
        });
        watch.start(0);
        tElement* made = nullptr;
        EXPECT_FALSE(parent.AddNewChild(made));
        EXPECT_FALSE(opened) << parent.fId;
    }
};

// Entries 2 and 3 sit under the modem block. Entry 3 already holds terminal 4 and entry 2 is
// empty.
const QByteArray kModem = ModemBlock(1, 2, TelephonBlock(2) + TelephonBlock(3, TerminalBlock(4, "MIRAL", 1)));

TEST_F(TermFormTest, TheKindsOfferedAreThoseTheParentMayHold)
{
    load(ComBlock(5, 0, TerminalBlock(6, "TALON", 1) + TerminalBlock(7, "RM5100", 2)) + kModem);
    // A line, a concentrating terminal, and a modem entry without the driver each offer exactly
    // the ModelKeywords() tabs.
    EXPECT_EQ(OfferedUnder(*root().FindById(5)), ModelKeywords());
    EXPECT_EQ(OfferedUnder(*root().FindById(6)), ModelKeywords()) << "a concentrating terminal";
    EXPECT_EQ(OfferedUnder(*root().FindById(2)), ModelKeywords()) << "no driver manager, no remote terminal";
    // With the driver switched on, the empty modem entry offers TerminalKinds() instead, and the
    // remote kind is the last of those.
    useVantaLink();
    EXPECT_EQ(OfferedUnder(*root().FindById(2)), TerminalKinds());
    EXPECT_EQ(TerminalKinds().last(), "VANTAREMOTE");

    // Parents that can take no further terminal make AddNewChild return false without opening any
    // window.
    for (const int32_t full : {7, 3}) // RM5100, an entry that has its terminal
        ExpectNoDialog(*root().FindById(full));
}

TEST_F(TermFormTest, ProposesTheNextNumberAndAddressAndNoAddressPastFourteen)
{
    load(ComBlock(5, 0, TerminalBlock(6, "MIRAL", 3)) + ComBlock(8, 1, TerminalBlock(9, "MIRAL", 14)));
    TTermForm form(*root().FindById(5), nullptr, ModelKeywords());
    EXPECT_EQ(form.eId->text(), "10");
    EXPECT_EQ(form.cbAddress->currentText(), "4");
    EXPECT_TRUE(form.cbProgrammable->isChecked());
    EXPECT_TRUE(form.cbCompressed->isChecked());
    EXPECT_TRUE(form.rbIdNone->isChecked());
    EXPECT_FALSE(form.eIdLength->isEnabled());
    EXPECT_FALSE(form.eIdValue->isEnabled());
    EXPECT_EQ(form.cbType->count(), 6);
    EXPECT_EQ(form.cbType->itemText(0), Msg("TermPres"));
    // The configuration button cannot be used for a terminal of a model keyword.
    EXPECT_FALSE(form.btConfig->isVisible() && form.btConfig->isEnabled());

    TTermForm full(*root().FindById(8), nullptr, ModelKeywords());
    // No address is selected, so OK reports NotNumeric and puts focus on cbAddress. The dialog is
    // never accepted and nothing is created.
    EXPECT_EQ(full.cbAddress->currentIndex(), -1);
    EXPECT_EQ(ok(full, full.btOk), Msg("NotNumeric"));
    EXPECT_EQ(focused(full), "cbAddress");
    EXPECT_EQ(full.result(), QDialog::Rejected);
    EXPECT_EQ(full.TakeCreated(), nullptr);
}

// A terminal server answers for its terminals as a serial line does: the
// dialog its insert opens proposes after its highest address and refuses one
// of its addresses.
TEST_F(TermFormTest, ATerminalServersNewTerminalTakesTheNextFreeAddressOfThatServer)
{
    // The server's terminals use addresses 2 and 5, and the highest number in the tree is 12. The
    // dialog therefore proposes number 13 and address 6.
    load(TServerBlock(5, "ts-a", TerminalBlock(6, "MIRAL", 2) + TerminalBlock(7, "MIRAL", 5)) + ComBlock(12, 0));
    tElement& server = *root().FindById(5);
    OnModal<TTermForm>([this](TTermForm* form) {
        EXPECT_EQ(form->eId->text(), "13");
        EXPECT_EQ(form->cbAddress->currentText(), "6");
        // The address list starts at 0, so index 5 is address 5, which terminal 7 on the same
        // server already uses.
        form->cbAddress->setCurrentIndex(5);
        EXPECT_EQ(ok(*form, form->btOk), Msg("AddrUsed"));
        EXPECT_EQ(focused(*form), "cbAddress");
        // Index 6 is the free address 6, so every check passes.
        form->cbAddress->setCurrentIndex(6);
        EXPECT_EQ(ok(*form, form->btOk), QString());
    });
    tElement* made = nullptr;
    ASSERT_TRUE(server.AddNewChild(made));
    EXPECT_EQ(made->fParent, &server);
    EXPECT_EQ(made->fId, 13);
    EXPECT_EQ(server.FindTerminal(6), made);
    // The new terminal's address 6 now counts toward the server's highest address.
    EXPECT_EQ(server.GetMaxAddress(), 6);
}

TEST_F(TermFormTest, EveryCheckRefusesWithItsTextAndFocus)
{
    load(ComBlock(5, 0, TerminalBlock(6, "MIRAL", 1)));
    struct Case {
        const char* name;
        std::function<void(TTermForm&)> enter;
        QString message;
        const char* focus;
    };
    // Each case opens a dialog holding the proposals (number 7, address 2) and changes one field.
    // Terminal 6 owns both number 6 and address 1 (index 1). The identifier length must lie
    // between 1 and 32, so 0 and 33 are both refused.
    const std::vector<Case> cases = {
        {"number in use", [](TTermForm& f) { f.eId->setText("6"); }, Msg("IdUsed"), "eId"},
        {"number no number", [](TTermForm& f) { f.eId->setText("-"); }, Msg("NotNumeric"), "eId"},
        {"address in use", [](TTermForm& f) { f.cbAddress->setCurrentIndex(1); }, Msg("AddrUsed"), "cbAddress"},
        {"apostrophe", [](TTermForm& f) { f.eDescr->setText("Porta d'ingresso"); }, Msg("NotAlpha"), "eDescr"},
        {"length 0",
         [](TTermForm& f) {
             f.rbIdLength->setChecked(true);
             f.eIdLength->setText("0");
         },
         MsgFormat("OutOfLimits", {1, 32}), "eIdLength"},
        {"length 33",
         [](TTermForm& f) {
             f.rbIdLength->setChecked(true);
             f.eIdLength->setText("33");
         },
         MsgFormat("OutOfLimits", {1, 32}), "eIdLength"},
        {"value with quote",
         [](TTermForm& f) {
             f.rbIdString->setChecked(true);
             f.eIdValue->setText("O'Brien");
         },
         Msg("NoQuote"), "eIdValue"},
    };
    for (const Case& c : cases) {
        // A fresh dialog for every case keeps one case's entries from leaking into the next.
        TTermForm form(*root().FindById(5), nullptr, ModelKeywords());
        c.enter(form);
        EXPECT_EQ(ok(form, form.btOk), c.message) << c.name;
        EXPECT_EQ(focused(form), QString::fromLatin1(c.focus)) << c.name;
        // A refused OK leaves nothing for the caller to take.
        EXPECT_EQ(form.TakeCreated(), nullptr) << c.name;
    }
}

TEST_F(TermFormTest, ANewTerminalIsOfTheChosenTabsKindWithTheEnteredValues)
{
    // On an empty line the proposals are number 6 and address 0.
    load(ComBlock(5, 0));
    TTermForm form(*root().FindById(5), nullptr, ModelKeywords());
    // The selected tab decides the kind, and that kind is stored as ModelKeywords()[3].
    form.TabSet1->setCurrentIndex(3);
    form.cbType->setCurrentIndex(2);
    // The length option is identifier mode 1 and enables only the length field. The text typed
    // into the disabled value field is not stored.
    form.rbIdLength->setChecked(true);
    EXPECT_TRUE(form.eIdLength->isEnabled());
    form.eIdLength->setText("12");
    form.eIdValue->setText("ignored while not editable");
    form.cbCompressed->setChecked(false);
    EXPECT_EQ(ok(form, form.btOk), QString());
    std::unique_ptr<tElement> made = form.TakeCreated();
    auto* terminal = dynamic_cast<tTerminal*>(made.get());
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->fKind, ModelKeywords()[3]);
    EXPECT_EQ(terminal->fId, 6);
    EXPECT_EQ(terminal->fAddress, 0);
    EXPECT_EQ(terminal->fType, 2);
    // Programmable keeps its default checked state, while compressed was cleared by hand.
    EXPECT_TRUE(terminal->fProgrammable);
    EXPECT_FALSE(terminal->fCompressed);
    EXPECT_EQ(terminal->fIdMode, 1);
    EXPECT_EQ(terminal->fIdLength, 12);
    EXPECT_EQ(terminal->fIdValue, QString());
}

TEST_F(TermFormTest, EditingShowsEveryKindWithItsOwnFixedAndStoresTheFields)
{
    load(ComBlock(5, 0, TerminalBlock(6, "TALON", 1) + TerminalBlock(7, "MIRAL", 2)));
    // The terminal is given identifier mode 2 with a value before the dialog opens, so the dialog
    // shows the string option.
    auto* terminal = dynamic_cast<tTerminal*>(root().FindById(6));
    terminal->fIdMode = 2;
    terminal->fIdValue = QStringLiteral("ABC");
    // Passing the terminal opens the dialog for editing. All nine kinds are shown, but the tabs
    // are disabled so the kind cannot change.
    TTermForm form(*root().FindById(5), terminal, TerminalKinds());
    EXPECT_EQ(form.TabSet1->count(), 9);
    EXPECT_EQ(form.CurrentKind(), "TALON");
    EXPECT_FALSE(form.TabSet1->isEnabled());
    EXPECT_EQ(form.cbAddress->currentText(), "1");
    EXPECT_TRUE(form.rbIdString->isChecked());
    EXPECT_EQ(form.eIdValue->text(), "ABC");
    EXPECT_EQ(form.eIdLength->text(), QString()) << "a length only for IDMODE 1";
    form.eId->setText("60");
    form.eDescr->setText("Hall");
    // Keeping address 1 passes the address check because the only terminal with that address is
    // the one being edited. On OK the new number and description are written straight onto that
    // terminal.
    EXPECT_EQ(ok(form, form.btOk), QString()) << "its own address is no other terminal's";
    EXPECT_EQ(terminal->fId, 60);
    EXPECT_EQ(terminal->fDescr, "Hall");
    EXPECT_EQ(terminal->fIdValue, "ABC");
}

TEST_F(TermFormTest, ARemoteTerminalTakesTheDriverModelsAndItsConfigurationButton)
{
    // The driver is switched on before loading, so the empty entry 2 offers the remote kind as tab
    // 8, the last of nine.
    useVantaLink();
    load(kModem);
    tElement& entry = *root().FindById(2);
    TTermForm form(entry, nullptr, TerminalKinds());
    // The remote tab fills the type list from RvModels() and enables the terminal string field.
    form.TabSet1->setCurrentIndex(8);
    EXPECT_EQ(form.cbType->count(), RvModels().size());
    EXPECT_TRUE(form.eIdValue->isEnabled()) << "the terminal string";
    EXPECT_FALSE(form.btConfig->isEnabled()) << "only for a terminal that exists";
    form.eIdValue->setText("S1");
    EXPECT_EQ(ok(form, form.btOk), QString());
    std::unique_ptr<tElement> made = form.TakeCreated();
    ASSERT_NE(dynamic_cast<tRvRemote*>(made.get()), nullptr);
    EXPECT_EQ(dynamic_cast<tTerminal*>(made.get())->fIdValue, "S1");
    tTerminal* remote = dynamic_cast<tTerminal*>(made.get());
    // The new terminal is attached to the entry, so the edit dialog finds it there and enables
    // configuration.
    entry.AddChild(std::move(made));

    TTermForm edit(entry, remote, TerminalKinds());
    EXPECT_EQ(edit.CurrentKind(), "VANTAREMOTE");
    EXPECT_EQ(edit.eIdValue->text(), "S1");
    ASSERT_TRUE(edit.btConfig->isEnabled());
    // After type index 1 is chosen, the configuration button makes exactly one call to the driver,
    // and the call text is recorded.
    edit.cbType->setCurrentIndex(1);
    edit.btConfig->click();
    EXPECT_EQ(vanta.calls, QStringList{"ShowConfiguration 0 5 1 2 0 xml"});
}

} // namespace
