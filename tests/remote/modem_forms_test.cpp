/*
 * Tests the modem line's two dialogs: the options form, which edits a tModemOptions value and
 * writes it back only when OK passes every range check, and the telephone entry form, which builds
 * a new tTelephon under the fixture's modem or edits an existing one. Widgets are found by object
 * name, so the tests depend on names such as "OKBtn", "eRetries" or "eH07". A rejected OK leaves
 * the dialog open, shows exactly one message in op->messages and puts the focus on the field at
 * fault. The file chooser and the installed telephone dialog are hooks, so each can be swapped out
 * and put back.
 */
#include "remote/modem_fixture.h"

#include "remote/modem_options_form.h"
#include "remote/telephon_form.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

using ::testing::ElementsAre;

// A missing edit is recorded as a non-fatal failure that names the field, and the null pointer is
// still returned.
QLineEdit* Edit(QWidget& form, const QString& name)
{
    auto* edit = form.findChild<QLineEdit*>(name);
    EXPECT_NE(edit, nullptr) << name.toStdString();
    return edit;
}

// ASSERT_NE inside a void helper returns from Click only, not from the test. The lookup is by
// QAbstractButton, so both push buttons and radio buttons can be clicked this way.
void Click(QWidget& form, const char* name)
{
    auto* button = form.findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

// The key is padded to two digits to match the form's field names, e.g. 7 gives "eH07" and 36
// gives "eH36".
QString HourField(int key)
{
    return QStringLiteral("eH%1").arg(key, 2, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------- modem options

class ModemOptionsWindow : public ModemTest {};

TEST_F(ModemOptionsWindow, ShowsTheOptionsTranslatedAndStoresThemOnOk)
{
    // The values are given by position; the checks below show their order: tone off, init string
    // "AT&F", 2 retries, a 45 s connect time-out and a 300 s interval. Because tone is off, the
    // second choice is the one checked.
    tModemOptions options{false, QStringLiteral("AT&F"), 2, 45, 300};
    TModemOptionsForm form(options);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Modem options"));
    const QList<QRadioButton*> choices = form.rgDial->findChildren<QRadioButton*>();
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0]->text(), QStringLiteral("Toni"));
    EXPECT_TRUE(choices[1]->isChecked());
    EXPECT_EQ(form.eInitString->text(), QStringLiteral("AT&F"));
    EXPECT_EQ(form.eRetries->text(), QStringLiteral("2"));
    EXPECT_EQ(form.eTimeout->text(), QStringLiteral("45"));
    EXPECT_EQ(form.eInterval->text(), QStringLiteral("300"));

    // Every field is changed before OK. The numbers sit on the limits tested next: 9 is the
    // highest retry count, 30 the shortest time-out and 3600 the longest interval.
    choices[0]->setChecked(true);
    form.eInitString->setText(QStringLiteral("ATE0V1"));
    form.eRetries->setText(QStringLiteral("9"));
    form.eTimeout->setText(QStringLiteral("30"));
    form.eInterval->setText(QStringLiteral("3600"));
    Click(form, "OKBtn");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(options.tone);
    EXPECT_EQ(options.initString, QStringLiteral("ATE0V1"));
    EXPECT_EQ(options.retries, 9);
    EXPECT_EQ(options.connectTimeout, 30);
    EXPECT_EQ(options.retryInterval, 3600);
    // Valid input shows no message at all.
    EXPECT_TRUE(op->messages.isEmpty());
}

TEST_F(ModemOptionsWindow, EveryIntegerIsCheckedAgainstItsRange)
{
    // Each bad value is paired with the one message it must raise. The limits are 1 to 9 retries,
    // 30 to 65 s time-out and 5 to 3600 s interval; non-digits and an empty field give NotNumeric
    // instead.
    const struct {
        const char* field;
        const char* text;
        QString message;
    } cases[] = {
        {"eRetries", "x", Msg("NotNumeric")},       {"eRetries", "0", MsgFormat("OutOfLimits", {1, 9})},
        {"eRetries", "10", MsgFormat("OutOfLimits", {1, 9})},
        {"eTimeout", "29", MsgFormat("OutOfLimits", {30, 65})},
        {"eTimeout", "66", MsgFormat("OutOfLimits", {30, 65})},
        {"eInterval", "4", MsgFormat("OutOfLimits", {5, 3600})},
        {"eInterval", "3601", MsgFormat("OutOfLimits", {5, 3600})},
        {"eInterval", "", Msg("NotNumeric")},
    };
    for (const auto& c : cases) {
        // Default options are built fresh for each case, and a copy is kept so the test can show
        // that a rejected OK writes nothing back.
        tModemOptions options;
        const tModemOptions before = options;
        TModemOptionsForm form(options);
        Edit(form, QString::fromLatin1(c.field))->setText(QString::fromLatin1(c.text));
        Click(form, "OKBtn");
        EXPECT_NE(form.result(), QDialog::Accepted) << c.field << " " << c.text;
        // std::exchange empties the message list, so each case starts with none and must have
        // raised exactly one.
        EXPECT_THAT(std::exchange(op->messages, {}), ElementsAre(c.message)) << c.field << " " << c.text;
        EXPECT_EQ(form.focusWidget(), Edit(form, QString::fromLatin1(c.field))) << c.field;
        EXPECT_EQ(options.retries, before.retries);
        EXPECT_EQ(options.connectTimeout, before.connectTimeout);
        EXPECT_EQ(options.retryInterval, before.retryInterval);
    }
}

TEST_F(ModemOptionsWindow, LoadTakesTheFirstLineOfAFileFromTheModemFolder)
{
    // The file has two CRLF-ended lines; only the first is taken, without its line ending.
    QDir(folder.path()).mkpath(QStringLiteral("modem"));
    folder.write("modem/usr.txt", "AT&F1E0V1S0=0\r\nATZ\r\n");
    tModemOptions options;
    TModemOptionsForm form(options);
    QString askedFolder;
    QString askedFilter;
    // chooseFile replaces the file dialog; it records the folder and filter it was offered and
    // answers with the prepared file.
    form.chooseFile = [&](const QString& start, const QString& filter) {
        askedFolder = start;
        askedFilter = filter;
        return folder.file("modem/usr.txt");
    };
    Click(form, "btLoad");
    EXPECT_EQ(form.eInitString->text(), QStringLiteral("AT&F1E0V1S0=0"));
    // Comparing as QDir makes two spellings of the same folder count as equal.
    EXPECT_EQ(QDir(askedFolder), QDir(folder.file("modem")));
    EXPECT_TRUE(askedFilter.endsWith(QLatin1String("(*.txt)"))) << askedFilter.toStdString();

    // An empty name stands for nothing chosen, so the init string must keep its last value.
    form.chooseFile = [](const QString&, const QString&) { return QString(); };
    Click(form, "btLoad");
    EXPECT_EQ(form.eInitString->text(), QStringLiteral("AT&F1E0V1S0=0")) << "nothing chosen, nothing changed";
}

// ---------------------------------------------------------------- telephone dialog

class TelephonWindow : public ModemTest {
protected:
    // AddEntry numbers the terminals 10 * 51 + 1 and 10 * 51 + 2, i.e. 511 and 512, which is why a
    // new form proposes 513.
    TelephonWindow() { other = AddEntry(51, "5551001", {1, 2}); }

    // A new entry's dialog with a valid number.
    std::unique_ptr<TTelephonForm> NewForm()
    {
        // A null entry makes the form create a new one. The number is made valid in advance, so
        // each check case fails only where it means to.
        auto form = std::make_unique<TTelephonForm>(*modem, nullptr);
        form->eNumber->setText(QStringLiteral("0,5551002"));
        return form;
    }

    tTelephon* other = nullptr;
};

TEST_F(TelephonWindow, NewEntryTakesTheNextNumberAndTheTimesTyped)
{
    auto form = NewForm();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Impostazioni Numero telefonico"));
    EXPECT_EQ(form->eId->text(), QStringLiteral("513")) << "the highest element number + 1";
    // In fixed mode the interval fields eH01 to eH06 are disabled and the fixed ones enabled;
    // switching to interval mode reverses this, as eH06 and eH36 show.
    EXPECT_TRUE(form->rbFixed->isChecked());
    EXPECT_FALSE(Edit(*form, HourField(1))->isEnabled());
    EXPECT_TRUE(Edit(*form, HourField(7))->isEnabled());

    form->rbInterval->setChecked(true);
    EXPECT_TRUE(Edit(*form, HourField(6))->isEnabled());
    EXPECT_FALSE(Edit(*form, HourField(36))->isEnabled());
    form->eDescr->setText(QStringLiteral("Depot"));
    // Times are stored as minutes since midnight in fHours[n - 1] for field eHnn: 08:00 gives 480,
    // 18:00 gives 1080, 01:00 gives 60 and 23:59 gives 1439.
    Edit(*form, HourField(1))->setText(QStringLiteral("08:00"));
    Edit(*form, HourField(2))->setText(QStringLiteral("18:00"));
    Edit(*form, HourField(3))->setText(QStringLiteral("01:00"));
    Edit(*form, HourField(36))->setText(QStringLiteral("23:59"));
    Click(*form, "OKBtn");
    // On failure, every message the form showed is printed.
    ASSERT_EQ(form->result(), QDialog::Accepted) << op->messages.join(u'\n').toStdString();
    // The form hands over the entry it built with TakeCreated; the entry already has the modem as
    // parent, and the test owns it.
    const std::unique_ptr<tTelephon> entry = form->TakeCreated();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fId, 513);
    EXPECT_EQ(entry->fDescr, QStringLiteral("Depot"));
    EXPECT_EQ(entry->fNumber, QStringLiteral("0,5551002"));
    EXPECT_TRUE(entry->fIntervalMode);
    EXPECT_EQ(entry->fHours[0], 480);
    EXPECT_EQ(entry->fHours[1], 1080);
    EXPECT_EQ(entry->fHours[2], 60);
    EXPECT_EQ(entry->fHours[3], tTelephon::kHourNotSet) << "a blank field is not set";
    EXPECT_EQ(entry->fHours[35], 1439);
    EXPECT_EQ(entry->fParent, modem);
}

TEST_F(TelephonWindow, ChecksRunInOrderAndLandOnTheFieldAtFault)
{
    // Each case types its fields into a fresh valid form. "5" is the modem line's own number, so
    // the id check fires before the empty number is looked at. In the interval case, 08:00 to
    // 09:00 is 60 minutes, so an interval of 01:01 is too long. With both triples wrong, the first
    // one is reported.
    const struct {
        const char* name;
        std::vector<std::pair<QString, const char*>> fields;
        const char* key;
        QString focus;
    } cases[] = {
        {"id of another element", {{"eId", "51"}}, "IdUsed", "eId"},
        {"id not a number", {{"eId", "5x"}}, "NotNumeric", "eId"},
        {"id before number", {{"eId", "5"}, {"eNumber", ""}}, "IdUsed", "eId"},
        {"no number", {{"eNumber", "  "}}, "ReqTel", "eNumber"},
        {"letter in the number", {{"eNumber", "555A"}}, "InvChTel", "eNumber"},
        {"blank in the number", {{"eNumber", "555 1"}}, "InvChTel", "eNumber"},
        {"semicolon inside", {{"eNumber", "55;5"}}, "InvSemicolonTel", "eNumber"},
        {"first equals last", {{"eH01", "08:00"}, {"eH02", "08:00"}, {"eH03", "00:30"}}, "DiffNull", "eH02"},
        {"interval zero", {{"eH01", "08:00"}, {"eH02", "09:00"}, {"eH03", "00:00"}}, "IntNull", "eH03"},
        {"interval longer than the period", {{"eH04", "08:00"}, {"eH05", "09:00"}, {"eH06", "01:01"}}, "IntBig",
         "eH06"},
        {"working days before the weekend", {{"eH01", "08:00"}, {"eH02", "08:00"}, {"eH03", "00:30"},
                                             {"eH04", "08:00"}, {"eH05", "08:00"}, {"eH06", "00:30"}},
         "DiffNull", "eH02"},
        {"interval time invalid", {{"eH02", "25:00"}}, "InvTime", "eH02"},
        {"fixed time invalid", {{"eH20", "12:61"}}, "InvTime", "eH20"},
        {"fixed time half typed", {{"eH07", "1"}}, "InvTime", "eH07"},
    };
    for (const auto& c : cases) {
        auto form = NewForm();
        for (const auto& [field, text] : c.fields) {
            // The interval times are typed in interval mode, where they can be.
            if (field.startsWith(QLatin1String("eH0")) && field < QLatin1String("eH07"))
                form->rbInterval->setChecked(true);
            Edit(*form, field)->setText(QString::fromLatin1(text));
        }
        Click(*form, "OKBtn");
        EXPECT_NE(form->result(), QDialog::Accepted) << c.name;
        // A rejected form builds nothing.
        EXPECT_EQ(form->TakeCreated(), nullptr) << c.name;
        EXPECT_THAT(std::exchange(op->messages, {}), ElementsAre(Msg(QString::fromLatin1(c.key)))) << c.name;
        EXPECT_EQ(form->focusWidget(), Edit(*form, c.focus)) << c.name;
    }
}

TEST_F(TelephonWindow, EditingShowsTheEntryKeepsItsNumberAndEndsItsSchedule)
{
    // The entry is set to fixed mode with its first fixed time at 8 * 60 + 5 = 485 minutes. It is
    // then given an allowance and connected, so it is scheduled and the save has a schedule to
    // end.
    other->fIntervalMode = false;
    other->fHours[tTelephon::kWorkFixedFirst] = 8 * 60 + 5;
    other->SetAllowance(3);
    other->Connect();
    TTelephonForm form(*modem, other);
    EXPECT_EQ(form.eId->text(), QStringLiteral("51"));
    EXPECT_EQ(form.eNumber->text(), QStringLiteral("5551001"));
    EXPECT_EQ(Edit(form, HourField(7))->text(), QStringLiteral("08:05"));
    // An unset time is shown as the bare ":" of an empty field.
    EXPECT_EQ(Edit(form, HourField(8))->text(), QStringLiteral(":"));
    // A trailing semicolon is accepted, unlike the one inside the number in the check table.
    form.eNumber->setText(QStringLiteral("5551009;"));
    Click(form, "OKBtn");
    ASSERT_EQ(form.result(), QDialog::Accepted) << op->messages.join(u'\n').toStdString();
    EXPECT_EQ(other->fId, 51);
    EXPECT_EQ(other->fNumber, QStringLiteral("5551009;"));
    EXPECT_EQ(other->fHours[tTelephon::kWorkFixedFirst], 485);
    EXPECT_FALSE(other->fScheduled);
}

TEST_F(TelephonWindow, WithoutTheWindowsNothingIsCreatedOrEdited)
{
    // Installing null removes the dialog and returns the one that was in place; without it, both
    // creating and editing report false. The real forms are then installed, and at the end the
    // original dialog goes back for the other tests.
    std::unique_ptr<tTelephonDialog> installed = InstallTelephonDialog(nullptr);
    tElement* created = nullptr;
    EXPECT_FALSE(modem->AddNewChild(created));
    EXPECT_FALSE(other->Edit());
    InstallTelephonForms();
    EXPECT_NE(TelephonDialog(), nullptr);
    InstallTelephonDialog(std::move(installed));
}

} // namespace
