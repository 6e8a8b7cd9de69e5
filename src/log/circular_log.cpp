#include "log/circular_log.h"

#include "config/files.h"
#include "config/formatting.h"
#include "config/messages.h"
#include "log/log_locks.h"
#include "platform/file_write.h"
#include "platform/operator_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace {

struct CircularState {
    bool usable = false;
    int first = 1;
    int next = 1;
};

// Guarded by the log lock.
CircularState& state()
{
    static CircularState s;
    return s;
}

// One record as stored: the text made exactly 76 characters, then CR LF. The
// file keeps one byte per character, so a record stays 78 bytes whatever the
// text; characters outside Latin-1 become "?". Control characters would split
// the record into lines for anyone reading the file as text, so they become
// blanks.
QByteArray record(const QString& text)
{
    QByteArray bytes = text.left(circular::kTextSize).toLatin1();
    for (char& c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    bytes.append(circular::kTextSize - bytes.size(), '.');
    bytes.append("\r\n");
    return bytes;
}

QByteArray header(int first, int next)
{
    return record(QString::number(first) + u',' + QString::number(next));
}

bool validSlot(int slot)
{
    return slot >= 1 && slot <= circular::kCapacity;
}

// First is the number before the first ",", Next the number between that ","
// and the first "." after it. Anything else, or a slot outside the ring, is
// no header this program could go on writing after.
std::optional<std::pair<int, int>> parseHeader(const QByteArray& bytes)
{
    const QByteArray text = bytes.left(circular::kTextSize);
    const qsizetype comma = text.indexOf(',');
    if (comma < 0)
        return std::nullopt;
    const qsizetype dot = text.indexOf('.', comma + 1);
    if (dot < 0)
        return std::nullopt;
    bool firstOk = false;
    bool nextOk = false;
    const int first = text.left(comma).trimmed().toInt(&firstOk);
    const int next = text.mid(comma + 1, dot - comma - 1).trimmed().toInt(&nextOk);
    if (!firstOk || !nextOk || !validSlot(first) || !validSlot(next))
        return std::nullopt;
    return std::make_pair(first, next);
}

// The circular destination has failed for good: the operator hears it once.
// The message waits for the operator outside the log lock, so that every
// thread that logs meanwhile (and an unattended program has no one to close
// the box) goes on with the other destinations instead of waiting for it.
void reportFailure(const QString& firstLine)
{
    state().usable = false;
    const QString text = firstLine + QStringLiteral("\r\n") + Msg("ErLog3");
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [text] { Operator().ShowMessage(text); }, Qt::QueuedConnection);
    else
        Operator().ShowMessage(text);
}

qint64 offsetOf(int slot)
{
    return qint64(slot) * circular::kRecordSize;
}

QString timestamp(platform::tDateTime when)
{
    const platform::TimeFields t = platform::DecodeTime(when);
    const bool midnight = t.hour == 0 && t.minute == 0 && t.second == 0 && t.msec == 0;
    return midnight ? FormatDate(when) : FormatDate(when) + u' ' + FormatTime(when);
}

} // namespace

QString CircularSlotText(int slot, platform::tDateTime when, int32_t elementNo, const QString& text)
{
    const QString full = QString::asprintf("%-4d ", slot) + timestamp(when) + QString::asprintf(" %-6d", elementNo)
        + text + u' ';
    return full.left(circular::kTextSize);
}

bool OpenCircularLog()
{
    QMutexLocker lock(&LogLock());
    CircularState& s = state();
    s.usable = false;
    const QString path = CircularLogFileName();
    const auto refuse = [](const QFile& file) {
        Operator().ShowMessage(Msg("LogInvalid") + QStringLiteral("\r\n") + file.fileName() + QStringLiteral(": ")
                               + file.errorString());
        return false;
    };
    QFile file(path);
    std::optional<std::pair<int, int>> positions;
    QString kept;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return refuse(file);
        positions = parseHeader(file.read(circular::kRecordSize));
        file.close();
        if (!positions) {
            // An unattended monitor must start: what the damaged file holds
            // is kept for whoever looks into it, and the ring starts afresh.
            kept = path + QStringLiteral(".damaged-")
                + platform::ToQDateTime(platform::Clock::Now()).toString(QStringLiteral("yyyyMMdd-HHmmss"));
            if (!file.rename(kept))
                return refuse(file);
            file.setFileName(path);
        }
    }
    if (!positions) {
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return refuse(file);
        if (file.write(header(1, 1)) != circular::kRecordSize || !file.flush())
            return refuse(file);
        file.close();
        positions = std::make_pair(1, 1);
    }
    s.first = positions->first;
    s.next = positions->second;
    s.usable = true;
    if (!kept.isEmpty()) {
        // A slot holds little text: the note, then the name it was kept under.
        const QString name = QFileInfo(kept).fileName();
        CircularWrite(0, Msg("LogDamaged"));
        CircularWrite(0, name);
        std::fprintf(stderr, "%s %s\n", Msg("LogDamaged").toLocal8Bit().constData(), name.toLocal8Bit().constData());
    }
    return true;
}

void CircularWrite(int32_t elementNo, const QString& text)
{
    QMutexLocker lock(&LogLock());
    CircularState& s = state();
    if (!s.usable)
        return;
    const int slotNo = s.next;
    const int next = NextSlot(slotNo);
    const int first = s.first == next ? NextSlot(s.first) : s.first;
    const QByteArray slot = record(CircularSlotText(slotNo, platform::Clock::Now(), elementNo, text));
    const QByteArray newHeader = header(first, next);
    // The file is opened and closed around every event, as readers of the
    // ring expect; in between, only the slot and the header are written.
    const int error = platform::WriteInPlace(CircularLogFileName(),
                                             {{offsetOf(slotNo), slot}, {0, newHeader}});
    if (error != 0) {
        reportFailure(Msg(error == ENOENT || error == EACCES ? "ErLog2" : "ErLog1"));
        return;
    }
    s.next = next;
    s.first = first;
    emit CircularLogSignals().nextChanged(s.next);
}

QStringList ReadCircular(int start, int count)
{
    QMutexLocker lock(&LogLock());
    QStringList lines;
    if (!state().usable || !validSlot(start))
        return lines;
    QFile file(CircularLogFileName());
    if (!file.open(QIODevice::ReadOnly | QIODevice::ExistingOnly)) {
        reportFailure(Msg("ErLog2"));
        return lines;
    }
    int slot = start;
    for (int i = 0; i < count; ++i) {
        if (!file.seek(offsetOf(slot)))
            break;
        const QByteArray bytes = file.read(circular::kTextSize);
        if (bytes.size() < circular::kTextSize)
            break;
        lines << QString::fromLatin1(bytes);
        slot = NextSlot(slot);
    }
    return lines;
}

int CircularFirst()
{
    QMutexLocker lock(&LogLock());
    return state().first;
}

int CircularNext()
{
    QMutexLocker lock(&LogLock());
    return state().next;
}

int CircularCapacity()
{
    return circular::kCapacity;
}

bool CircularUsable()
{
    QMutexLocker lock(&LogLock());
    return state().usable;
}

int NextSlot(int slot)
{
    return slot >= circular::kCapacity ? 1 : slot + 1;
}

// Counting is done around the ring, so a step longer than the ring still
// lands on a slot.
int SlotsBack(int slot, int n)
{
    const int zeroBased = ((slot - 1 - n) % circular::kCapacity + circular::kCapacity) % circular::kCapacity;
    return zeroBased + 1;
}

int SlotsAhead(int slot, int n)
{
    return SlotsBack(slot, -n);
}

tCircularLogSignals& CircularLogSignals()
{
    static tCircularLogSignals signalsObject;
    return signalsObject;
}
