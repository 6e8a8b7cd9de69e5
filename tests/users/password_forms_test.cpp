// The password windows as the operator works them, offscreen.
#include "password_fixture.h"

#include "app/controller.h"
#include "app/quorvin_form.h"
#include "model/net.h"
#include "users/dir_form.h"
#include "users/password_prompts_form.h"
#include "users/rights.h"

#include "support/on_modal.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Finds the named child of the given type; a child that is not there fails the test with its name,
// and null is returned.
template <typename T = QWidget>
T* child(const QObject& form, const char* name)
{
    auto* widget = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QLineEdit* edit(const QObject& form, const char* name)
{
    return child<QLineEdit>(form, name);
}

QCheckBox* box(const QObject& form, int number)
{
    // Check boxes are found by number, so box(form, 13) looks up "CheckBox13".
    return child<QCheckBox>(form, QStringLiteral("CheckBox%1").arg(number).toLatin1().constData());
}

void click(const QObject& form, const char* name)
{
    child<QAbstractButton>(form, name)->click();
}

// Types text into the secret window of type Form and leaves it with button.
template <typename Form>
void TypeInto(const QString& text, const char* button)
{
    // OnModal hooks the next modal window of type Form, so TypeInto must be called before the code
    // that opens that window; the echo-mode check makes sure the text goes into a hidden field.
    OnModal<Form>([text, button](Form* form) {
        EXPECT_EQ(form->Edit1->echoMode(), QLineEdit::Password);
        form->Edit1->setText(text);
        click(*form, button);
    });
}

class PasswordFormsTest : public PasswordTest {
protected:
    void SetUp() override
    {
        PasswordTest::SetUp();
        // The real password forms replace the scripted windows, so the pointer to the scripted
        // ones is cleared and the tests answer the forms through TypeInto.
        InstallPasswordForms();
        windows = nullptr;
    }
    void load(const QByteArray& content)
    {
        // Writes the options file and loads its passwords; the test stops if loading fails.
        writeOptions(content);
        ASSERT_TRUE(LoadPasswords(optionsFile()));
    }
};

TEST_F(PasswordFormsTest, ThePromptOpensTheCommandForTheRightPasswordOnly)
{
    load(kStoredSection);
    // The operator password opens time setting, which the operator was granted, but a second
    // prompt with it for structure editing is refused and InvPass is told once.
    TypeInto<TGetPwdForm>(QStringLiteral("verdi"), "btOk");
    EXPECT_TRUE(RequireRight(kRightTimeSetting));
    TypeInto<TGetPwdForm>(QStringLiteral("verdi"), "btOk");
    EXPECT_FALSE(RequireRight(kRightStructureEditing));
    EXPECT_EQ(op->messages, QStringList{Msg("InvPass")});
    // Cancelling refuses the command and adds no message, even though the field held the
    // supervisor password.
    TypeInto<TGetPwdForm>(QStringLiteral("Rossi"), "btCancel");
    EXPECT_FALSE(RequireRight(kRightStructureEditing));
    EXPECT_EQ(op->messages.size(), 1);

    TGetPwdForm prompt;
    EXPECT_EQ(prompt.windowTitle(), QStringLiteral("Password"));
    EXPECT_EQ(child<QLabel>(prompt, "Label1")->text(), QStringLiteral("Digitare la password per questa funzione:"));
}

TEST_F(PasswordFormsTest, TheResetWindowTakesTheResetCodeOrEndsStartUp)
{
    // A checksum one off makes the section damaged, so loading opens the reset window.
    const QByteArray damaged = QByteArray(kStoredSection).replace("CheckSum=15844", "CheckSum=15845");
    TPasswdForm window;
    for (const char* caption : {"Pass1", "Pass2", "Pass3"})
        EXPECT_FALSE(child<QLabel>(window, caption)->text().startsWith(QStringLiteral("**"))) << caption;

    writeOptions(damaged);
    // Cancelling the reset window ends start-up and LoadPasswords fails; the reset code with OK
    // empties the section, whose checksum is then "48", the checksum of the empty record.
    TypeInto<TPasswdForm>(QStringLiteral("LuceRamo"), "btCancel");
    EXPECT_FALSE(LoadPasswords(optionsFile()));
    TypeInto<TPasswdForm>(QStringLiteral("LuceRamo"), "btOk");
    ASSERT_TRUE(LoadPasswords(optionsFile()));
    EXPECT_TRUE(Passwords().NoPasswords());
    EXPECT_EQ(stored("CheckSum"), QStringLiteral("48"));
}

TEST_F(PasswordFormsTest, TheWindowShowsThePasswordsAndRightsInForce)
{
    load(kStoredSection);
    TDirForm form(optionsFile());
    // Each level's password shows unscrambled both in its field and in its confirmation field, and
    // both are hidden.
    const std::pair<const char*, const char*> shown[] = {{"Edit1", "Rossi"},   {"Edit2", "Rossi"},
                                                         {"Edit3", "Bianchi"}, {"Edit4", "Bianchi"},
                                                         {"Edit5", "verdi"},   {"Edit6", "verdi"}};
    for (const auto& [name, text] : shown) {
        EXPECT_EQ(edit(form, name)->text(), QString::fromLatin1(text)) << name;
        EXPECT_EQ(edit(form, name)->echoMode(), QLineEdit::Password) << name;
    }
    // Manager: structure editing (box 1); operator: time setting (box 13).
    for (int number = 1; number <= 16; ++number)
        EXPECT_EQ(box(form, number)->isChecked(), number == 1 || number == 13) << number;
    // The last two boxes carry the same caption.
    EXPECT_EQ(box(form, 15)->text(), box(form, 16)->text());
    // 288 is 256 for the manager's structure editing plus 32 for the operator's time setting.
    EXPECT_EQ(form.Abilitations(), 288);
}

TEST_F(PasswordFormsTest, EachCheckKeepsTheWindowOpenOnTheFaultyField)
{
    load(kStoredSection);
    struct Row {
        std::array<const char*, 6> texts;
        const char* key;
        const char* focus;
    };
    // Each row fills the six fields (supervisor, manager and operator, each typed twice) and names
    // the expected message and the field that gets the focus. A digit, a space, an underscore or a
    // dot counts as dirty. Within a level a dirty character is told before a mismatch. Two levels
    // must not share a password, and the later level's first field takes the blame, even when the
    // supervisor field is empty (last row).
    const Row rows[] = {
        {{"Ros1", "Ros1", "", "", "", ""}, "PassDirty", "Edit1"},
        {{"Rossi", "Ross i", "", "", "", ""}, "PassDirty", "Edit2"},
        {{"Rossi", "Rosso", "", "", "", ""}, "DiffPass", "Edit2"},
        {{"Rossi", "Rossi", "Bi_nchi", "Bi_nchi", "", ""}, "PassDirty", "Edit3"},
        {{"Rossi", "Rossi", "Bianchi", "bianchi", "", ""}, "DiffPass", "Edit4"},
        {{"Rossi", "Rossi", "Rossi", "Rossi", "", ""}, "EqPass", "Edit3"},
        {{"Rossi", "Rossi", "Bianchi", "Bianchi", "verdi", "verdi."}, "PassDirty", "Edit6"},
        {{"Rossi", "Rossi", "Bianchi", "Bianchi", "verdi", "verde"}, "DiffPass", "Edit6"},
        {{"Rossi", "Rossi", "Bianchi", "Bianchi", "Rossi", "Rossi"}, "EqPass", "Edit5"},
        {{"", "", "Bianchi", "Bianchi", "Bianchi", "Bianchi"}, "EqPass", "Edit5"},
    };
    const QByteArray before = folder.read(QStringLiteral("Quorvin.Ini"));
    for (const Row& row : rows) {
        TDirForm form(optionsFile());
        form.show();
        for (int i = 0; i < 6; ++i)
            edit(form, QStringLiteral("Edit%1").arg(i + 1).toLatin1().constData())->setText(QString::fromLatin1(row.texts[i]));
        op->messages.clear();
        click(form, "btOk");
        EXPECT_EQ(op->messages, QStringList{Msg(QString::fromLatin1(row.key))}) << row.key << " " << row.focus;
        EXPECT_EQ(form.focusWidget(), edit(form, row.focus)) << row.key << " " << row.focus;
        EXPECT_TRUE(form.isVisible());
    }
    // No refused form writes anything: the options file is byte for byte as loaded.
    EXPECT_EQ(folder.read(QStringLiteral("Quorvin.Ini")), before);
}

TEST_F(PasswordFormsTest, SavedRightsAreInForceAndShowAgain)
{
    load(kStoredSection);
    {
        TDirForm form(optionsFile());
        form.show();
        // Empty supervisor, an operator password that only differs in case from the manager's.
        edit(form, "Edit1")->clear();
        edit(form, "Edit2")->clear();
        // Passwords compare with case, so an upper-case copy of the manager's password counts as
        // different and is accepted.
        edit(form, "Edit5")->setText(QStringLiteral("BIANCHI"));
        edit(form, "Edit6")->setText(QStringLiteral("BIANCHI"));
        // Box 14 adds 64 to the operator's rights, so Abilitations becomes 256 + 32 + 64 = 352.
        box(form, 14)->setChecked(true);
        click(form, "btOk");
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(op->messages.isEmpty());
    EXPECT_EQ(Passwords().Abilitations, 256 + 32 + 64);
    EXPECT_EQ(stored("Abilitations"), QStringLiteral("352"));
    // An empty supervisor password is stored as an empty text.
    EXPECT_EQ(stored("Supervisor"), QString());
    EXPECT_EQ(Unscramble(*stored("Operator")), QStringLiteral("BIANCHI"));
    // Sound as written: the next start reads it without the reset window.
    const tPasswordSection written = ReadPasswordSection(ProfileFile(optionsFile()).Load());
    EXPECT_EQ(written.record, Passwords());
    EXPECT_EQ(written.record.CheckSum, Checksum(written.record));

    TDirForm again(optionsFile());
    EXPECT_TRUE(box(again, 14)->isChecked());
    // Box 13 stays checked from the stored rights, next to the new box 14.
    EXPECT_TRUE(box(again, 13)->isChecked());
    EXPECT_EQ(edit(again, "Edit5")->text(), QStringLiteral("BIANCHI"));
}

class MainWindowPasswordsTest : public PasswordFormsTest {
protected:
    // The net root and the controller come before the main window, which is built on the
    // controller; TearDown frees them in reverse order.
    void SetUp() override
    {
        PasswordFormsTest::SetUp();
        SetNetRoot(std::make_unique<tNet>(nullptr, 0, QString()));
        controller = std::make_unique<tController>();
        window = std::make_unique<TQuorvinForm>(*controller);
    }
    void TearDown() override
    {
        window.reset();
        controller.reset();
        FreeNetRoot();
        PasswordFormsTest::TearDown();
    }

    // Opens the password window from the menu; true when it came up.
    bool openFromMenu()
    {
        // The handler is hooked before the menu action fires, so opened stays false if no password
        // window comes up; the window is cancelled, so nothing is saved.
        bool opened = false;
        OnModal<TDirForm>([&opened](TDirForm* form) {
            opened = true;
            click(*form, "btCancel");
        });
        child<QAction>(*window, "mGestPass")->trigger();
        return opened;
    }

    std::unique_ptr<tController> controller;
    std::unique_ptr<TQuorvinForm> window;
};

TEST_F(MainWindowPasswordsTest, WithoutPasswordsTheWindowOpensUnasked)
{
    // An empty options file means no passwords, so the menu entry is enabled and no prompt comes
    // before the window.
    load({});
    EXPECT_TRUE(child<QAction>(*window, "mGestPass")->isEnabled());
    EXPECT_TRUE(openFromMenu());
}

TEST_F(MainWindowPasswordsTest, OnlyTheSupervisorOrTheUniversalPasswordOpensTheWindow)
{
    struct Row {
        const char* master;
        const char* typed;
        bool opens;
    };
    // The universal and supervisor passwords open the window, and the manager's does not; the
    // universal one also fails once MasterCodes=0 turns it off.
    const Row rows[] = {
        {"", "vendimor", true},
        {"", "Rossi", true},
        {"", "Bianchi", false},
        {"MasterCodes=0\r\n", "vendimor", false},
    };
    for (const Row& row : rows) {
        load(kStoredSection + row.master);
        // The typed answer goes to the prompt that the next protected step opens: the menu's check
        // for rows that open, and RequireRight below for the others.
        TypeInto<TGetPwdForm>(QString::fromLatin1(row.typed), "btOk");
        if (!row.opens) {
            // The check the menu runs first refuses, so the window never comes up.
            op->messages.clear();
            EXPECT_FALSE(RequireRight(kRightSupervisorOnly)) << row.master << row.typed;
            EXPECT_EQ(op->messages, QStringList{Msg("InvPass")});
            continue;
        }
        EXPECT_TRUE(openFromMenu()) << row.master << row.typed;
    }
}

} // namespace
