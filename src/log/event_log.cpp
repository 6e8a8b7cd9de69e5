#include "log/event_log.h"

#include "config/formatting.h"
#include "config/options.h"
#include "log/circular_log.h"
#include "platform/operator_service.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

// What the screen destination takes; guarded by the log lock.
struct ScreenState {
    bool on = true;
    tDisplayMode mode = tDisplayMode::Hexadecimal;
    bool all = true;
    QSet<int32_t> numbers;
};

ScreenState& screen()
{
    static ScreenState s;
    return s;
}

tApplicationLog& applicationLog()
{
    static tApplicationLog entry;
    return entry;
}

// Lines waiting for the main thread; guarded by the buffer lock. One drain is
// asked for whenever the buffer stops being empty: it takes every line
// buffered by then, so a burst costs one pass however many threads log.
struct LogBuffer {
    QStringList lines;
    bool drainAsked = false;
};

LogBuffer& buffer()
{
    static LogBuffer b;
    return b;
}

bool takes(uint8_t threshold, LogLevel level)
{
    return level != LogLevel::None && threshold >= static_cast<uint8_t>(level);
}

void appendToBuffer(int32_t elementNo, const QString& text)
{
    QMutexLocker lock(&BufferLock());
    LogBuffer& b = buffer();
    b.lines << ScreenLine(elementNo, text);
    if (b.drainAsked)
        return;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        b.drainAsked = true;
        QMetaObject::invokeMethod(app, &DrainLogBuffer, Qt::QueuedConnection);
    }
}

// The three destinations for one event; the caller holds the log lock.
void route(LogLevel level, int32_t elementNo, const QString& text)
{
    const tOptions& options = Options();
    if (takes(options.LogToCircularLevel, level))
        CircularWrite(elementNo, text);
    if (takes(options.LogToFileLevel, level) && applicationLog())
        applicationLog()(elementNo, text);
    if (screen().on && takes(options.LogToScreenLevel, level) && FilterPasses(elementNo))
        appendToBuffer(elementNo, text);
}

} // namespace

bool LogLevelTaken(LogLevel level)
{
    const tOptions& o = Options();
    const uint8_t threshold = std::max({o.LogToCircularLevel, o.LogToFileLevel, o.LogToScreenLevel});
    return takes(threshold, level);
}

void LogEvent(LogLevel level, int32_t elementNo, const QString& text)
{
    QMutexLocker lock(&LogLock());
    route(level, elementNo, text);
}

void LogLineData(LogLevel level, int32_t elementNo, const QByteArray& data)
{
    // The bytes of every exchange come here: no text is made of them for a
    // level that nothing will write.
    if (!LogLevelTaken(level))
        return;
    QMutexLocker lock(&LogLock());
    const QString text = screen().mode == tDisplayMode::Hexadecimal ? HexDump(data) : QString::fromLatin1(data);
    route(level, elementNo, text);
}

void LogAlways(const QString& text)
{
    QMutexLocker lock(&LogLock());
    CircularWrite(0, text);
    if (screen().on)
        appendToBuffer(0, text);
}

void LogOptionCorrections()
{
    for (const QString& text : TakeOptionCorrections())
        LogEvent(LogLevel::Error, 0, text);
}

tApplicationLog SetApplicationLog(tApplicationLog entry)
{
    QMutexLocker lock(&LogLock());
    return std::exchange(applicationLog(), std::move(entry));
}

void SetScreenLogging(bool on)
{
    QMutexLocker lock(&LogLock());
    screen().on = on;
}

bool ScreenLogging()
{
    QMutexLocker lock(&LogLock());
    return screen().on;
}

void SetDisplayMode(tDisplayMode mode)
{
    QMutexLocker lock(&LogLock());
    screen().mode = mode;
}

tDisplayMode DisplayMode()
{
    QMutexLocker lock(&LogLock());
    return screen().mode;
}

void SetFilterAll(bool all)
{
    QMutexLocker lock(&LogLock());
    screen().all = all;
}

void SetFilterList(const QString& text)
{
    QSet<int32_t> numbers;
    for (const QString& piece : text.split(u',')) {
        bool ok = false;
        const int32_t number = piece.trimmed().toInt(&ok);
        if (ok)
            numbers.insert(number);
    }
    QMutexLocker lock(&LogLock());
    screen().numbers = std::move(numbers);
}

bool FilterPasses(int32_t elementNo)
{
    QMutexLocker lock(&LogLock());
    const ScreenState& s = screen();
    return s.all || s.numbers.isEmpty() || s.numbers.contains(elementNo);
}

// One event is one line on the screen, also when raw line data shown as
// characters carries line breaks.
QString ScreenLine(int32_t elementNo, const QString& text)
{
    QString line = QString::asprintf("%-6d: ", elementNo) + text;
    for (QChar& c : line) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return line;
}

void DrainLogBuffer()
{
    QStringList lines;
    {
        QMutexLocker lock(&BufferLock());
        LogBuffer& b = buffer();
        lines.swap(b.lines);
        b.drainAsked = false;
    }
    for (const QString& line : std::as_const(lines))
        Operator().AppendLogLine(line);
}
