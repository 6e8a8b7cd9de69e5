/*
 * Turns a terminal's setup into what the card model hands out. It finds terminals by place and
 * builds each clocking's poll bytes from a record. It makes numbered records for generated
 * clockings and checks a record before setup accepts it.
 */
#include "card_model.h"

#include <QDateTime>

namespace lk8800sim {

Terminal* CardModel::Find(int line, int address)
{
    // Linear scan over the terminals; null when no terminal sits at that line and address.
    for (Terminal& terminal : terminals) {
        if (terminal.line == line && terminal.address == address)
            return &terminal;
    }
    return nullptr;
}

Clocking CardModel::MakeClocking(const Terminal& terminal, const QByteArray& record)
{
    // The id is taken before the counter moves on, so the first clocking made gets id 1.
    Clocking clocking{terminal.line, terminal.address, record, {}, nextClockingId++};
    if (terminal.compressed) {
        // Each digit pair becomes one byte worth the pair plus one. For example, "120345" gives
        // bytes 13, 4 and 46, and the first is then overwritten. A trailing odd digit would be
        // skipped, which RecordProblem prevents.
        for (qsizetype i = 0; i + 1 < record.size(); i += 2)
            clocking.wire += char((record[i] - '0') * 10 + (record[i + 1] - '0') + 1);
    } else {
        clocking.wire = record;
    }
    // The card tells the monitor which terminal clocked in the first byte's
    // low half; the monitor writes the terminal number over it.
    clocking.wire[0] = char(0x30 | terminal.address);
    return clocking;
}

QByteArray CardModel::GeneratedRecord(const Terminal& terminal)
{
    // Every call uses up a badge, so badges run on across terminals and calls.
    const int badge = nextBadge++;
    const int address = terminal.line * 16 + terminal.address;
    if (realClock) {
        const QDateTime now = QDateTime::currentDateTime();
        return QString::asprintf("%02d%06d", address, badge % 1000000).toLatin1()
               + now.toString(QStringLiteral("yyMMddhhmm")).toLatin1() + "01";
    }
    // Under the manual clock the time comes from the badge. Badge 61 gives hour 8 + 1 = 09 and
    // minute 01, on a fixed day.
    return QString::asprintf("%02d%06d240309%02d%02d01", address, badge % 1000000, 8 + (badge / 60) % 10, badge % 60)
        .toLatin1();
}

QString RecordProblem(const Terminal& terminal, const QByteArray& record)
{
    if (record.isEmpty())
        return QStringLiteral("empty record");
    if (terminal.compressed) {
        if (record.size() % 2 != 0)
            return QStringLiteral("a compressed terminal's record needs an even number of digits");
        for (char c : record) {
            if (c < '0' || c > '9')
                return QStringLiteral("a compressed terminal's record holds digits only");
        }
    }
    // Compressed records shrink by half on the wire, so 8 digits count as 4 bytes against
    // kMaxWireBytes.
    const qsizetype wireBytes = terminal.compressed ? record.size() / 2 : record.size();
    if (wireBytes > kMaxWireBytes)
        return QStringLiteral("record longer than a reply can carry");
    return {};
}

} // namespace lk8800sim
