/*
 * Tests of TSyncroForm, the radio clock settings window, on the SyncTest fixture. Start writes the
 * Synchronizer section that the window shows. The tests check how controls are enabled with the
 * synchronizer, how each field is checked on both OK and Test, and what OK and Cancel save. They
 * also check that switching the synchronizer off closes the port, and that Test saves the settings
 * and reports a reading through the in-memory radio port. Saved values are read back from
 * Quorvin.Ini with OptionsValue.
 */
#include "config/formatting.h"
#include "engine/serial_line.h"
#include "time/syncro_form.h"

#include "form_controls.h"
#include "sync_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

class SyncForm : public SyncTest, protected FormControls {
protected:
    static QCheckBox* box(QObject& form, const char* name) { return child<QCheckBox>(form, name); }

    // These controls are enabled only while cbUseIt is checked. cbInvia is checked apart from them
    // because it also needs cbUpdate.
    static constexpr const char* kSettings[] = {"cbOrolo3000", "cbIgnora", "cbUpdate", "eOra",     "ePorta",
                                                "cbSpeed",     "eTolleranza", "eRetry", "einterval"};
};

TEST_F(SyncForm, ShowsTheSettingsTranslatedAndEnablesThemWithTheSynchronizer)
{
    // Speed is stored as the combo index. 4 shows 2400, and later index 3 saves as 3 and opens the
    // port at 1200.
    Start("Orolo3000=0\r\nUpdatePc=0\r\nTime=06:30:00\r\nPort=2\r\nSpeed=4\r\nTollerance=5\r\nRetry=2\r\n"
          "Interval=10\r\nResult=Ok\r\nLastReceived=14/06/2026 06:30:02\r\n");
    TSyncroForm form(*syncro);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Orologio radio"));
    EXPECT_EQ(child<QPushButton>(form, "btTest")->text(), QStringLiteral("Pro&va"));
    EXPECT_TRUE(box(form, "cbUseIt")->isChecked());
    EXPECT_FALSE(box(form, "cbOrolo3000")->isChecked());
    EXPECT_EQ(edit(form, "eOra")->text(), QStringLiteral("06:30:00"));
    EXPECT_EQ(edit(form, "ePorta")->text(), QStringLiteral("2"));
    EXPECT_EQ(child<QComboBox>(form, "cbSpeed")->currentText(), QStringLiteral("2400"));
    EXPECT_EQ(edit(form, "eTolleranza")->text(), QStringLiteral("5"));
    EXPECT_EQ(edit(form, "eRetry")->text(), QStringLiteral("2"));
    EXPECT_EQ(edit(form, "einterval")->text(), QStringLiteral("10"));
    EXPECT_EQ(edit(form, "eEsito")->text(), QStringLiteral("Ok"));
    EXPECT_EQ(edit(form, "eLast")->text(), QStringLiteral("14/06/2026 06:30:02"));

    // cbInvia starts disabled because UpdatePc=0, and ticking cbUpdate enables it.
    EXPECT_FALSE(box(form, "cbInvia")->isEnabled());
    click(form, "cbUpdate");
    EXPECT_TRUE(box(form, "cbInvia")->isEnabled());
    click(form, "cbUseIt");
    for (const char* name : kSettings)
        EXPECT_FALSE(child(form, name)->isEnabled()) << name;
    EXPECT_FALSE(box(form, "cbInvia")->isEnabled());
    // Checked again, every setting comes back. cbInvia is enabled too, because cbUpdate is still
    // ticked.
    click(form, "cbUseIt");
    for (const char* name : kSettings)
        EXPECT_TRUE(child(form, name)->isEnabled()) << name;
    EXPECT_TRUE(box(form, "cbInvia")->isEnabled());
}

// Each faulty field keeps the window open with the focus on it, and nothing
// is stored; each row puts its field right again before the next.
TEST_F(SyncForm, UnreadableSettingsKeepTheWindowOpenOnTheFaultyField)
{
    // A serial line of the installation on COM3 (line number 2).
    auto line = std::make_unique<tSerialLine>(NetRoot(), 5, QStringLiteral("Bus"), QStringLiteral("COM"));
    line->fLineNo = 2;
    NetRoot()->AddChild(std::move(line));
    Start("Port=1\r\n");
    // The port is opened as Com1, so the later refused open can be checked as leaving it alone.
    syncro->StartSync();
    // Opening Com4 throws, which gives the SyncOpenErr row for port 4.
    port->refusedDevices << QStringLiteral("Com4");
    const QByteArray before = folder.read(QStringLiteral("Quorvin.Ini"));
    struct Row {
        const char* field;
        const char* text;
        QString message;
        const char* valid;
    };
    // The ranges are port 1 to 8, tolerance 0 to 15, retry 1 to 10 and interval 1 to 30. Port 3
    // clashes with the serial line added above. Each valid text is in range.
    const Row rows[] = {
        {"eOra", "25:00:00", Msg("InvTime"), "22:00:00"},
        {"ePorta", "x", Msg("NotNumeric"), "1"},
        {"ePorta", "9", MsgFormat("OutOfLimits", {1, 8}), "1"},
        {"eTolleranza", "16", MsgFormat("OutOfLimits", {0, 15}), "15"},
        {"eRetry", "0", MsgFormat("OutOfLimits", {1, 10}), "3"},
        {"einterval", "31", MsgFormat("OutOfLimits", {1, 30}), "1"},
        {"ePorta", "3", Msg("PortUsed"), "1"},
        {"ePorta", "4", MsgFormat("SyncOpenErr", {4}), "1"},
    };
    TSyncroForm form(*syncro);
    form.show();
    // Test must refuse exactly what OK refuses, before it saves or reads anything.
    for (const char* button : {"btOk", "btTest"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(button) + " " + row.field + "=" + row.text);
            op->messages.clear();
            edit(form, row.field)->setText(QString::fromLatin1(row.text));
            click(form, button);
            // The messages are joined into one string, so any extra message also fails the row.
            EXPECT_EQ(op->messages.join(u'|').toStdString(), row.message.toStdString());
            EXPECT_EQ(form.focusWidget(), edit(form, row.field));
            EXPECT_TRUE(form.isVisible());
            edit(form, row.field)->setText(QString::fromLatin1(row.valid));
        }
    }
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(folder.read(QStringLiteral("Quorvin.Ini")), before);
    // No Test got as far as writing its request to the port.
    EXPECT_TRUE(port->TakeWritten().isEmpty());
    // The refused port left the one open before.
    EXPECT_TRUE(syncro->PortOpen());
    // The synchronizer is still on the port it opened before, Com1.
    EXPECT_EQ(port->DeviceName(), QStringLiteral("Com1"));
}

// Confirmed, the window's settings are stored and the section saved, the
// port opened as chosen; cancelled, nothing changes.
TEST_F(SyncForm, OkStoresAndSavesEverySettingCancelNothing)
{
    Start();
    // Cancel runs first, so its checks see the section as Start wrote it. OK then runs with the
    // same edits.
    for (const char* button : {"btCancel", "btOk"}) {
        QTimer::singleShot(0, [button] {
            QWidget* form = QApplication::activeModalWidget();
            ASSERT_NE(form, nullptr);
            form->findChild<QCheckBox*>(QStringLiteral("cbOrolo3000"))->setChecked(false);
            form->findChild<QCheckBox*>(QStringLiteral("cbUpdate"))->setChecked(true);
            form->findChild<QCheckBox*>(QStringLiteral("cbInvia"))->setChecked(false);
            form->findChild<QLineEdit*>(QStringLiteral("eOra"))->setText(QStringLiteral("05:45:00"));
            form->findChild<QLineEdit*>(QStringLiteral("ePorta"))->setText(QStringLiteral("6"));
            form->findChild<QComboBox*>(QStringLiteral("cbSpeed"))->setCurrentIndex(3);
            form->findChild<QLineEdit*>(QStringLiteral("eTolleranza"))->setText(QStringLiteral("2"));
            form->findChild<QLineEdit*>(QStringLiteral("eRetry"))->setText(QStringLiteral("10"));
            form->findChild<QLineEdit*>(QStringLiteral("einterval"))->setText(QStringLiteral("30"));
            form->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        });
        // ShowSyncSettings runs the window modally, and the queued lambda edits it and presses the
        // button from inside that loop.
        ShowSyncSettings(*syncro);
        if (qstrcmp(button, "btCancel") == 0) {
            EXPECT_EQ(OptionsValue("Port"), QStringLiteral("<none>"));
            // Cancelled, the settings keep the Orolo3000 value from before the edit, and no port
            // is opened.
            EXPECT_TRUE(syncro->Settings().Orolo3000);
            EXPECT_FALSE(syncro->PortOpen());
        }
    }
    // Unticking cbInvia is saved as SendToterminals=0. Port 6 opens Com6, and speed index 3 opens
    // at cbr1200.
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"UseSynchro", "1"}, {"Orolo3000", "0"}, {"UpdatePc", "1"}, {"SendToterminals", "0"},
             {"Time", "05:45:00"}, {"Port", "6"}, {"Speed", "3"}, {"Tollerance", "2"}, {"Retry", "10"},
             {"Interval", "30"}})
        EXPECT_EQ(OptionsValue(key), QString::fromLatin1(value)) << key;
    EXPECT_TRUE(syncro->PortOpen());
    EXPECT_EQ(port->DeviceName(), QStringLiteral("Com6"));
    EXPECT_EQ(port->BaudRate(), TBaudRate::cbr1200);
}

// Switched off, the port closes and the window closes without reading the
// other fields; one that does not read keeps its stored value.
TEST_F(SyncForm, SwitchingTheSynchronizerOffClosesThePort)
{
    Start("Port=2\r\n");
    syncro->StartSync();
    ASSERT_TRUE(syncro->PortOpen());
    TSyncroForm form(*syncro);
    click(form, "cbUseIt");
    // With the synchronizer off, OK does not read this unreadable port, so no message appears.
    edit(form, "ePorta")->setText(QStringLiteral("x"));
    click(form, "btOk");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(op->messages.isEmpty());
    EXPECT_FALSE(syncro->PortOpen());
    // StoreSettings is called again here to show that the unreadable port leaves the stored 2 in
    // place while UseSynchro becomes false.
    form.StoreSettings();
    EXPECT_FALSE(syncro->Settings().UseSynchro);
    EXPECT_EQ(syncro->Settings().Port, 2);
}

// Test reads the clock at once with the settings shown, which it saves first;
// the outcome appears in the window when the telegram has been judged.
TEST_F(SyncForm, TestSavesTheSettingsAndShowsTheOutcomeOfAReadingNow)
{
    Start("Orolo3000=1\r\nRetry=3\r\nResult=old\r\n");
    TSyncroForm form(*syncro);
    form.show();
    box(form, "cbOrolo3000")->setChecked(false);
    // Test first saves the shown settings, so Orolo3000=0 is in the file. It then writes "?" to
    // the port, clears the old outcome and sets a wait cursor until the reply is judged.
    click(form, "btTest");
    EXPECT_EQ(port->TakeWritten(), "?");
    EXPECT_EQ(OptionsValue("Orolo3000"), QStringLiteral("0"));
    EXPECT_TRUE(edit(form, "eEsito")->text().isEmpty());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // A telegram carrying the PC's current time restores the cursor. It shows SyncOk with the
    // received date and time, and the same text in eLast.
    port->Arrive(Telegram(tTelegramFormat::Standard));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const QString received = FormatDate(platform::Clock::Now()) + u' ' + FormatTime(platform::Clock::Now());
    EXPECT_EQ(edit(form, "eEsito")->text(), MsgFormat("SyncOk", {received}));
    EXPECT_EQ(edit(form, "eLast")->text(), received);

    // A failed test shows its outcome and starts no retries.
    click(form, "btTest");
    // Running the timers for kReplyMs lets the reply time out. Even with Retry=3, the state goes
    // straight back to Idle, and eLast keeps the earlier reading.
    ExpireReply();
    EXPECT_EQ(edit(form, "eEsito")->text(), Msg("SyncTimeout"));
    EXPECT_EQ(edit(form, "eLast")->text(), received);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(syncro->State(), tSyncState::Idle);
}

} // namespace
