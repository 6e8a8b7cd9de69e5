#include "log/log_fixture.h"

#include "app/log_form.h"
#include "config/files.h"
#include "config/messages.h"
#include "config/profile_file.h"
#include "drivers/vanta_slave.h"
#include "log/ex_memo_form.h"
#include "model/net.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// An element kind with the dial and driver abilities a test asks for, and a
// record of the commands that reached it.
class Device : public tElement {
public:
    using tElement::tElement;

    // These switches set what the element claims it can do. Tests change them between Select calls
    // to change the menu.
    bool dials = false;
    bool canConnect = false;
    bool connected = false;
    bool driver = false;
    // Terminals answer the "all terminals" commands by switching themselves.
    bool terminal = false;
    int connects = 0;
    int disconnects = 0;
    QStringList commands;
    std::vector<int32_t> numbers;
    // done holds only the most recent completion callback, so a test can finish or fail a driver
    // command later, even from another thread.
    tDriverDone done;

    bool CanDial() override { return dials; }
    bool CanConnectNow() override { return canConnect; }
    bool IsConnectedNow() override { return connected; }
    void Connect() override { ++connects; }
    void Disconnect() override { ++disconnects; }
    bool SupportsDriverCommands() override { return driver; }
    // Only elements marked terminal change their own state. Others fall back to the base
    // behaviour, which the line test expects to reach its two terminals.
    void EnableTerminals() override { terminal ? Enable() : tElement::EnableTerminals(); }
    void DisableTerminals() override { terminal ? Disable() : tElement::DisableTerminals(); }
    void DriverSendFile(const QString& file, const QString& target, tDriverDone d, int32_t number) override
    {
        // Only the file name of the local path is recorded, so the expected strings do not depend
        // on the temporary folder.
        record(QStringLiteral("send ") + QFileInfo(file).fileName() + u' ' + target, number, std::move(d));
    }
    void DriverReceiveFile(const QString& remote, const QString& local, tDriverDone d, int32_t number) override
    {
        record(QStringLiteral("receive ") + remote + u' ' + QFileInfo(local).fileName(), number, std::move(d));
    }
    void DriverSendCommand(const QString& command, int32_t number, tDriverDone d) override
    {
        record(QStringLiteral("command ") + command, number, std::move(d));
    }
    void DriverRequestVersion(int32_t number, tDriverDone d) override
    {
        record(QStringLiteral("version"), number, std::move(d));
    }

private:
    // Each call appends the command text and the number, and replaces the stored callback.
    void record(const QString& command, int32_t number, tDriverDone d)
    {
        commands << command;
        numbers.push_back(number);
        done = std::move(d);
    }
};

// A tVantaSlave that always claims driver support. The tests expect its commands to arrive at
// master with the head's number, 31.
class Head : public tVantaSlave {
public:
    using tVantaSlave::tVantaSlave;
    bool SupportsDriverCommands() override { return true; }
};

template <typename T>
T* Add(tElement* parent, std::unique_ptr<T> child, int picture)
{
    T* raw = child.get();
    // The picture is set before the element joins its parent. The parent owns the element, and the
    // raw pointer stays valid until FreeNetRoot.
    raw->fPicture = picture;
    parent->AddChild(std::move(child));
    return raw;
}

// Answers the next modal dialog as soon as it runs.
template <typename Dialog>
void AnswerNextDialog(std::function<void(Dialog*)> answer)
{
    // The dialog's exec() is entered after the trigger. The zero-delay timer fires inside that
    // modal loop, so activeModalWidget is the dialog to answer.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(dialog);
    });
}

void AnswerInput(const QString& text, QString* proposed = nullptr)
{
    AnswerNextDialog<QInputDialog>([text, proposed](QInputDialog* dialog) {
        // The text the dialog proposes is read before it is overwritten. This lets a test check
        // that a second search offers the previous text.
        if (proposed)
            *proposed = dialog->textValue();
        dialog->setTextValue(text);
        dialog->accept();
    });
}

// Root 0 with serial line 1 (terminals 11 and 12), modem 2 (dials) and the
// vendor master 3 with its head 31.
class LogWindow : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // Elements are added in the order root, line, 11, 12, modem, master, head. That is the
        // pre-order the tree test expects.
        auto net = std::make_unique<tNet>(nullptr, 0, QStringLiteral("Sede"));
        net->fPicture = picture::kNet;
        root = net.get();
        SetNetRoot(std::move(net));
        line = Add(root, std::make_unique<Device>(root, 1, QStringLiteral("Linea uno"), QStringLiteral("COM")),
                   picture::kLine);
        t11 = Add(line, std::make_unique<Device>(line, 11, QStringLiteral("Ingresso"), QStringLiteral("TERM")),
                  picture::kTerminal);
        t12 = Add(line, std::make_unique<Device>(line, 12, QStringLiteral("Uscita"), QStringLiteral("TERM")),
                  picture::kTerminal);
        t11->terminal = t12->terminal = true;
        modem = Add(root, std::make_unique<Device>(root, 2, QStringLiteral("Filiale"), QStringLiteral("MODEM")),
                    picture::kModem);
        modem->dials = true;
        master = Add(root, std::make_unique<Device>(root, 3, QStringLiteral("Magazzino"), QStringLiteral("VANTA")),
                     picture::kVanta);
        master->driver = true;
        head = Add(master, std::make_unique<Head>(master, 31, QStringLiteral("Cancello"), QStringLiteral("HEAD")),
                   picture::kVanta);
        // The form is built only after the whole net exists. No later call is needed for the tree
        // to show every element.
        form = std::make_unique<TLogForm>();
    }

    void TearDown() override
    {
        // The form is destroyed first so it never outlives the elements its tree items refer to.
        form.reset();
        FreeNetRoot();
        LogFixture::TearDown();
    }

    // Makes the element current and opens the tree menu on it.
    void Select(tElement* element)
    {
        form->LogStruct->setCurrentItem(form->ItemOf(element));
        form->StructPopUpPopup();
    }

    QList<int> Pictures(const tElement* element) const
    {
        // The list holds an overlay first, if any, and then the element's own picture, for example
        // {kLogOff, kLine} for a line whose logging is off.
        return form->ItemOf(element)->data(0, TLogForm::kPicturesRole).value<QList<int>>();
    }

    // Masking with 0xFFFFFF drops the alpha. The tests expect 0xFF00FF for disabled, 0xFF0000 for
    // in error and black otherwise.
    QRgb Colour(const tElement* element) const { return form->ItemOf(element)->foreground(0).color().rgb() & 0xFFFFFF; }

    QString StructureFile() const { return QString::fromUtf8(folder.read(QStringLiteral("Quorvin.Net"))); }

    tNet* root = nullptr;
    Device* line = nullptr;
    Device* t11 = nullptr;
    Device* t12 = nullptr;
    Device* modem = nullptr;
    Device* master = nullptr;
    Head* head = nullptr;
    std::unique_ptr<TLogForm> form;
};

TEST_F(LogWindow, TreeShowsEveryElementWithTextPictureAndColour)
{
    QStringList texts;
    // QTreeWidgetItemIterator walks items in pre-order, the same order the elements were added.
    for (QTreeWidgetItemIterator it(form->LogStruct); *it; ++it)
        texts << (*it)->text(0);
    EXPECT_THAT(texts, ElementsAre(root->GetDisplayText(), line->GetDisplayText(), t11->GetDisplayText(),
                                   t12->GetDisplayText(), modem->GetDisplayText(), master->GetDisplayText(),
                                   head->GetDisplayText()));
    EXPECT_TRUE(form->ItemOf(t11)->parent() == form->ItemOf(line));
    EXPECT_TRUE(form->ItemOf(t11)->isExpanded() || form->ItemOf(line)->isExpanded());
    EXPECT_THAT(Pictures(root), ElementsAre(picture::kNet));
    EXPECT_THAT(Pictures(t11), ElementsAre(picture::kTerminal));

    t11->Disable();
    t12->SetInError();
    EXPECT_EQ(Colour(t11), 0xFF00FFu);
    EXPECT_EQ(Colour(t12), 0xFF0000u);
    EXPECT_EQ(Colour(line), 0x000000u);
}

// The overlay follows each element's own switch; the terminals under a line
// whose logging is off keep their own picture but fall silent.
TEST_F(LogWindow, LoggingOffOnALineFromTheMenuSilencesItsTerminals)
{
    Thresholds(3, 3, 3);
    // The line's menu offers only the disabling entry while its logging is on. After that entry is
    // used, an Error from terminal 11 reaches neither appLog nor the screen.
    Select(line);
    EXPECT_TRUE(form->mpDisabilitaLog->isEnabled());
    EXPECT_FALSE(form->mpAbilitaLog->isEnabled());

    form->mpDisabilitaLog->trigger();

    EXPECT_THAT(Pictures(line), ElementsAre(picture::kLogOff, picture::kLine));
    EXPECT_THAT(Pictures(t11), ElementsAre(picture::kTerminal));
    t11->LogEvent(LogLevel::Error, t11->fId, QStringLiteral("muto"));
    EXPECT_THAT(appLog, IsEmpty());
    EXPECT_THAT(Screen(), IsEmpty());

    Select(line);
    EXPECT_FALSE(form->mpDisabilitaLog->isEnabled());
    form->mpAbilitaLog->trigger();
    EXPECT_THAT(Pictures(line), ElementsAre(picture::kLine));
    t11->LogEvent(LogLevel::Error, t11->fId, QStringLiteral("di nuovo"));
    EXPECT_THAT(appLog, SizeIs(1));
}

TEST_F(LogWindow, EnablingAndDisablingFromTheTreeSavesTheStructureFileAtOnce)
{
    // Nothing writes Quorvin.Net until the first change from the tree. Disabling t12 writes it at
    // once with ENABLED FALSE under its 12 TERM block.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("Quorvin.Net"))));
    Select(t12);
    EXPECT_TRUE(form->mpDisabilita->isEnabled());
    EXPECT_FALSE(form->mpAbilita->isEnabled());

    form->mpDisabilita->trigger();

    EXPECT_FALSE(t12->Enabled());
    EXPECT_THAT(StructureFile().toStdString(), ::testing::HasSubstr("12 TERM\r\n      DESCR 'Uscita'\r\n      ENABLED FALSE"));
    EXPECT_EQ(Colour(t12), 0xFF00FFu);

    Select(t12);
    EXPECT_TRUE(form->mpAbilita->isEnabled());
    form->mpAbilita->trigger();
    EXPECT_THAT(StructureFile().toStdString(), ::testing::Not(::testing::HasSubstr("FALSE")));

    Select(line);
    // The line itself stays enabled, and each terminal disables itself through
    // Device::DisableTerminals, so the file holds exactly two ENABLED FALSE entries.
    form->mpDisabilitaTutti->trigger();
    EXPECT_TRUE(line->Enabled());
    EXPECT_FALSE(t11->Enabled());
    EXPECT_FALSE(t12->Enabled());
    EXPECT_EQ(StructureFile().count(QStringLiteral("ENABLED FALSE")), 2);
    form->mpAbilitaTutti->trigger();
    EXPECT_EQ(StructureFile().count(QStringLiteral("ENABLED FALSE")), 0);
}

TEST_F(LogWindow, DialCommandsAreOfferedOnlyForElementsThatDial)
{
    Select(line);
    // The line does not dial, so both dial entries are hidden. The modem shows them, but Connect
    // needs canConnect and Disconnect needs connected.
    EXPECT_FALSE(form->mpConnetti->isVisible());
    EXPECT_FALSE(form->mpDisconnetti->isVisible());

    Select(modem);
    EXPECT_TRUE(form->mpConnetti->isVisible());
    EXPECT_FALSE(form->mpConnetti->isEnabled());
    EXPECT_FALSE(form->mpDisconnetti->isEnabled());

    modem->canConnect = true;
    Select(modem);
    EXPECT_TRUE(form->mpConnetti->isEnabled());
    form->mpConnetti->trigger();
    EXPECT_EQ(modem->connects, 1);

    modem->connected = true;
    Select(modem);
    form->mpDisconnetti->trigger();
    EXPECT_EQ(modem->disconnects, 1);
}

// A command from a head goes to its master with the head's number, and the
// window starts no second command until the first has completed.
TEST_F(LogWindow, DriverCommandsFromAHeadReachTheMasterAndKeepTheWindowBusy)
{
    Select(line);
    EXPECT_FALSE(form->mpReceiveVersion->isEnabled());

    Select(head);
    ASSERT_TRUE(form->mpReceiveVersion->isEnabled());
    form->mpReceiveVersion->trigger();

    EXPECT_THAT(master->commands, ElementsAre(QStringLiteral("version")));
    EXPECT_THAT(master->numbers, ElementsAre(31));
    // While a driver command is open, all four driver actions are disabled, and so is the modem's
    // Connect even though canConnect is set.
    EXPECT_TRUE(form->CommandBusy());
    Select(head);
    for (QAction* a : {form->mpSendFile, form->mpReceiveFile, form->mpSendCommand, form->mpReceiveVersion})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    modem->canConnect = true;
    Select(modem);
    EXPECT_FALSE(form->mpConnetti->isEnabled());

    // The completion is called from another thread. The busy state clears only after
    // processEvents, so the result reaches the window through the event loop.
    std::unique_ptr<QThread> driver(QThread::create([done = master->done] { done(false); }));
    driver->start();
    driver->wait();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->CommandBusy());

    Select(master);
    AnswerInput(QStringLiteral("RESET"));
    form->mpSendCommand->trigger();
    EXPECT_THAT(master->commands.last(), QStringLiteral("command RESET"));
    // Selected directly, the master sends with its own number, 3, instead of a head's.
    EXPECT_EQ(master->numbers.back(), 3);
}

TEST_F(LogWindow, SendFileTakesTheTargetNameFromTheChosenFile)
{
    // The test expects the target name taken from this file name to be "prog.bin", without the
    // leading "31." and the trailing ".001".
    folder.write(QStringLiteral("31.prog.bin.001"), "dati");
    Select(head);
    AnswerNextDialog<QFileDialog>([this](QFileDialog* dialog) {
        dialog->selectFile(folder.file(QStringLiteral("31.prog.bin.001")));
        static_cast<QDialog*>(dialog)->accept();
    });

    form->mpSendFile->trigger();

    EXPECT_THAT(master->commands, ElementsAre(QStringLiteral("send 31.prog.bin.001 prog.bin")));
    EXPECT_THAT(master->numbers, ElementsAre(31));

    // Completing with true on the main thread still needs processEvents before the window accepts
    // the next command.
    master->done(true);
    QCoreApplication::processEvents();
    Select(head);
    AnswerInput(QStringLiteral("log.txt"));
    form->mpReceiveFile->trigger();
    // A received file is expected to land in the local file VantaFile.Txt, whatever remote name
    // was typed.
    EXPECT_EQ(master->commands.last(), QStringLiteral("receive log.txt VantaFile.Txt"));
}

TEST_F(LogWindow, TheLineThatWouldBeThe1000thStartsTheTextAfresh)
{
    for (int i = 1; i < TLogForm::kMaxLines; ++i)
        form->AppendLogLine(QStringLiteral("riga %1").arg(i));
    EXPECT_EQ(form->LogMemo->LineCount(), 999);

    form->AppendLogLine(QStringLiteral("riga 1000"));

    EXPECT_EQ(form->LogMemo->toPlainText(), QStringLiteral("riga 1000"));
}

TEST_F(LogWindow, ATextAtItsLimitIsClearedAndKeepsTheNewLine)
{
    // Two 20-character lines fit in 50, with one separator making 41. A third would make 62, so
    // the text is cleared and holds only the new line.
    form->LogMemo->SetMaxLength(50);
    form->AppendLogLine(QString(20, u'a'));
    form->AppendLogLine(QString(20, u'b'));
    EXPECT_EQ(form->LogMemo->LineCount(), 2);

    form->AppendLogLine(QString(20, u'c'));

    EXPECT_EQ(form->LogMemo->toPlainText(), QString(20, u'c'));
}

TEST_F(LogWindow, ToolbarSwitchesScreenLoggingDisplayModeAndFilter)
{
    Thresholds(0, 0, 3);
    EXPECT_FALSE(form->btStart->isVisibleTo(form.get()));
    EXPECT_TRUE(form->btStop->isVisibleTo(form.get()));

    // btStop turns screen output off, so an Error event is not shown. mStart turns it back on, and
    // the toolbar button pair flips each time.
    form->btStop->click();
    LogEvent(LogLevel::Error, 1, QStringLiteral("nascosto"));
    EXPECT_THAT(Screen(), IsEmpty());
    EXPECT_TRUE(form->btStart->isVisibleTo(form.get()));
    EXPECT_FALSE(form->btStop->isVisibleTo(form.get()));

    form->mStart->trigger();
    LogEvent(LogLevel::Error, 1, QStringLiteral("visibile"));
    EXPECT_THAT(Screen(), SizeIs(1));

    EXPECT_EQ(DisplayMode(), tDisplayMode::Hexadecimal);
    // The toolbar and menu display-mode controls stay checked in step, whichever of them is used.
    form->sbChar->click();
    EXPECT_EQ(DisplayMode(), tDisplayMode::Character);
    EXPECT_TRUE(form->mChar->isChecked());
    form->mHex->trigger();
    EXPECT_EQ(DisplayMode(), tDisplayMode::Hexadecimal);
    EXPECT_TRUE(form->sbHex->isChecked());

    EXPECT_TRUE(form->cbTutti->isChecked());
    // With cbTutti unchecked, the list "3,x,7" lets only 3 and 7 through, and the x is ignored.
    // Lines show the number padded before ": ". An empty list lets element 1 through again.
    form->eLista->setText(QStringLiteral("3,x,7"));
    form->cbTutti->click();
    for (int32_t n : {1, 3, 7})
        LogEvent(LogLevel::Error, n, QStringLiteral("f"));
    EXPECT_THAT(Screen(), ElementsAre(QStringLiteral("3     : f"), QStringLiteral("7     : f")));
    form->eLista->clear();
    LogEvent(LogLevel::Error, 1, QStringLiteral("f"));
    EXPECT_THAT(Screen(), SizeIs(1));
}

TEST_F(LogWindow, TreeSearchIgnoresCaseAndSearchAgainFindsTheNextItem)
{
    // The tree is collapsed so the test can check that a match inside the line expands it. The
    // search "term" in lower case finds t11.
    form->LogStruct->collapseAll();
    AnswerInput(QStringLiteral("term"));
    form->btSearch->click();
    EXPECT_EQ(form->LogStruct->currentItem(), form->ItemOf(t11));
    EXPECT_TRUE(form->ItemOf(line)->isExpanded());

    form->btAgain->click();
    EXPECT_EQ(form->LogStruct->currentItem(), form->ItemOf(t12));
    // At the last match, searching again stays on t12. A search with no match also leaves the
    // current item unchanged.
    form->btAgain->click();
    EXPECT_EQ(form->LogStruct->currentItem(), form->ItemOf(t12));

    QString proposed;
    AnswerInput(QStringLiteral("nessuno"), &proposed);
    form->btSearch->click();
    EXPECT_EQ(proposed, QStringLiteral("term"));
    EXPECT_EQ(form->LogStruct->currentItem(), form->ItemOf(t12));
}

TEST_F(LogWindow, GeometryAndTreeWidthLastBetweenRuns)
{
    // The form is rebuilt after the LogForm geometry is written to the options file, so the new
    // one reads it.
    form.reset();
    ProfileFile options(OptionsFileName());
    options.WriteInteger(QStringLiteral("LogForm"), QStringLiteral("Left"), 30);
    options.WriteInteger(QStringLiteral("LogForm"), QStringLiteral("Top"), 40);
    options.WriteInteger(QStringLiteral("LogForm"), QStringLiteral("Width"), 700);
    options.WriteInteger(QStringLiteral("LogForm"), QStringLiteral("Height"), 500);
    Options().LogWidth = 220;

    form = std::make_unique<TLogForm>();
    EXPECT_EQ(form->geometry().topLeft(), QPoint(30, 40));
    EXPECT_EQ(form->size(), QSize(700, 500));

    form->Splitter1->setSizes({300, 400});
    // setSizes does not emit splitterMoved, so the signal is emitted by hand. LogWidth must then
    // equal the tree's width.
    emit form->Splitter1->splitterMoved(300, 1);
    EXPECT_EQ(Options().LogWidth, form->LogStruct->width());
    form->resize(640, 480);
    // Destroying the form stores its 640x480 size under LogForm.
    form.reset();
    EXPECT_EQ(options.ReadInteger(QStringLiteral("LogForm"), QStringLiteral("Width"), 0), 640);
    EXPECT_EQ(options.ReadInteger(QStringLiteral("LogForm"), QStringLiteral("Height"), 0), 480);
}

TEST_F(LogWindow, HidingTheWindowTellsTheMainWindow)
{
    int hidden = 0;
    QObject::connect(form.get(), &TLogForm::hidden, [&] { ++hidden; });
    form->show();
    // One hide gives exactly one hidden signal.
    form->hide();
    EXPECT_EQ(hidden, 1);
}

} // namespace
