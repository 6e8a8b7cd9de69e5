/*
 * Exercises the XML dialogs without showing them: the general configuration form, the head form of
 * a multi device and the configuration send list. Tests type into and click widgets found by
 * object name. The scripted operator records messages and questions and answers questions from its
 * script. Saved settings are read back from the options file with ProfileFile.
 */
#include "config/files.h"
#include "config/messages.h"
#include "config/options.h"
#include "config/profile_file.h"
#include "platform/web_accepting.h"
#include "xml/config_send.h"
#include "xml/xml_config_form.h"
#include "xml/xml_send_form.h"
#include "xml/xterm_form.h"
#include "xml_fixture.h"
#include "scripted_transport.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Records a test failure and returns null when no child of that type and object name exists.
template <typename T = QWidget>
T* child(QObject& form, const char* name)
{
    auto* widget = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

void type(QObject& form, const char* name, const QString& text)
{
    child<QLineEdit>(form, name)->setText(text);
}

void click(QObject& form, const char* name)
{
    child<QPushButton>(form, name)->click();
}

class XmlFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered("Quorvin.Msg");
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitModelLists();
        ReadXmlOptions();
    }
    void TearDown() override
    {
        SetXmlOptions({});
        DoneMessages();
    }

    // The form shows several warnings as one message joined by CRLF; this builds that text from
    // message keys.
    QString joined(std::initializer_list<const char*> keys)
    {
        QStringList texts;
        for (const char* key : keys)
            texts << Msg(QString::fromLatin1(key));
        return texts.join(QStringLiteral("\r\n"));
    }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
    XmlInstallation plant;
};

// A change of service or system id is first held back with the four warnings joined, and the UDP
// timeout must lie within 3 to 30. A valid OK saves to the Xml section and the live options but
// never writes TimeoutFiles. Changing only the connection limit gives no warning, just the restart
// note.
TEST_F(XmlFormsTest, ChangingTheConnectionTakesASecondOkAndTheLimitAWordAboutRestarting)
{
    TXmlConfigForm form;
    EXPECT_EQ(form.windowTitle(), "Configurazione generale");
    type(form, "eServizio", "abc");
    click(form, "btOk");
    EXPECT_EQ(op->messages.takeLast(), Msg("NotNumeric"));
    type(form, "eServizio", "8080");
    type(form, "eSystemId", "PLANT");
    click(form, "btOk");
    EXPECT_EQ(op->messages.takeLast(), joined({"Xmlwarn1", "Xmlwarn2", "Xmlwarn3", "Xmlwarn4"}));
    EXPECT_TRUE(form.isVisible() || form.result() == 0);
    type(form, "eTimeoutUdp", "31");
    click(form, "btOk");
    EXPECT_EQ(op->messages.takeLast(), MsgFormat("OutOfLimits", {3, 30}));
    type(form, "eTimeoutUdp", "3");
    click(form, "btOk");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(op->messages.isEmpty()) << "the limit stayed";
    const ProfileFile ini(OptionsFileName());
    EXPECT_EQ(ini.ReadString("Xml", "SystemId"), "PLANT");
    EXPECT_EQ(ini.ReadString("Xml", "Servizio"), "8080");
    EXPECT_FALSE(ini.ValueExists("Xml", "TimeoutFiles")) << "the dialog never writes it";
    EXPECT_EQ(XmlOptions().SystemId, "PLANT");

    TXmlConfigForm again;
    type(again, "eMaxConnections", "50");
    click(again, "btOk");
    EXPECT_EQ(op->messages, QStringList{Msg("Termpgm")}) << "no warning, but the restart note";
    EXPECT_EQ(XmlOptions().MaxConnections, 50);
}

// Port 80 asks a question on the second OK after the warnings. Declining ends that OK without
// accepting; answering yes accepts the form.
TEST_F(XmlFormsTest, AReservedPortIsConfirmedOncePerOpening)
{
    TXmlConfigForm form;
    type(form, "eServizio", "80");
    click(form, "btOk");
    op->messages.clear();
    click(form, "btOk");
    EXPECT_EQ(op->questions.size(), 1);
    EXPECT_NE(form.result(), QDialog::Accepted) << "Cancel ends the OK without a word";
    op->answers = {true};
    click(form, "btOk");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(op->questions.size(), 2);
}

// The proposed id 33 is one past the highest id in the installation, 32, and address 2 is the
// first free of the four. An id used anywhere, such as 7 under the converter, and an address used
// by a sibling head are refused.
TEST_F(XmlFormsTest, HeadDialogProposesTheNextNumberAndAddressAndChecksThem)
{
    plant.hall->fXmlModel = 0; // four heads
    TXTermForm form(*plant.hall, nullptr);
    EXPECT_EQ(form.windowTitle(), Msg("Inserzione"));
    EXPECT_EQ(child<QLineEdit>(form, "eId")->text(), "33");
    EXPECT_EQ(child<QComboBox>(form, "cbAddress")->count(), 4);
    EXPECT_EQ(child<QComboBox>(form, "cbAddress")->currentText(), "2");
    type(form, "eId", "7");
    click(form, "btOk");
    EXPECT_EQ(op->messages.takeLast(), Msg("IdUsed"));
    type(form, "eId", "33");
    child<QComboBox>(form, "cbAddress")->setCurrentIndex(1);
    click(form, "btOk");
    EXPECT_EQ(op->messages.takeLast(), Msg("AddrUsed"));
    child<QComboBox>(form, "cbAddress")->setCurrentIndex(3);
    type(form, "eDescr", "North");
    click(form, "btOk");
    ASSERT_EQ(form.result(), QDialog::Accepted);
    const std::unique_ptr<tXTerm> head = MakeHead(*plant.hall, form.Values());
    EXPECT_EQ(head->fId, 33);
    EXPECT_EQ(head->fAddress, 3);
    EXPECT_TRUE(head->fProgrammable);

    // Editing an existing head accepts its own id and address without a conflict.
    TXTermForm edit(*plant.hall, static_cast<tXTerm*>(plant.hall->FindTerminal(1)));
    EXPECT_EQ(edit.windowTitle(), Msg("Modifica"));
    click(edit, "btOk");
    EXPECT_EQ(edit.result(), QDialog::Accepted) << "its own number and address are its own";
}

// A line is the id right-aligned in 5 columns, 4 spaces, the description cut to 40 characters, a
// space and a 20-column date, blank if never sent, so the date starts at column 50. Sorting by
// date puts never-sent devices first. Search matches only the shown text and ignores case.
TEST_F(XmlFormsTest, SendListSortsNeverSentFirstAndSearchesTheVisibleLine)
{
    plant.gate->fDescr = QString(45, u'x') + QStringLiteral("TAIL");
    WriteConfigDate(20, platform::EncodeDateTime({2025, 1, 2}, {3, 4, 5}));
    WriteConfigDate(30, platform::EncodeDateTime({2024, 12, 31}, {23, 0, 0}));
    TXmlSendForm form;
    EXPECT_EQ(form.Lines().value(0), "   10    " + QString(40, u'x') + " " + QString(20, u' '));
    click(form, "hdDate");
    EXPECT_EQ(form.Lines().value(0).left(5), "   10") << "never sent first";
    EXPECT_EQ(form.Lines().value(1).mid(50), "31/12/2024 23:00:00 ");
    EXPECT_EQ(FindInSendList(form.Lines(), "tail", 0), -1) << "only what the list shows";
    EXPECT_EQ(FindInSendList(form.Lines(), "DEVICE 30", 0), 1);

    // The entry for id 99, which is no device, is dropped by the rebuild, while the dates of
    // existing devices are kept.
    ProfileFile(OptionsFileName()).WriteString("ConfigDate", "99", "01/01/2020 00:00:00");
    click(form, "btPulisce");
    EXPECT_EQ(op->messages.takeLast(), Msg("IniRebuilt"));
    EXPECT_EQ(ProfileFile(OptionsFileName()).ReadSection("ConfigDate"), QStringList({"10", "20", "30"}));
    EXPECT_EQ(ConfigDateOf(20), "02/01/2025 03:04:05");
}

// The backend and clock are changed only for this test and restored after the form's scope closes.
// Sending with nothing selected is refused. The first and third lines send to the gate and the
// converter with the given timeout and wait. Only the rc 170 reply records the frozen time as the
// gate's date, which the list then shows.
TEST_F(XmlFormsTest, BulkSendDatesTheTerminalsThatTookTheConfigurationAndLogsTheOthers)
{
    ScriptedTransport transport;
    auto previous = InstallXmlBackend(std::make_unique<InlineBackend>(transport));
    // Without the HTTP library nothing is enciphered either way.
    transport.httpOutcomes = {ScriptedTransport::Completed("<?xml version=\"1.0\"?><resp><file rc=\"170\"/></resp>"),
                              ScriptedTransport::Completed("<resp><file rc=\"1\"/></resp>")};
    platform::Clock::Freeze(platform::EncodeDateTime({2026, 5, 4}, {9, 8, 7}));
    {
        TXmlSendForm form;
        click(form, "btInvia");
        EXPECT_EQ(op->messages.takeLast(), Msg("NoTermSelected"));
        auto* list = child<QListWidget>(form, "lbTerminals");
        list->item(0)->setSelected(true);
        list->item(2)->setSelected(true);
        click(form, "btInvia");
        EXPECT_EQ(op->messages.takeLast(), Msg("SendEnded"));
        ASSERT_EQ(transport.calls.size(), 2);
        EXPECT_EQ(transport.calls[0].address, "127.0.0.10");
        EXPECT_EQ(transport.calls[1].address, "127.0.0.30");
        EXPECT_EQ(transport.calls[0].timeoutSeconds, 9);
        EXPECT_EQ(transport.calls[0].waitSeconds, 25);
        EXPECT_EQ(ConfigDateOf(10), "04/05/2026 09:08:07");
        EXPECT_TRUE(ConfigDateOf(30).isEmpty()) << "rc 1 is no configuration's answer";
        EXPECT_EQ(form.Lines().value(0).mid(50).trimmed(), "04/05/2026 09:08:07") << "the list shows the new date";
        EXPECT_TRUE(child<QPushButton>(form, "btInvia")->isEnabled());
    }
    InstallXmlBackend(std::move(previous));
    platform::Clock::UseSystemTime();
}

} // namespace
