// The monitor configuration window: each page's checks, storing a page when
// it is left, OK and Cancel.
#include "editor_fixture.h"

#include "config/profile_file.h"
#include "editor/config_form.h"

#include <QCheckBox>
#include <QTabWidget>

namespace {

// Fixture for the configuration window. Each test builds a fresh TConfigForm and judges the
// outcome by the messages that op records.
class ConfigFormTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Installs the delivered library before every test so the library page has an existing
        // file to accept; the test that names "Quor000.so" relies on it.
        folder.installDelivered(QStringLiteral("Quor000.so"));
    }
    // Clicks OK and returns the message that click added, or an empty string when none was added.
    // Comparing the count before and after keeps a message from an earlier step from being taken
    // for this one.
    QString ok(TConfigForm& form)
    {
        const qsizetype before = op->messages.size();
        form.btOk->click();
        return op->messages.size() > before ? op->messages.last() : QString();
    }
    // The message shown when the window tried to leave the page shown.
    QString leave(TConfigForm& form, int page)
    {
        const qsizetype before = op->messages.size();
        // Changing the index is what runs the check of the page being left; a refused change keeps
        // the old index.
        form.PageControl1->setCurrentIndex(page);
        return op->messages.size() > before ? op->messages.last() : QString();
    }
    // Reads a value straight from the options file, with an empty default, so a test can tell what
    // reached the disk apart from what Options() holds.
    static QString written(const char* section, const char* key)
    {
        return ProfileFile(OptionsFileName()).ReadString(QString::fromLatin1(section), QString::fromLatin1(key), {});
    }
};

// The bound in the expected message is 6, the number of positions from 250 through 255, so a
// length of 10 runs past the record.
TEST_F(ConfigFormTest, LeavingTheRecordPageWithABadgePastTheRecordIsRefusedAndKeepsThePage)
{
    // A snapshot that proves a refused page change stores nothing at all.
    const tOptions before = Options();
    TConfigForm form;
    form.ePos[1]->setText("250");
    form.eLen[1]->setText("10");
    EXPECT_EQ(leave(form, TConfigForm::pgLibrary), MsgFormat("OutOfLimits", {1, 6}));
    EXPECT_EQ(form.PageControl1->currentIndex(), TConfigForm::pgRecord);
    // The focus goes to the length, the field found at fault, not to the position edited first.
    EXPECT_EQ(form.focusWidget(), form.eLen[1]);
    EXPECT_EQ(Options(), before);

    // 250 + 6 - 1 = 255, so the badge now ends exactly at the limit and the page may be left.
    form.eLen[1]->setText("6");
    EXPECT_EQ(leave(form, TConfigForm::pgLibrary), QString());
    EXPECT_EQ(form.PageControl1->currentIndex(), TConfigForm::pgLibrary);
    EXPECT_EQ(Options().BadgePos, 250);
    // The options file already holds the new length before either OK or Cancel is pressed.
    EXPECT_EQ(written("Timbrature", "BadgeLen"), "6") << "a page left is written at once";
}

// Each case spoils one record field and expects its message, the focus on it, and a dialog that is
// not accepted.
TEST_F(ConfigFormTest, TheRecordPageChecksEveryLimit)
{
    // A case names either a single field through a member pointer, or an entry of the position or
    // length arrays chosen by field and length; field is -1 and unused for single fields.
    struct Case {
        QLineEdit* TConfigForm::*single;
        int field;
        bool length;
        const char* text;
        QString message;
    };
    const Case cases[] = {
        {&TConfigForm::eTimbLen, -1, false, "0", MsgFormat("OutOfLimits", {1, 255})},
        {&TConfigForm::eTimbLen, -1, false, "256", MsgFormat("OutOfLimits", {1, 255})},
        {nullptr, 0, false, "x", Msg("NotNumeric")},
        {nullptr, 7, false, "256", MsgFormat("OutOfLimits", {1, 255})},
        {nullptr, 7, true, "0", MsgFormat("OutOfLimits", {1, 237})},
        {nullptr, 7, true, "238", MsgFormat("OutOfLimits", {1, 237})},
    };
    for (const Case& c : cases) {
        TConfigForm form;
        // Picks the spoiled field: the member pointer when one is set, otherwise the indexed entry
        // of eLen or ePos.
        QLineEdit* field = c.single ? form.*c.single : (c.length ? form.eLen : form.ePos)[size_t(c.field)];
        field->setText(QString::fromLatin1(c.text));
        // The record page is the one shown when the form opens, so OK runs its checks without a
        // page change.
        EXPECT_EQ(ok(form), c.message) << c.text;
        EXPECT_EQ(form.focusWidget(), field) << c.text;
        EXPECT_EQ(form.result(), QDialog::Rejected);
    }
}

TEST_F(ConfigFormTest, TheLibraryPageChecksNameLibraryAndEveryEntry)
{
    struct Case {
        const char* name;
        int action; // -1: the library's name
        const char* text;
        const char* key;
    };
    // A blank name, a name without the library suffix, a file that is absent, an entry starting
    // with a digit and the entry "Nothing" each fail with their own message key.
    const Case cases[] = {
        {"no name", -1, " ", "FldObb"},
        {"not a library", -1, "Quor000.txt", "Enddll"},
        {"missing", -1, "Missing.dll", "DllNotFnd"},
        {"entry not a name", 3, "1Save", "AlfaReq"},
        {"entry missing", 6, "Nothing", "FuncReq"},
    };
    for (const Case& c : cases) {
        TConfigForm form;
        form.PageControl1->setCurrentIndex(TConfigForm::pgLibrary);
        QLineEdit* field = c.action < 0 ? form.eDllName : form.eActions[size_t(c.action)];
        field->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(ok(form), Msg(c.key)) << c.name;
        EXPECT_EQ(form.focusWidget(), field) << c.name;
    }
    // None of the refused attempts stored a library name, so the value from before the window
    // still stands.
    EXPECT_EQ(Options().DllName, "Quor000.dll");

    TConfigForm native;
    native.PageControl1->setCurrentIndex(TConfigForm::pgLibrary);
    native.eDllName->setText("Quor000.so");
    // A successful OK on this page still shows TermPgm, so success is recognised by that message
    // rather than by an empty string.
    EXPECT_EQ(ok(native), Msg("TermPgm")) << "the library's own name on this system";
    EXPECT_EQ(Options().DllName, "Quor000.so");

    TConfigForm form;
    form.PageControl1->setCurrentIndex(TConfigForm::pgLibrary);
    form.eDllName->setText("Other.so");
    form.eActions[0]->clear();
    // Defaults replaces the edited name with "Quor000.dll" and refills the cleared first entry
    // with "Start".
    form.btDefaults->click();
    EXPECT_EQ(form.eDllName->text(), "Quor000.dll");
    EXPECT_EQ(form.eActions[0]->text(), "Start");
    // Entry 2 is the one stored as LogAction, as the lines below check; an empty value skips its
    // check and is stored empty, also in the file.
    form.eActions[2]->clear();
    EXPECT_EQ(ok(form), Msg("TermPgm")) << "an empty entry is not checked";
    EXPECT_EQ(Options().LogAction, QString());
    EXPECT_EQ(written("Interface", "LogAction"), QString());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(ConfigFormTest, TheGeneralPageChecksItsLimitsAndStoresItsBoxes)
{
    TConfigForm form;
    form.PageControl1->setCurrentIndex(TConfigForm::pgGeneral);
    // While auto recovery is clear, both the enabling box for the days and the days field are
    // disabled.
    EXPECT_FALSE(form.cbEnableRecoverDays->isEnabled());
    EXPECT_FALSE(form.eRecoverDays->isEnabled());
    form.cbAutoRecover->setChecked(true);
    EXPECT_TRUE(form.cbEnableRecoverDays->isEnabled());

    // Each pair is a field, the bad text to put in it and the message OK must show.
    const std::pair<QLineEdit*, std::pair<const char*, QString>> cases[] = {
        {form.eStatusInterval, {"32001", MsgFormat("OutOfLimits", {0, 32000})}},
        {form.eRemotePollNumber, {"0", MsgFormat("OutOfLimits", {1, 10})}},
        {form.eLocalPollNumber, {"11", MsgFormat("OutOfLimits", {1, 10})}},
        {form.eDiagPosition, {"20", MsgFormat("OutOfLimits", {1, 19})}},
        {form.eRecoverTime, {"25:00", Msg("InvTime")}},
    };
    for (const auto& [field, entry] : cases) {
        // The old text is restored after each case, because a leftover bad value would be refused
        // first and hide the next case.
        const QString kept = field->text();
        field->setText(QString::fromLatin1(entry.first));
        EXPECT_EQ(ok(form), entry.second) << entry.first;
        EXPECT_EQ(form.focusWidget(), field);
        field->setText(kept);
    }
    // 400 is outside 0..365, yet OK goes through because the days field is ignored while its box
    // is clear, and the stored days stay at 7.
    form.eRecoverDays->setText("400");
    EXPECT_EQ(ok(form), Msg("TermPgm")) << "the days are not read while their box is clear";
    EXPECT_EQ(Options().RecoverDays, 7);

    TConfigForm again;
    again.PageControl1->setCurrentIndex(TConfigForm::pgGeneral);
    // The second form opens with auto recovery checked, which proves the earlier OK stored the
    // box.
    EXPECT_TRUE(again.cbAutoRecover->isChecked());
    again.cbEnableRecoverDays->setChecked(true);
    again.eRecoverDays->setText("366");
    // With the box now set, the days are checked against 0..365.
    EXPECT_EQ(ok(again), MsgFormat("OutOfLimits", {0, 365}));
    again.eRecoverDays->setText("30");
    again.cbRs485->setChecked(true);
    again.eRecoverTime->setText("03:30");
    EXPECT_EQ(ok(again), Msg("TermPgm"));
    EXPECT_EQ(Options().RecoverDays, 30);
    // The Rs485 box is stored as 50, not as 1, both in Options() and in the file.
    EXPECT_EQ(Options().Rs485, 50);
    // The time entered without seconds is stored with seconds of zero.
    EXPECT_EQ(FormatTime(Options().RecoverTime), "03:30:00");
    EXPECT_EQ(written("Generals", "Rs485"), "50");
}

// The record page is stored when the general page is shown, so Cancel keeps TimbLen at 24 and
// drops only the interval typed on the page still open, which stays at 60.
TEST_F(ConfigFormTest, CancelLeavesThePageShownButNotThePagesLeftBefore)
{
    TConfigForm form;
    form.eTimbLen->setText("24");
    form.PageControl1->setCurrentIndex(TConfigForm::pgGeneral);
    form.eStatusInterval->setText("5");
    form.btCancel->click();
    EXPECT_EQ(Options().TimbLen, 24);
    EXPECT_EQ(Options().StatusInterval, 60);
}

} // namespace
