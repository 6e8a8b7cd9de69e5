#include "log/circular_log.h"

#include "config/files.h"
#include "config/messages.h"
#include "log/log_locks.h"
#include "platform/file_write.h"
#include "platform/operator_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

namespace {

struct CircularState {
    bool usable = false;
    // The file as the system spells its name, fixed when the ring is opened.
    QByteArray path;
    int first = 1;
    int next = 1;
};

// Guarded by the log lock.
CircularState& state()
{
    static CircularState s;
    return s;
}

// Appends text to a record from position at, one byte per character; returns
// the position after it. Stops at the end of the record's text.
int appendText(tCircularRecord& record, int at, QStringView text)
{
    for (const QChar c : text) {
        if (at >= circular::kTextSize)
            break;
        const char16_t u = c.unicode();
        record[at++] = u < 0x20 ? ' ' : u > 0xff ? '?' : static_cast<char>(u);
    }
    return at;
}

// Appends Latin-1 bytes already formatted.
int appendBytes(tCircularRecord& record, int at, const char* bytes, int count)
{
    const int room = circular::kTextSize - at;
    const int taken = std::clamp(count, 0, room);
    std::memcpy(record.data() + at, bytes, static_cast<size_t>(taken));
    return at + taken;
}

void finish(tCircularRecord& record, int at)
{
    std::fill(record.begin() + at, record.begin() + circular::kTextSize, '.');
    record[circular::kTextSize] = '\r';
    record[circular::kTextSize + 1] = '\n';
}

// The slot's fields are written digit by digit rather than through printf,
// whose format parsing was a good part of the time of every logged event.

// A number as "%d", then blanks up to width as "%-Nd" does.
char* putNumber(char* out, int32_t value, int width = 0)
{
    char* const from = out;
    out = std::to_chars(out, out + 11, value).ptr;
    while (out - from < width)
        *out++ = ' ';
    return out;
}

// A number with leading zeros up to digits, as "%0Nd"; one that does not
// fit is written whole.
char* putZeroPadded(char* out, int value, int digits)
{
    int most = 1;
    for (int i = 0; i < digits; ++i)
        most *= 10;
    if (value < 0 || value >= most)
        return putNumber(out, value);
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        out[i] = static_cast<char>('0' + value % 10);
    return out + digits;
}

tCircularRecord header(int first, int next)
{
    tCircularRecord record;
    char text[24];
    char* end = putNumber(text, first);
    *end++ = ',';
    end = putNumber(end, next);
    finish(record, appendBytes(record, 0, text, static_cast<int>(end - text)));
    return record;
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

} // namespace

tCircularRecord CircularSlotRecord(int slot, platform::tDateTime when, int32_t elementNo, QStringView text)
{
    // Formatted straight into the record: an event is logged for every
    // exchange, so the slot avoids building strings it would only copy.
    const platform::DateFields d = platform::DecodeDate(when);
    const platform::TimeFields t = platform::DecodeTime(when);
    const bool midnight = t.hour == 0 && t.minute == 0 && t.second == 0 && t.msec == 0;
    // Room for every field at its widest.
    char head[8 * 12];
    char* end = putNumber(head, slot, 4);
    *end++ = ' ';
    end = putZeroPadded(end, d.day, 2);
    *end++ = '/';
    end = putZeroPadded(end, d.month, 2);
    *end++ = '/';
    end = putZeroPadded(end, d.year, 4);
    *end++ = ' ';
    if (!midnight) {
        end = putZeroPadded(end, t.hour, 2);
        *end++ = ':';
        end = putZeroPadded(end, t.minute, 2);
        *end++ = ':';
        end = putZeroPadded(end, t.second, 2);
        *end++ = ' ';
    }
    end = putNumber(end, elementNo, 6);
    tCircularRecord record;
    int at = appendBytes(record, 0, head, static_cast<int>(end - head));
    at = appendText(record, at, text);
    at = appendText(record, at, u" ");
    finish(record, at);
    return record;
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
        const tCircularRecord first = header(1, 1);
        if (file.write(first.data(), circular::kRecordSize) != circular::kRecordSize || !file.flush())
            return refuse(file);
        file.close();
        positions = std::make_pair(1, 1);
    }
    s.first = positions->first;
    s.next = positions->second;
    s.path = QFile::encodeName(path);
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
    const tCircularRecord slot = CircularSlotRecord(slotNo, platform::Clock::Now(), elementNo, text);
    const tCircularRecord newHeader = header(first, next);
    // The file is opened and closed around every event, as readers of the
    // ring expect; in between, only the slot and the header are written.
    const int error = platform::WriteInPlace(s.path, {{offsetOf(slotNo), QByteArrayView(slot.data(), slot.size())},
                                                      {0, QByteArrayView(newHeader.data(), newHeader.size())}});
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
