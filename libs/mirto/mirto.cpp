// The Vanta family's configuration library: the terminals' own settings, their
// windows, and the settings files the monitor's file queue sends.
#include "quorvin/configuration_library.h"

#include "installation.h"
#include "rv_config_form.h"
#include "rv_setup_form.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <map>
#include <mutex>

namespace mirto {
namespace {

// Process-wide state behind the exported entry points: the program folder and the last status
// reported per terminal number. Every member takes fLock, so the folder and the status map are
// never read half-updated.
class Library {
public:
    void Initialize(const char* folder)
    {
        std::lock_guard lock(fLock);
        // A null or empty folder leaves fFolder empty, which makes every entry point that needs it
        // return at once. Otherwise it is cleaned and given a trailing '/', e.g. "/opt/app/./"
        // becomes "/opt/app/", so "RvCfg/..." can be appended directly.
        fFolder = folder && *folder ? QDir::cleanPath(QFile::decodeName(folder)) + u'/' : QString();
    }

    // Until the next RvInitialize the folder is empty, so configuration, setup, deletion and file
    // writing all do nothing.
    void Finalize()
    {
        std::lock_guard lock(fLock);
        fFolder.clear();
        fStatus.clear();
    }

    QString Folder() const
    {
        std::lock_guard lock(fLock);
        return fFolder;
    }

    void SetStatus(int number, const QString& status)
    {
        std::lock_guard lock(fLock);
        fStatus[number] = status;
    }

    // An unreported number gives an empty string, which the setup window shows as an unknown
    // status.
    QString Status(int number) const
    {
        std::lock_guard lock(fLock);
        const auto found = fStatus.find(number);
        return found == fStatus.end() ? QString() : found->second;
    }

    // Dropping the status means a later terminal reusing this number starts as unknown.
    void Forget(int number)
    {
        std::lock_guard lock(fLock);
        fStatus.erase(number);
    }

private:
    mutable std::mutex fLock;
    QString fFolder;
    std::map<int, QString> fStatus;
};

// Constructed on first use; C++ makes this initialisation happen once even with concurrent
// callers.
Library& library()
{
    static Library instance;
    return instance;
}

// A window needs a widget application and its thread; the monitor running
// headless has neither.
bool canShowWindows()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance())
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Only a null pointer gives def; any text that is not a number gives 0, so "x" for the address
// ends up as 1 after the clamp below.
int parsedInt(const char* text, int def)
{
    return text ? QByteArray(text).trimmed().toInt() : def;
}

} // namespace
} // namespace mirto

// C linkage and default visibility export the entry points under their plain, unmangled names.
#define MIRTO_EXPORT extern "C" __attribute__((visibility("default")))

using namespace mirto;

MIRTO_EXPORT void RvInitialize(const char* programFolder)
{
    library().Initialize(programFolder);
}

MIRTO_EXPORT void RvFinalize(const char*)
{
    library().Finalize();
}

// Returns 1 only when the window was confirmed and the settings saved; 0 for no folder, a bad
// number, no possible window or a cancelled window.
MIRTO_EXPORT int32_t RvShowConfiguration(const char* mode, const char* number, const char* address,
                                         const char* model, const char* parentNumber, const char* xml)
{
    const QString folder = library().Folder();
    const std::optional<int> terminalNo = TerminalNumber(number);
    if (folder.isEmpty() || !terminalNo)
        return 0;
    InstalledTerminal terminal;
    terminal.number = *terminalNo;
    // Example: address "40" becomes 32, "0" becomes 1; a model below 1 becomes 1; the parent is
    // taken as given.
    terminal.address = std::clamp(parsedInt(address, 1), 1, 32);
    terminal.model = std::max(parsedInt(model, 1), 1);
    terminal.parent = parsedInt(parentNumber, 0);
    // Only the description is taken from the XML; if the number appears more than once, the last
    // match wins.
    for (const InstalledTerminal& known : ReadInstallation(QByteArrayView(xml ? xml : ""))) {
        if (known.number == terminal.number)
            terminal.description = known.description;
    }
    TerminalSettings settings = terminal.Settings(folder);
    // Only the exact text "1" selects the new-terminal path; a null or any other mode keeps the
    // stored settings.
    if (mode && QByteArray(mode) == "1") {
        // A new terminal has its settings, and its file is due, even when the
        // operator closes the window without confirming.
        settings = TerminalSettings{};
        settings.address = terminal.address;
        settings.model = terminal.model;
        settings.parent = terminal.parent;
        settings.Save(folder, terminal.number);
    }
    // Headless, the new-terminal settings of mode "1" have already been saved; nothing else
    // happens.
    if (!canShowWindows())
        return 0;
    return ConfigureTerminal(folder, terminal, settings, QApplication::activeWindow()) ? 1 : 0;
}

MIRTO_EXPORT void RvShowSetup(const char* xml)
{
    const QString folder = library().Folder();
    if (folder.isEmpty() || !canShowWindows())
        return;
    // The callback reads the library on every refill, so statuses reported while the window is
    // open appear after the next configure or write.
    TRvSetupForm form(folder, ReadInstallation(QByteArrayView(xml ? xml : "")),
                      [](int number) { return library().Status(number); }, QApplication::activeWindow());
    form.exec();
}

MIRTO_EXPORT void RvDeleteTerm(const char* number)
{
    const QString folder = library().Folder();
    const std::optional<int> terminalNo = TerminalNumber(number);
    if (folder.isEmpty() || !terminalNo)
        return;
    // Removes both the ini and the .rea file; the remembered status goes with them.
    TerminalSettings::Remove(folder, *terminalNo);
    library().Forget(*terminalNo);
}

MIRTO_EXPORT void RvCreateReaFiles(const char* xml, const char* all)
{
    const QString folder = library().Folder();
    if (folder.isEmpty())
        return;
    // Only the exact text "1" writes every file; null or anything else writes just the due ones.
    WriteSettingsFiles(folder, ReadInstallation(QByteArrayView(xml ? xml : "")), all && QByteArray(all) == "1");
}

MIRTO_EXPORT void SetRvStatus(const char* number, const char* status)
{
    const std::optional<int> terminalNo = TerminalNumber(number);
    // A status without a valid number is ignored; the setup window knows "0", "1" and "2" and
    // shows any other text as unknown.
    if (terminalNo && status)
        library().SetStatus(*terminalNo, QString::fromLatin1(status));
}
