/*
 * Reads a setup text into a CardModel, one item at a time. ApplySetup cuts the text into items,
 * and ApplyItem splits each item at its first "=". ApplyItem tries the number table first, then
 * the terminal, clocking, aux, clock and report keys. Terminals are kept sorted and must be
 * declared before any record that names them, so item order matters. The first bad item stops
 * everything and leaves earlier items applied.
 */
#include "card_setup.h"

#include <algorithm>

namespace lk8800sim {

namespace {

// One numeric key, the inclusive range it accepts and the setter run on the parsed value.
struct NumberItem {
    const char* key;
    int min;
    int max;
    void (*apply)(CardModel&, int);
};

// A value outside its range makes the whole item bad; for example, card=4 is refused.
const NumberItem kNumberItems[] = {
    {"card", 0, 3, [](CardModel& m, int v) { m.cardNo = v; }},
    {"live", 0, 86400000, [](CardModel& m, int v) { m.liveMs = v; }},
    {"first-badge", 1, 999999, [](CardModel& m, int v) { m.nextBadge = v; }},
    {"ready-after", 0, 1000000, [](CardModel& m, int v) { m.readyAfterReads = v; }},
    {"reply-after", 0, 1000000, [](CardModel& m, int v) { m.replyAfterReads = v; }},
    {"absent", 0, 1, [](CardModel& m, int v) { m.faults.absent = v != 0; }},
    {"never-ready", 0, 1, [](CardModel& m, int v) { m.faults.neverReady = v != 0; }},
    {"cut", 0, 255, [](CardModel& m, int v) { m.faults.cutBytes = v; }},
    {"length", -255, 255, [](CardModel& m, int v) { m.faults.lengthDelta = v; }},
    {"fault-every", 1, 1000000, [](CardModel& m, int v) { m.faults.every = v; }},
    {"fault-code", -1, 255, [](CardModel& m, int v) { m.faults.onlyCode = v; }},
};

bool ReadNumber(const QByteArray& text, int min, int max, int& value)
{
    bool ok = false;
    // The value is written even when parsing fails, so callers read it only after a true result.
    // Empty or non-numeric text fails.
    value = text.toInt(&ok);
    return ok && value >= min && value <= max;
}

// "L/A": a line 0 to 5 and an address 0 to 14 on it.
bool ReadPlace(const QByteArray& text, int& line, int& address)
{
    // "2/3/4" splits into three parts and is refused, as is a bare "2".
    const QList<QByteArray> parts = text.split('/');
    return parts.size() == 2 && ReadNumber(parts[0], 0, kLines - 1, line)
        && ReadNumber(parts[1], 0, kAddresses - 1, address);
}

// Quotes the item, a long one cut so that the reason fits a caller's buffer.
QString Bad(const QByteArray& item)
{
    constexpr qsizetype kShown = 40;
    // A 50-byte item is shown as its first 40 bytes followed by "...".
    const QByteArray shown = item.size() > kShown ? item.left(kShown) + "..." : item;
    return QStringLiteral("bad setup item \"%1\"").arg(QString::fromLatin1(shown));
}

// "L/A[:COUNT][:FLAGS]", flags c (compressed), d (disabled), f (failing).
bool AddTerminal(const QByteArray& item, const QByteArray& value, CardModel& model, QString& error)
{
    // A split always yields at least one part, so parts[0] exists. An empty count, as in "1/2::c",
    // fails ReadNumber.
    const QList<QByteArray> parts = value.split(':');
    Terminal terminal;
    int count = 0;
    if (parts.size() > 3 || !ReadPlace(parts[0], terminal.line, terminal.address)
        || (parts.size() > 1 && !ReadNumber(parts[1], 0, kTerminalCapacity, count))) {
        error = Bad(item);
        return false;
    }
    // An empty flag part, as in "1/2:3:", adds no flags and is accepted, and a repeated flag does
    // no harm.
    for (char flag : parts.size() > 2 ? parts[2] : QByteArray()) {
        if (flag == 'c')
            terminal.compressed = true;
        else if (flag == 'd')
            terminal.enabled = false;
        else if (flag == 'f')
            terminal.failing = true;
        else {
            error = Bad(item);
            return false;
        }
    }
    // The duplicate check runs before records are generated, so a refused terminal uses up no
    // badges.
    if (model.Find(terminal.line, terminal.address)) {
        error = QStringLiteral("terminal %1/%2 declared twice").arg(terminal.line).arg(terminal.address);
        return false;
    }
    // Generated records go straight into the terminal's held queue, not into any card buffer.
    for (int i = 0; i < count; ++i)
        terminal.held.push_back(model.GeneratedRecord(terminal));
    // Terminals are inserted before the first one with a larger line*kAddresses+address key, which
    // keeps the vector ordered. For example, 1/2 (key 17) goes between 0/5 (key 5) and 2/0 (key
    // 30).
    const auto after = std::find_if(model.terminals.begin(), model.terminals.end(), [&](const Terminal& t) {
        return t.line * kAddresses + t.address > terminal.line * kAddresses + terminal.address;
    });
    model.terminals.insert(after, std::move(terminal));
    return true;
}

// "L/A:RECORD", for a terminal declared before: a clocking the terminal
// still holds, or one already in the card's auxiliary buffer.
bool AddRecord(const QByteArray& item, const QByteArray& value, bool intoAuxiliary, CardModel& model,
               QString& error)
{
    // Only the first colon separates place from record, so the record itself may contain colons.
    const qsizetype colon = value.indexOf(':');
    int line = 0;
    int address = 0;
    if (colon < 0 || !ReadPlace(value.left(colon), line, address)) {
        error = Bad(item);
        return false;
    }
    Terminal* terminal = model.Find(line, address);
    if (!terminal) {
        error = QStringLiteral("no terminal %1/%2 declared before \"%3\"")
                    .arg(line)
                    .arg(address)
                    .arg(QString::fromLatin1(item));
        return false;
    }
    const QByteArray record = value.mid(colon + 1);
    // The record is checked against the terminal's layout before it enters either buffer.
    if (const QString problem = RecordProblem(*terminal, record); !problem.isEmpty()) {
        error = QStringLiteral("%1: %2").arg(problem, Bad(item));
        return false;
    }
    if (!intoAuxiliary) {
        // The capacity check guards only the held queue; aux records are not limited here.
        if (terminal->held.size() >= kTerminalCapacity) {
            error = QStringLiteral("terminal %1/%2 holds too many clockings").arg(line).arg(address);
            return false;
        }
        terminal->held.push_back(record);
    } else {
        // An aux record is turned into a clocking at once, so its id and wire bytes are fixed at
        // setup time.
        model.auxiliary.push_back(model.MakeClocking(*terminal, record));
    }
    return true;
}

bool ApplyItem(const QByteArray& item, CardModel& model, QString& error)
{
    const qsizetype equals = item.indexOf('=');
    // Refuses items with no "=" and items with an empty key, such as "=5".
    if (equals <= 0) {
        error = Bad(item);
        return false;
    }
    const QByteArray key = item.left(equals);
    const QByteArray value = item.mid(equals + 1);
    for (const NumberItem& number : kNumberItems) {
        if (key != number.key)
            continue;
        int parsed = 0;
        if (!ReadNumber(value, number.min, number.max, parsed)) {
            error = Bad(item);
            return false;
        }
        number.apply(model, parsed);
        return true;
    }
    if (key == "terminal")
        return AddTerminal(item, value, model, error);
    if (key == "clocking")
        return AddRecord(item, value, false, model, error);
    if (key == "aux")
        return AddRecord(item, value, true, model, error);
    // Any other value for clock falls through to the bad-item error.
    if (key == "clock" && (value == "real" || value == "manual")) {
        model.realClock = value == "real";
        return true;
    }
    // An empty report value is refused rather than clearing the report file.
    if (key == "report" && !value.isEmpty()) {
        model.reportFile = QString::fromLocal8Bit(value);
        return true;
    }
    error = Bad(item);
    return false;
}

} // namespace

bool ApplySetup(const QByteArray& text, CardModel& model, QString& error)
{
    // Comments are cut before ";" is turned into a blank, so a ";" after "#" has no effect.
    // simplified() then trims and collapses whitespace, including "\r", and an empty line yields
    // one empty item, which is skipped.
    for (QByteArray line : text.split('\n')) {
        if (const qsizetype comment = line.indexOf('#'); comment >= 0)
            line.truncate(comment);
        line.replace(';', ' ');
        for (const QByteArray& item : line.simplified().split(' ')) {
            // Returns at the first failure, and error holds that item's reason.
            if (!item.isEmpty() && !ApplyItem(item, model, error))
                return false;
        }
    }
    return true;
}

} // namespace lk8800sim
