/*
 * Helpers that both terminal-family drivers share. They bind a library with three outcomes, pick
 * the next queued file for a list of terminals and its name on the terminal, and build the local
 * time. They also escape XML text, route the libraries' log lines, and deliver a handed-over
 * clocking through SaveClockings, reducing the result to the library's 1 or 0.
 */
#include "drivers/driver_common.h"

#include "config/files.h"
#include "config/messages.h"
#include "delivery/interface_library.h"
#include "delivery/main_thread_post.h"
#include "delivery/save_clockings.h"
#include "engine/file_queue.h"
#include "log/fatal_stop.h"
#include "model/net.h"
#include "platform/acquisition_context.h"
#include "platform/clock.h"
#include "platform/operator_service.h"

#include <QFileInfo>

#include <algorithm>

// With QtInfoMsg as the default, the debug lines that LibraryLog writes are hidden unless the
// category is enabled.
Q_LOGGING_CATEGORY(lcDrivers, "quorvin.drivers", QtInfoMsg)

namespace {

// The files queued for one terminal in the queue's order, without those to
// pass over.
QStringList filesOf(int32_t number, const std::set<QString>& skip)
{
    QStringList files = QueuedFilesOf(number);
    files.removeIf([&skip](const QString& path) { return skip.contains(path); });
    return files;
}

QString preferredFile(const QStringList& files)
{
    // The wanted names are tried in order and matched as substrings of the file name: for 7.a,
    // 7.ltcom.cfc and 7.ltcom.rea, the .rea file wins.
    for (const char* wanted : {"ltcom.rea", "ltcom.cfc"}) {
        const auto it = std::find_if(files.begin(), files.end(), [wanted](const QString& path) {
            return QFileInfo(path).fileName().contains(QLatin1String(wanted));
        });
        if (it != files.end())
            return *it;
    }
    // constFirst needs a non-empty list; FindFileToSend only calls this with one.
    return files.constFirst();
}

} // namespace

bool LoadFamilyLibrary(const QString& fileName, std::initializer_list<platform::EntryBinding> entries,
                       std::unique_ptr<platform::tLibrary>& library)
{
    // The library is emptied first, so every early return leaves it empty.
    library.reset();
    platform::tLibrary::Result loaded = platform::tLibrary::Load(fileName);
    if (loaded.status == platform::LibraryLoad::Unusable) {
        LogEvent(LogLevel::Error, 0, MsgFormat("RvLibraryUnusable", {fileName, loaded.errorText}));
        // An unusable file is logged but still returns true, so start-up goes on without the
        // library; any other failed load returns true without a log line.
        return true;
    }
    if (loaded.status != platform::LibraryLoad::Loaded)
        return true;
    const QString missing = platform::BindEntries(*loaded.library, entries);
    if (!missing.isEmpty()) {
        Operator().ShowMessage(MsgFormat("FuncNotExists", {missing, fileName}));
        return false;
    }
    library = std::move(loaded.library);
    return true;
}

std::optional<tQueuedFile> FindFileToSend(const std::vector<int32_t>& numbers, const std::set<QString>& skip)
{
    // The numbers are tried in the order given: the first one with any file wins, even if a later
    // one has an "ltcom.rea".
    for (const int32_t number : numbers) {
        const QStringList files = filesOf(number, skip);
        if (!files.isEmpty())
            return tQueuedFile{number, preferredFile(files)};
    }
    return std::nullopt;
}

QString TargetNameOf(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    // Everything up to the first dot is dropped, and a name without a dot stays whole (indexOf
    // gives -1, so mid starts at 0).
    name = name.mid(name.indexOf(u'.') + 1);
    // Example: "7.prog.bin.001" first becomes "prog.bin.001"; that has two dots, so it is cut at
    // the last one to "prog.bin".
    if (name.count(u'.') > 1)
        name.truncate(name.lastIndexOf(u'.'));
    return name;
}

RvDateTime LocalRvDateTime()
{
    const platform::tDateTime now = platform::Clock::Now();
    const platform::DateFields date = platform::DecodeDate(now);
    const platform::TimeFields time = platform::DecodeTime(now);
    RvDateTime local{};
    local.year = static_cast<uint16_t>(date.year);
    local.month = static_cast<uint16_t>(date.month);
    // The % 7 keeps the value in 0..6, with 7 becoming 0.
    local.dayOfWeek = static_cast<uint16_t>(platform::DayOfWeek(now) % 7);
    local.day = static_cast<uint16_t>(date.day);
    local.hour = static_cast<uint16_t>(time.hour);
    local.minute = static_cast<uint16_t>(time.minute);
    local.second = static_cast<uint16_t>(time.second);
    local.milliseconds = static_cast<uint16_t>(time.msec);
    return local;
}

QString XmlText(const QString& text)
{
    return text.toHtmlEscaped();
}

void LibraryLog(uint8_t level, const char* text)
{
    // A null text becomes an empty line.
    const QString line = QString::fromUtf8(text ? text : "");
    qCDebug(lcDrivers).noquote() << line;
    // Only lines at level 3 reach the event log; all levels go to the debug output.
    if (level == 3)
        LogEvent(LogLevel::Detail, 0, line);
}

uint8_t DeliverDriverClocking(int32_t number, const char* buffer, int32_t count, const char* arrivedKey,
                              const char* unknownKey)
{
    // Once terminating, every clocking is answered with 0 and stays in the terminal.
    if (Terminating())
        return 0;
    // A null buffer or a count of zero or less gives an empty record.
    const QByteArray record = buffer && count > 0 ? QByteArray(buffer, count) : QByteArray();
    tNet* root = NetRoot();
    const tElement* element = root ? root->FindById(number) : nullptr;
    if (!element) {
        LogEvent(LogLevel::Error, 0, MsgFormat(QString::fromLatin1(unknownKey), {number}));
        return 0;
    }
    element->LogEvent(LogLevel::Summary, number,
                      Msg(QString::fromLatin1(arrivedKey)) + u' ' + QString::fromLatin1(record));
    int32_t elementNo = number;
    QByteArray answer;
    // The whole buffer is saved as a single record of its own length.
    switch (SaveClockings(elementNo, record, static_cast<int>(record.size()), 1, answer)) {
    case save_result::kSaved:
    case save_result::kDiscarded:
        return 1;
    case save_result::kFatal:
        // Whatever the libraries hand over from now on is left in the
        // terminals; the message and the end are the main thread's.
        SetTerminating(true);
        PostToMainThread([] { FatalStop(QStringLiteral("ErrAbort")); });
        return 0;
    default:
        // Not filed (1), or an answer the library should never give: the
        // terminal keeps the clocking and offers it again.
        return 0;
    }
}

void tWorkerLog::operator()(LogLevel level, const QString& text) const
{
    // enabled was captured on the main thread when the work was handed over, so the element is not
    // read here.
    if (enabled)
        LogEvent(level, number, text);
}
