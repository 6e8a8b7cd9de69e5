#pragma once

#include "config/files.h"
#include "config/formatting.h"
#include "config/messages.h"
#include "config/options.h"
#include "editor/structure_dialogs_form.h"
#include "editor/vanta_link.h"
#include "engine/lk8800.h"
#include "engine/lk8800_form.h"
#include "model/net.h"
#include "model/structure_dialogs.h"
#include "model/structure_loader.h"
#include "platform/status_display.h"
#include "remote/telephon_form.h"
#include "xml/head_editing.h"
#include "xml/xterm_form.h"

#include "support/on_modal.h"
#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include <gtest/gtest.h>

// The driver family's libraries as a test wants them: loaded or not, and
// what the configuration library was told.
class RecordingVantaLink : public tVantaLink {
public:
    // What DriverManagerLoaded reports; true unless a test sets it otherwise.
    bool loaded = true;
    // One entry per call, in call order, so tests can compare whole sequences.
    QStringList calls;

    bool DriverManagerLoaded() const override { return loaded; }
    void ShowConfiguration(const QString& mode, int32_t number, int32_t address, int32_t model, int32_t parentNumber,
                           const QString& driverXml) override
    {
        // Only whether the driver XML is empty is recorded, never its text, so expected strings
        // stay short.
        calls << QStringLiteral("ShowConfiguration %1 %2 %3 %4 %5 %6")
                     .arg(mode)
                     .arg(number)
                     .arg(address)
                     .arg(model)
                     .arg(parentNumber)
                     .arg(driverXml.isEmpty() ? QStringLiteral("no xml") : QStringLiteral("xml"));
    }
    void DeleteTerm(int32_t number) override { calls << QStringLiteral("DeleteTerm %1").arg(number); }
    // The path argument is ignored; only the fact that the files were requested is kept.
    void CreateReaFiles(const QString&) override { calls << QStringLiteral("CreateReaFiles"); }
};

// The status display as the editor tells it the tree anew.
class RecordingStatusSink : public status_display::tSink {
public:
    // Only ClearIt, AddInfo with its element number and CopyIt are recorded; every other call is
    // accepted and dropped.
    QStringList calls;
    void AddInfo(int32_t elementNo, const QString&, const QString&) override
    {
        calls << QStringLiteral("AddInfo %1").arg(elementNo);
    }
    void SetStatus(int32_t, status_display::ElementStatus) override {}
    void SetRicev(int32_t, int32_t) override {}
    void SetSalv(int32_t, int32_t) override {}
    void SetLastColl(int32_t, platform::tDateTime, bool) override {}
    void SetDiag(int32_t, const QString&) override {}
    void ShowIt() override {}
    void ClearIt() override { calls << QStringLiteral("ClearIt"); }
    void CopyIt() override { calls << QStringLiteral("CopyIt"); }
};

// A fresh installation in a program folder of its own, with the delivered
// catalogue, the editor's dialogs installed and the scripted operator.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The delivered catalogue is copied into the private folder before InitMessages reads it
        // from there.
        folder.installDelivered(QStringLiteral("Quorvin.Msg"));
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitModelLists();
        InitOptions();
        ReadOptions();
        // StructureFileFormat() returns shared state by reference, so it is reset to a default
        // encoding here and a format left by an earlier test cannot carry over.
        StructureFileFormat() = tFileEncoding{};
        // Every test starts from an empty tree, even one that never calls load().
        SetNetRoot(NewEmptyRoot());
        InstallEditorForms();
        InstallCardForms();
        InstallXmlWindows();
        InstallTelephonForms();
    }
    void TearDown() override
    {
        // The global link and sink are cleared before the fixture's own vanta member is destroyed,
        // so nothing keeps pointing at it.
        SetVantaLink(nullptr);
        status_display::SetSink(nullptr);
        InstallStructureDialogs(nullptr);
        InstallCardWindows(nullptr);
        SetHeadDialog(nullptr);
        InstallTelephonDialog(nullptr);
        FreeNetRoot();
        DoneMessages();
    }

    // Dereferences NetRoot(), so a root must be set, as SetUp and load() ensure.
    tNet& root() const { return *NetRoot(); }

    // Reads a tree written as the structure file would hold it under the root.
    void load(const QByteArray& children)
    {
        // The children are wrapped in a "0 PC" root with an empty DESCR and a final END, then
        // split into lines for the reader.
        tStructureRead read = ReadStructureLines(
            QString::fromLatin1("0 PC\n  DESCR ''\n" + children + "END\n").split(u'\n'));
        // A gtest ASSERT in a void function returns only from load(); on a parse failure the test
        // goes on with the previous root.
        ASSERT_TRUE(read.Ok()) << read.error.code;
        SetNetRoot(std::move(read.root));
    }

    void useVantaLink() { SetVantaLink(&vanta); }

    template <typename T = QWidget>
    static T* child(const QObject& form, const char* name)
    {
        // On a missing widget a non-fatal failure naming it is recorded and findChild's result is
        // still returned.
        auto* widget = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static void set(const QObject& form, const char* name, const QString& text)
    {
        child<QLineEdit>(form, name)->setText(text);
    }
    static void choose(const QObject& form, const char* name, const QString& entry)
    {
        auto* list = child<QComboBox>(form, name);
        // findText gives -1 for an absent entry, and Qt's setCurrentIndex(-1) then leaves the
        // combo box with no selection.
        list->setCurrentIndex(list->findText(entry));
    }
    static void click(const QObject& form, const char* name) { child<QAbstractButton>(form, name)->click(); }
    static QString focused(const QWidget& form)
    {
        // An empty string when no widget of the form has focus.
        return form.focusWidget() ? form.focusWidget()->objectName() : QString();
    }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
    RecordingVantaLink vanta;
};

// %1 is the terminal's address, filled in by TerminalBlock.
inline const QByteArray kTerminalKeys = "ADDRESS %1\n TYPE 0\n PROGRAMMABLE TRUE\n COMPRESSED TRUE\n IDMODE 0\n"
                                        " IDLENGTH 0\n IDVALUE ''\n";

// A terminal block of the structure file.
inline QByteArray TerminalBlock(int id, const char* kind, int address)
{
    // The keys go through QString only for arg(); e.g. TerminalBlock(2, "MIRAL", 1) gives "2
    // MIRAL", DESCR 'T', ADDRESS 1, then END.
    return QByteArray::number(id) + ' ' + kind + "\n DESCR 'T'\n" + QString::fromLatin1(kTerminalKeys).arg(address).toLatin1()
        + "END\n";
}

inline QByteArray ComBlock(int id, int line, const QByteArray& children = {})
{
    // A serial line block; line is written as LINE, and children are placed before END so they
    // nest under it.
    return QByteArray::number(id) + " COM\n DESCR 'Com'\n LINE " + QByteArray::number(line)
        + "\n SPEED 9600\n PARITY N\n BITS 8\n STOPBITS 1\n PAUSETIME 500\n DATATIME 4000\n EOTTIME 400\n"
          " INTERVAL 10000\n"
        + children + "END\n";
}

inline QByteArray TServerBlock(int id, const char* address, const QByteArray& children = {})
{
    // A terminal server block; address is quoted, and the port is always '4001'.
    return QByteArray::number(id) + " TSERVER\n DESCR 'Ts'\n ADDRESS '" + address
        + "'\n PORT '4001'\n PAUSETIME 20\n DATATIME 500\n EOTTIME 500\n INTERVAL 100\n RETRYDELAY 1000\n"
        + children + "END\n";
}

inline QByteArray ModemBlock(int id, int line, const QByteArray& children = {})
{
    // A modem line block with fixed dial settings; children go before END as in ComBlock.
    return QByteArray::number(id) + " MODEM\n DESCR 'Modem'\n LINE " + QByteArray::number(line)
        + "\n SPEED 9600\n PARITY N\n BITS 8\n STOPBITS 1\n PAUSETIME 100\n DATATIME 4000\n EOTTIME 1000\n"
          " INTERVAL 10000\n TONE TRUE\n MODEMINITSTRING 'ATE0'\n MODEMRETRIES 3\n MODEMTIMEOUT 60\n"
          " MODEMINTERVAL 120\n"
        + children + "END\n";
}

inline QByteArray TelephonBlock(int id, const QByteArray& children = {})
{
    QByteArray block = QByteArray::number(id) + " TELEPHON\n DESCR 'Site'\n NUMBER '0123'\n MODALINT FALSE\n";
    // Writes 36 hour lines zero-padded to two digits, e.g. hour 7 gives " H07 = -1".
    for (int hour = 1; hour <= 36; ++hour)
        block += QStringLiteral(" H%1 = -1\n").arg(hour, 2, 10, QLatin1Char('0')).toLatin1();
    return block + children + "END\n";
}

// Readable failures for texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
