/*
 * Gives the Vanta libraries what they take from their installation. ProgramFolder finds the
 * folder, OptionValue and CatalogueEntry read keys from the options file and the message catalogue
 * in it through IniSection, and Msg fills in catalogue texts. A single process-wide log sink,
 * guarded by its mutex, receives log lines through the callback set last. WriteFileWhole replaces
 * a file by renaming a synced temporary file, and AnswerCopy makes malloc'd strings for C callers.
 */
#include "library_env.h"

#include "../quor000/ini_section.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vanta {
namespace {

std::optional<QString> iniValue(const QString& path, const QString& section, const QString& key)
{
    // The path is passed in the file system's encoding, and the value read is taken as UTF-8.
    const quor000::IniSection ini(QFile::encodeName(path).toStdString(), section.toStdString());
    const std::optional<std::string> value = ini.Read(key.toStdString());
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value->data(), static_cast<qsizetype>(value->size()));
}

struct LogSink {
    std::mutex lock;
    RvLogFn log = nullptr;
    bool trace = false;
};

// A function-local static, so every caller in the process shares one sink.
LogSink& logSink()
{
    static LogSink sink;
    return sink;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

QString ProgramFolder()
{
    QString folder = qEnvironmentVariable("QUORVIN_HOME");
    if (folder.isEmpty()) {
        Dl_info info{};
        // dladdr on this function's own address names the shared object that holds this code; the
        // current directory is the fallback.
        folder = dladdr(reinterpret_cast<void*>(&ProgramFolder), &info) != 0 && info.dli_fname
            ? QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath()
            : QDir::currentPath();
    }
    // The trailing slash lets callers append a file name directly.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

std::optional<QString> OptionValue(const QString& folder, const QString& section, const QString& key)
{
    return iniValue(folder + QStringLiteral("Quorvin.Ini"), section, key);
}

int OptionMilliseconds(const QString& folder, const QString& section, const QString& key, int def, int min, int max)
{
    bool ok = false;
    // A missing key becomes an empty string, which fails toInt and yields def; with min 100 and
    // max 5000, "50" also yields def.
    const int value = OptionValue(folder, section, key).value_or(QString()).toInt(&ok);
    return ok && value >= min && value <= max ? value : def;
}

std::optional<QString> CatalogueEntry(const QString& folder, const QString& section, const QString& key)
{
    return iniValue(folder + QStringLiteral("Quorvin.Msg"), section, key);
}

QString CatalogueText(const QString& folder, const QString& section, const QString& key)
{
    return CatalogueEntry(folder, section, key).value_or(QStringLiteral("** ") + key + QStringLiteral(" **"));
}

QString Msg(const QString& folder, const QString& key, const QStringList& args)
{
    static const QRegularExpression placeholder(QStringLiteral("%[sd]"));
    QString text = CatalogueText(folder, QStringLiteral("Messages"), key);
    qsizetype from = 0;
    for (const QString& arg : args) {
        const QRegularExpressionMatch match = placeholder.match(text, from);
        if (!match.hasMatch())
            break;
        text.replace(match.capturedStart(), match.capturedLength(), arg);
        // The search resumes after the inserted text, so an argument containing "%s" is not filled
        // in turn. "%s of %d" with "3" and "5" gives "3 of 5"; extra arguments are ignored and
        // unmatched placeholders stay.
        from = match.capturedStart() + arg.size();
    }
    return text;
}

void SetLogSink(bool traceFrames, RvLogFn log)
{
    LogSink& sink = logSink();
    std::lock_guard lock(sink.lock);
    sink.log = log;
    sink.trace = traceFrames;
}

bool TracingFrames()
{
    LogSink& sink = logSink();
    std::lock_guard lock(sink.lock);
    return sink.log && sink.trace;
}

void Log(LogLevel level, const QString& text)
{
    LogSink& sink = logSink();
    std::lock_guard lock(sink.lock);
    if (!sink.log || (level == LogLevel::Frame && !sink.trace))
        return;
    // The callback runs with the lock held, so lines from different threads reach it one at a
    // time.
    sink.log(static_cast<uint8_t>(level), text.toUtf8().constData());
}

bool WriteFileWhole(const QString& path, QByteArrayView bytes, QString& error)
{
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    QByteArray temp = folder + "/.vanta-XXXXXX";
    // The temporary file is in the target's folder so that rename stays within one file system.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = systemError(errno);
        return false;
    }
    ::fchmod(fd, 0644);
    qsizetype done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        // Partial writes continue from where they stopped, and EINTR retries.
        const ssize_t n = ::write(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            ok = false;
    }
    // Synced before the rename, so the name never points at data still in flight.
    ok = ok && ::fsync(fd) == 0;
    if (!ok)
        error = systemError(errno);
    // A close error is reported only when nothing failed before, so the first error is the one
    // kept.
    if (::close(fd) != 0 && ok) {
        error = systemError(errno);
        ok = false;
    }
    if (ok && ::rename(temp.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        error = systemError(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    // Syncing the folder makes the rename itself durable; a failure here is not reported.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

char* AnswerCopy(const QByteArray& text)
{
    // malloc pairs with the free() the caller must use, and the extra byte holds the terminating
    // NUL.
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(text.size()) + 1));
    if (copy) {
        std::memcpy(copy, text.constData(), static_cast<size_t>(text.size()));
        copy[text.size()] = '\0';
    }
    return copy;
}

} // namespace vanta
