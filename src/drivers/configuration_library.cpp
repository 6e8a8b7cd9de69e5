/*
 * Wraps the configuration library "mirto.dll", kept in one function-local static state like the
 * communication driver. Loading binds every entry and calls RvInitialize with the program folder;
 * unloading calls RvFinalize with that folder before releasing the module. Every wrapper first
 * checks that the module is loaded and otherwise does nothing or returns false. Numbers reach the
 * library as decimal text and strings as UTF-8.
 */
#include "drivers/configuration_library.h"

#ifndef QUORVIN_NO_PROTOTYPES
#define QUORVIN_NO_PROTOTYPES
#endif
#include "quorvin/configuration_library.h"

#include "config/files.h"
#include "config/messages.h"
#include "drivers/driver_common.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <memory>

namespace {

struct tMirtoEntries {
    RvInitializeFn RvInitialize = nullptr;
    RvFinalizeFn RvFinalize = nullptr;
    RvShowConfigurationFn RvShowConfiguration = nullptr;
    RvShowSetupFn RvShowSetup = nullptr;
    RvDeleteTermFn RvDeleteTerm = nullptr;
    RvCreateReaFilesFn RvCreateReaFiles = nullptr;
    SetRvStatusFn SetRvStatus = nullptr;
};

struct tConfigLibrary {
    std::unique_ptr<platform::tLibrary> library;
    tMirtoEntries entries;
};

tConfigLibrary& Library()
{
    static tConfigLibrary state;
    return state;
}

const QString kFileName = QStringLiteral("mirto.dll");

// Returns decimal text, so 42 becomes "42". The temporary QByteArray lives until the end of the
// full expression, so constData stays valid during the library call.
QByteArray Number(int32_t value)
{
    return QByteArray::number(value);
}

} // namespace

void LoadConfigLibrary()
{
    tConfigLibrary& state = Library();
    tMirtoEntries& e = state.entries;
    using platform::Entry;
    // The boolean result is not used; whether state.library was filled is what counts.
    LoadFamilyLibrary(kFileName,
                      {Entry("RvInitialize", e.RvInitialize), Entry("RvFinalize", e.RvFinalize),
                       Entry("RvShowConfiguration", e.RvShowConfiguration), Entry("RvShowSetup", e.RvShowSetup),
                       Entry("RvDeleteTerm", e.RvDeleteTerm), Entry("RvCreateReaFiles", e.RvCreateReaFiles),
                       Entry("SetRvStatus", e.SetRvStatus)},
                      state.library);
    // The folder is encoded with QFile::encodeName, the local file-name encoding.
    if (state.library)
        e.RvInitialize(QFile::encodeName(ProgramFolder()).constData());
}

void UnloadConfigLibrary()
{
    tConfigLibrary& state = Library();
    if (!state.library)
        return;
    state.entries.RvFinalize(QFile::encodeName(ProgramFolder()).constData());
    state.library.reset();
    state.entries = {};
}

bool ConfigLibraryLoaded()
{
    return Library().library != nullptr;
}

void SetRvStatus(int32_t number, const char* status)
{
    if (ConfigLibraryLoaded())
        Library().entries.SetRvStatus(Number(number).constData(), status);
}

bool RvShowConfiguration(const QString& mode, int32_t number, int32_t address, int32_t model, int32_t parentNumber,
                         const QString& xml)
{
    if (!ConfigLibraryLoaded())
        return false;
    // Only a return of exactly 1 counts as confirmed.
    return Library().entries.RvShowConfiguration(mode.toUtf8().constData(), Number(number).constData(),
                                                 Number(address).constData(), Number(model).constData(),
                                                 Number(parentNumber).constData(), xml.toUtf8().constData())
        == 1;
}

void RvShowSetup(const QString& xml)
{
    if (ConfigLibraryLoaded())
        Library().entries.RvShowSetup(xml.toUtf8().constData());
}

void RvDeleteTerm(int32_t number)
{
    if (ConfigLibraryLoaded())
        Library().entries.RvDeleteTerm(Number(number).constData());
}

void RvCreateReaFiles(const QString& xml)
{
    if (!ConfigLibraryLoaded())
        return;
    // The document is encoded once, and the same bytes are written to the file and passed to the
    // library.
    const QByteArray document = xml.toUtf8();
    QSaveFile file(InstallationXmlFileName());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves the previous file in place; that failure is logged.
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() || !file.commit())
        LogEvent(LogLevel::Error, 0,
                 MsgFormat("RvInstallationNotWritten", {file.fileName(), file.errorString()}));
    Library().entries.RvCreateReaFiles(document.constData(), "0");
}
