/*
 * Drives the loader for the status-display library against three cases: no QuorStat.so in the
 * folder, a good test build, and files the loader must refuse. A loaded build records every call
 * it receives. recordedCalls reads that record back through the library's own TestCalls entry,
 * which lets the test compare the exact call sequence. Refusals must produce exactly one operator
 * message built from the ErrQuorstat text.
 */
#include "app/status_display_library.h"
#include "config/messages.h"
#include "platform/status_display.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QFile>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

QString builtLibrary(const char* variant)
{
    // The good and broken variants are built beforehand into separate folders under the test
    // binary directory. Each test copies one of them into its temporary program folder as
    // QuorStat.so.
    return QStringLiteral(QUORVIN_TEST_BIN_DIR "/statuslib/%1/QuorStat.so").arg(QLatin1String(variant));
}

// The calls the test library has recorded so far.
QString recordedCalls(const TempProgramFolder& folder)
{
    // RTLD_NOLOAD returns the copy the loader already mapped and never maps a new one, so a
    // library that was not loaded reads as "<not loaded>".
    void* handle = dlopen(QFile::encodeName(folder.file("QuorStat.so")).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return QStringLiteral("<not loaded>");
    auto calls = reinterpret_cast<const char* (*)()>(dlsym(handle, "TestCalls"));
    QString text = QString::fromLatin1(calls());
    // Drops only the reference this helper took, so the loader's own handle stays open.
    dlclose(handle);
    return text;
}

} // namespace

TEST(StatusLibrary, MissingModuleIsSilentAndEveryCallIsANoOp)
{
    TempProgramFolder folder;
    ScopedScriptedOperator op;
    // With no library in the folder, loading reports Missing without any message, and every
    // status_display call after it must do nothing.
    EXPECT_EQ(LoadStatusLibrary(), StatusLibraryLoad::Missing);
    EXPECT_TRUE(op->messages.isEmpty());
    EXPECT_FALSE(status_display::IsLoaded());
    status_display::SetStatus(1, status_display::ElementStatus::InError);
    status_display::ShowIt();
    FreeStatusLibrary();
}

TEST(StatusLibrary, LoadedLibraryReceivesTheCallsInTheirContractForm)
{
    TempProgramFolder folder;
    ScopedScriptedOperator op;
    // The copy sits in the program folder, which is where LoadStatusLibrary looks for the library.
    ASSERT_TRUE(QFile::copy(builtLibrary("good"), folder.file("QuorStat.so")));

    ASSERT_EQ(LoadStatusLibrary(), StatusLibraryLoad::Loaded);
    EXPECT_TRUE(status_display::IsLoaded());
    status_display::AddInfo(7, QStringLiteral("COM"), QStringLiteral("Linea 1"));
    status_display::SetStatus(7, status_display::ElementStatus::Disabled);
    status_display::SetRicev(7, 3);
    status_display::SetSalv(7, 1);
    status_display::SetLastColl(7, 46368.5, true);
    status_display::SetDiag(7, QStringLiteral("T M L"));
    status_display::ShowIt();
    // CreateShow and ClearIt come first, so loading itself must have made them. The Disabled
    // status arrives as 1, true arrives as 1, and 46368.5 is printed with three decimals.
    EXPECT_EQ(recordedCalls(folder),
              QStringLiteral("CreateShow;ClearIt;AddInfo 7 COM Linea 1;SetStatus 7 1;SetRicev 7 3;"
                             "SetSalv 7 1;SetLastColl 7 46368.500 1;SetDiag 7 [T M L];ShowIt;"));
    EXPECT_TRUE(op->messages.isEmpty());
    FreeStatusLibrary();
    // After FreeStatusLibrary the display counts as unloaded again.
    EXPECT_FALSE(status_display::IsLoaded());
}

TEST(StatusLibrary, LibraryWithoutAnEntryIsRefusedWhole)
{
    TempProgramFolder folder;
    ScopedScriptedOperator op;
    // Loads a message file so that the refusal text can be checked word for word, with the number
    // filled in for %d.
    folder.write("Quorvin.Msg", "[Messages]\r\nErrQuorstat=Errore libreria di stato %d\r\n");
    InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
    ASSERT_TRUE(QFile::copy(builtLibrary("broken"), folder.file("QuorStat.so")));

    // The broken build lacks one entry point, and the whole library is refused rather than used in
    // part.
    EXPECT_EQ(LoadStatusLibrary(), StatusLibraryLoad::Failed);
    EXPECT_FALSE(status_display::IsLoaded());
    ASSERT_EQ(op->messages.size(), 1);
    EXPECT_EQ(op->messages[0], QStringLiteral("Errore libreria di stato 127"));
}

// The loader's own words say what is wrong with the file, not an error number
// left over from some other file it looked at.
TEST(StatusLibrary, FileThatIsNoLibraryIsUnusableAndTheLoaderSaysWhy)
{
    TempProgramFolder folder;
    ScopedScriptedOperator op;
    folder.write("Quorvin.Msg", "[Messages]\r\nErrQuorstat=Errore libreria di stato %d\r\n");
    InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
    // A file that is not a shared object at all.
    folder.write("QuorStat.so", "not a shared object");

    EXPECT_EQ(LoadStatusLibrary(), StatusLibraryLoad::Failed);
    ASSERT_EQ(op->messages.size(), 1);
    // The number 8 is followed by CRLF and the loader's own text. That text names QuorStat.so, so
    // it belongs to this file and to no other.
    EXPECT_TRUE(op->messages[0].startsWith(QStringLiteral("Errore libreria di stato 8\r\n"))) << op->messages[0].toStdString();
    EXPECT_TRUE(op->messages[0].contains(QStringLiteral("QuorStat.so"))) << op->messages[0].toStdString();
}
