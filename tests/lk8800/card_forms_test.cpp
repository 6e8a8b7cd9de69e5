/*
 * Tests the LK8800 device and line dialogs through their widgets. Each test fills in the fields,
 * presses OK through Confirm, and reads any refusal from the scripted operator's messages. A
 * second network is added with element number 2 on card 2, so number and card clashes can be
 * tested. The last test swaps in replacement card windows to show that a changed card number makes
 * the next start open the new card.
 */
#include "lk8800/card_fixture.h"

#include "engine/lk8800_form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

class CardForms : public CardTest {
protected:
    CardForms()
    {
        // The second network holds element number 2 and card 2, which the dialog must treat as
        // taken.
        auto other = std::make_unique<tLk8800>(NetRoot(), 2, QStringLiteral("Other"), QStringLiteral("LK8800"));
        other->fPortNo = 2;
        NetRoot()->AddChild(std::move(other));
    }

    // Sets the fields, presses OK; the text the operator was shown, empty when none.
    static QString Confirm(QDialog& form, const QString& id, const QString& descr, const QString& entry,
                           const char* list)
    {
        form.findChild<QLineEdit*>(QStringLiteral("eId"))->setText(id);
        form.findChild<QLineEdit*>(QStringLiteral("eDescr"))->setText(descr);
        // findText returns -1 for an entry not in the list, which leaves the combo with no
        // selection.
        auto* combo = form.findChild<QComboBox*>(QString::fromLatin1(list));
        combo->setCurrentIndex(combo->findText(entry));
        // Comparing the operator's message count before and after OK shows whether this press
        // produced a message.
        const qsizetype shown = Messages().size();
        form.findChild<QPushButton*>(QStringLiteral("btOk"))->click();
        return Messages().size() > shown ? Messages().last() : QString();
    }

    // Works only because the fixture's op member installs a scripted operator as the Operator().
    static QStringList& Messages() { return static_cast<ScriptedOperator&>(Operator()).messages; }
};

// One device-dialog case: the values to enter and the catalogue key of the expected refusal.
struct DeviceCase {
    const char* name;
    const char* id;
    const char* descr;
    const char* card;
    const char* refusal;  // nullptr: accepted
};

void PrintTo(const DeviceCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceForm : public CardForms, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceForm, ChangesTheNetworkOnlyWhenEveryCheckPasses)
{
    const DeviceCase& c = GetParam();
    network->fPortNo = 1;
    TLk8800Form form(*network);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Dispositivo"));
    EXPECT_EQ(form.eId->text(), QStringLiteral("1"));
    EXPECT_EQ(form.cbPort->currentText(), QStringLiteral("1"));
    // The card list holds four entries.
    EXPECT_EQ(form.cbPort->count(), 4);

    const QString shown = Confirm(form, QString::fromLatin1(c.id), QString::fromUtf8(c.descr),
                                  QString::fromLatin1(c.card), "cbPort");
    if (c.refusal) {
        const QString key = QString::fromLatin1(c.refusal);
        // OutOfLimits is the only refusal formatted with the allowed range, 1 to 2147483646.
        EXPECT_EQ(shown, key == u"OutOfLimits" ? MsgFormat(key, {1, 2147483646}) : Msg(key));
        EXPECT_NE(form.result(), QDialog::Accepted);
        // A refused dialog changes neither the number nor the card.
        EXPECT_EQ(network->fId, 1);
        EXPECT_EQ(network->fPortNo, 1);
        return;
    }
    EXPECT_EQ(shown, QString());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(network->fId, QString::fromLatin1(c.id).toInt());
    // The description is stored trimmed, so " Card " becomes "Card".
    EXPECT_EQ(network->fDescr, QString::fromUtf8(c.descr).trimmed());
    EXPECT_EQ(network->fPortNo, QString::fromLatin1(c.card).toInt());
}

INSTANTIATE_TEST_SUITE_P(Checks, DeviceForm,
                         ::testing::Values(DeviceCase{"KeepsItsOwnNumberAndCard", "1", " Card ", "1", nullptr},
                                           DeviceCase{"Changed", "7", "Hall", "3", nullptr},
                                           DeviceCase{"NumberOfAnother", "2", "Hall", "3", "IdUsed"},
                                           DeviceCase{"NumberZero", "0", "Hall", "3", "OutOfLimits"},
                                           DeviceCase{"Apostrophe", "1", "Hall's", "3", "NotAlpha"},
                                           DeviceCase{"CardOfAnother", "1", "Hall", "2", "IndUsed"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardForms, TheLineDialogProposesTheNextNumberAndLine)
{
    AddLine(10, 0);
    AddLine(30, 2);
    TLineForm form(*network, nullptr);
    // Proposes one past the highest line number in use, 30 + 1 = 31, and one past the highest
    // line, 2 + 1 = 3.
    EXPECT_EQ(form.eId->text(), QStringLiteral("31"));
    EXPECT_EQ(form.cbLine->currentText(), QStringLiteral("3"));
    EXPECT_EQ(form.cbLine->count(), 6);
    EXPECT_EQ(Confirm(form, QStringLiteral("40"), QStringLiteral("East"), QStringLiteral("3"), "cbLine"), QString());
    const std::unique_ptr<tLine> line = form.TakeLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->fKind, QStringLiteral("LINE"));
    EXPECT_EQ(line->fParent, network);
    EXPECT_EQ(line->fId, 40);
    EXPECT_EQ(line->fLineNo, 3);
}

TEST_F(CardForms, ACardWithEveryLineProposesTheLastAgainAndRefusesIt)
{
    for (int n = 0; n <= 5; ++n)
        AddLine(10 + n, n);
    TLineForm form(*network, nullptr);
    EXPECT_EQ(form.cbLine->currentText(), QStringLiteral("5"));
    EXPECT_EQ(Confirm(form, form.eId->text(), QStringLiteral("More"), QStringLiteral("5"), "cbLine"),
              Msg("LineUsed"));
    EXPECT_FALSE(form.TakeLine());
    // The apostrophe is reported before the used line, so the description is checked first.
    EXPECT_EQ(Confirm(form, form.eId->text(), QStringLiteral("More'"), QStringLiteral("5"), "cbLine"),
              Msg("NotAlpha"));
}

TEST_F(CardForms, EditingALineKeepsOrChangesItsValues)
{
    tLine* line = AddLine(10, 0);
    AddLine(20, 1);
    TLineForm form(*network, line);
    EXPECT_EQ(form.eId->text(), QStringLiteral("10"));
    EXPECT_EQ(form.cbLine->currentText(), QStringLiteral("0"));
    EXPECT_EQ(Confirm(form, QStringLiteral("20"), QStringLiteral("X"), QStringLiteral("0"), "cbLine"), Msg("IdUsed"));
    EXPECT_EQ(Confirm(form, QStringLiteral("10"), QStringLiteral("X"), QStringLiteral("1"), "cbLine"),
              Msg("LineUsed"));
    // Neither refusal changed the line being edited.
    EXPECT_EQ(line->fDescr, QStringLiteral("Line"));
    // Negative numbers are accepted for lines.
    EXPECT_EQ(Confirm(form, QStringLiteral("-12"), QStringLiteral("West"), QStringLiteral("4"), "cbLine"), QString());
    EXPECT_EQ(line->fId, -12);
    EXPECT_EQ(line->fDescr, QStringLiteral("West"));
    EXPECT_EQ(line->fLineNo, 4);
}

// The card is opened anew at the next start once the dialog changed its number.
TEST_F(CardForms, AChangedCardNumberOpensTheCardAgain)
{
    struct ChangeCard : tCardWindows {
        // Sets the new card without showing a dialog and reports the edit as confirmed.
        bool EditDevice(tLk8800& n) override
        {
            n.fPortNo = 3;
            return true;
        }
        std::unique_ptr<tLine> InsertLine(tElement&) override { return nullptr; }
        bool EditLine(tElement&, tLine&) override { return false; }
    };
    OpenCard("card=3");
    Start();
    ASSERT_TRUE(RunUntil([this] { return Task().State() == tLkState::Resting; }));
    NetRoot()->Stop();
    // Once the task has stopped, RunUntil has nothing to wait for and returns false.
    ASSERT_FALSE(RunUntil([] { return false; }));
    // The windows installed before are returned and put back right after the edit.
    auto previous = InstallCardWindows(std::make_unique<ChangeCard>());
    EXPECT_TRUE(network->Edit());
    InstallCardWindows(std::move(previous));
    Start();
    ASSERT_TRUE(RunUntil([this] { return Logged(NetworkEvent("Testok")); }));
    // The first start opens card 0 for this network and card 2 for the other; after the edit, only
    // card 3 is opened.
    EXPECT_EQ(opened, (QList<int>{0, 2, 3})) << "the other network keeps its card";
}

} // namespace
