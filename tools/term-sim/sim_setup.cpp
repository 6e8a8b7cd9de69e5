/*
 * Turns a simulator's command line into a tSimSetup: terminals with generated clockings, records
 * read from files, the report file, fault rates, the TCP port and live clocking. Badge serials run
 * across the whole command line in the order of terminals and their sub-terminals, starting at
 * --first-badge, which a first pass reads before any terminal is parsed so its place on the line
 * does not matter. Clocking files are loaded only after every option is read, so their lines may
 * name terminals given later. Any error stops parsing with a message in error and the setup partly
 * filled.
 */
#include "sim_setup.h"

#include "sim_program.h"

#include <QFile>

// Records follow the default clocking layout: terminal, badge, year, month,
// day, hour, minute, cause.
QByteArray GeneratedRecord(int terminalAddress, int serial, const QDateTime* madeAt)
{
    // Without madeAt the day is fixed and hour and minute come from the serial: serial 75 gives
    // hour 8 + 1 = 9 and minute 15, and the hours cycle through 8 to 17 every 600 serials.
    const QDate day = madeAt ? madeAt->date() : QDate(2024, 3, 9);
    const int hour = madeAt ? madeAt->time().hour() : 8 + (serial / 60) % 10;
    const int minute = madeAt ? madeAt->time().minute() : serial % 60;
    // Fields are zero padded to two digits, the serial to six, so terminal 3 with serial 75 begins
    // "03000075" and ends with "09", "15" and the cause "01".
    const QString record = QStringLiteral("%1%2%3%4%5%6%7%8")
                               .arg(terminalAddress, 2, 10, QLatin1Char('0'))
                               .arg(serial, 6, 10, QLatin1Char('0'))
                               .arg(day.year() % 100, 2, 10, QLatin1Char('0'))
                               .arg(day.month(), 2, 10, QLatin1Char('0'))
                               .arg(day.day(), 2, 10, QLatin1Char('0'))
                               .arg(hour, 2, 10, QLatin1Char('0'))
                               .arg(minute, 2, 10, QLatin1Char('0'))
                               .arg(1, 2, 10, QLatin1Char('0'));
    return record.toLatin1();
}

namespace {

bool ReadNumber(const QString& text, int& value)
{
    bool ok = false;
    // toInt leaves value at 0 on bad text; callers go by the returned flag.
    value = text.toInt(&ok);
    return ok;
}

// "ADDR:COUNT[:flag]"
bool ParseOne(const QString& definition, tSimTerminal& terminal, int& count, QString& error)
{
    const QStringList parts = definition.split(u':');
    // Addresses run 0 to 31; a count of 0 is allowed, for a terminal whose records come only from
    // a file or from live clocking.
    if (parts.size() < 2 || parts.size() > 3 || !ReadNumber(parts[0], terminal.address)
        || !ReadNumber(parts[1], count) || terminal.address < 0 || terminal.address > 31 || count < 0) {
        error = QStringLiteral("bad terminal \"%1\"").arg(definition);
        return false;
    }
    if (parts.size() == 3) {
        // One flag at most, so a terminal is compressed or failing, never both.
        if (parts[2] == u"c")
            terminal.compressed = true;
        else if (parts[2] == u"f")
            terminal.failing = true;
        else {
            error = QStringLiteral("bad flag in \"%1\"").arg(definition);
            return false;
        }
    }
    return true;
}

bool ParseTerminal(const QString& definition, tBusSetup& setup, int& serial, QString& error)
{
    const QStringList pieces = definition.split(u'/');
    tSimTerminal terminal;
    int count = 0;
    // The first piece is the terminal, each piece after a slash a sub-terminal in the same syntax:
    // "5:2/1:3:f" is terminal 5 with two records and sub-terminal 1 with three, reported failing.
    // The terminal's records take their serials before its subs'.
    if (!ParseOne(pieces[0], terminal, count, error))
        return false;
    for (int i = 0; i < count; ++i)
        terminal.clockings.push_back(GeneratedRecord(terminal.address, ++serial));
    for (qsizetype p = 1; p < pieces.size(); ++p) {
        tSimTerminal sub;
        int subCount = 0;
        if (!ParseOne(pieces[p], sub, subCount, error))
            return false;
        for (int i = 0; i < subCount; ++i)
            sub.clockings.push_back(GeneratedRecord(sub.address, ++serial));
        terminal.subs.push_back(std::move(sub));
    }
    setup.terminals.push_back(std::move(terminal));
    return true;
}

bool LoadClockings(const QString& fileName, tBusSetup& setup, QString& error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1").arg(fileName);
        return false;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        // A line is "TOP RECORD" or "TOP/SUB RECORD", the record being all after the first blank:
        // "5/1 ABC" adds "ABC" to sub-terminal 1 of terminal 5.
        const qsizetype blank = line.indexOf(' ');
        const QByteArray where = line.left(blank);
        const QByteArray record = blank < 0 ? QByteArray() : line.mid(blank + 1);
        const QList<QByteArray> address = where.split('/');
        bool ok = false;
        const int top = address[0].toInt(&ok);
        ok = ok && !record.isEmpty();
        tSimTerminal* target = nullptr;
        // Duplicate addresses are not refused; the last terminal with the address gets the record.
        for (tSimTerminal& t : setup.terminals) {
            if (t.address == top)
                target = &t;
        }
        if (ok && target && address.size() == 2) {
            const int subAddress = address[1].toInt(&ok);
            tSimTerminal* sub = nullptr;
            for (tSimTerminal& s : target->subs) {
                if (s.address == subAddress)
                    sub = &s;
            }
            // An unknown sub-address leaves target null, which the check below turns into an
            // error.
            target = sub;
        }
        // More than one slash is refused here, after the lookup.
        if (!ok || !target || address.size() > 2) {
            error = QStringLiteral("bad clocking line \"%1\"").arg(QString::fromLatin1(line));
            return false;
        }
        target->clockings.push_back(record);
    }
    return true;
}

// "2,3,40-49"
bool ParseCodes(const QString& list, std::set<int>& codes)
{
    // Each item is one code or an inclusive range, both ends within 0 to 255: "40-49" adds ten
    // codes, "7" splits into one piece that is both ends. Codes from items before a bad one stay
    // in the set.
    for (const QString& item : list.split(u',')) {
        const QStringList range = item.split(u'-');
        int first = 0;
        int last = 0;
        if (range.size() > 2 || !ReadNumber(range.front(), first) || !ReadNumber(range.back(), last) || first < 0
            || last > 255 || first > last)
            return false;
        for (int code = first; code <= last; ++code)
            codes.insert(code);
    }
    return true;
}

} // namespace

bool ParseSetup(const QStringList& arguments, tSimSetup& setup, QString& error)
{
    int serial = 0;
    // A first pass for --first-badge alone; if it is given twice, the last value counts.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == u"--first-badge")
            serial = arguments[i + 1].toInt() - 1;
    }
    QStringList clockingFiles;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        QString value;
        // Every option takes a value, --mute included; TakeValue moves i onto the value so the
        // loop steps past it.
        if (!TakeValue(arguments, i, value, error))
            return false;
        int number = 0;
        // Numeric options test isNumber, so one given a non-number falls through to the
        // unknown-option error.
        const bool isNumber = ReadNumber(value, number);
        tBusSetup& bus = setup.bus;
        if (option == u"--terminal") {
            if (!ParseTerminal(value, bus, serial, error))
                return false;
        } else if (option == u"--clockings") {
            clockingFiles << value;
        } else if (option == u"--report") {
            setup.reportFile = value;
        } else if (option == u"--row-codes" && ParseCodes(value, bus.rowCodes)) {
        } else if (isNumber && option == u"--bad-check") {
            bus.faults.badCheck = number;
        } else if (isNumber && option == u"--no-reply") {
            bus.faults.noReply = number;
        } else if (isNumber && option == u"--no-reply-burst") {
            bus.faults.noReplyBurst = number;
        } else if (isNumber && option == u"--garbage") {
            bus.faults.garbage = number;
        } else if (isNumber && option == u"--flood") {
            bus.faults.flood = number;
        } else if (isNumber && option == u"--late") {
            bus.faults.late = number;
        } else if (isNumber && option == u"--stale") {
            bus.faults.stale = number;
        } else if (isNumber && option == u"--late-ms") {
            bus.faults.lateMs = number;
        } else if (isNumber && option == u"--short") {
            bus.faults.shortFrame = number;
        } else if (isNumber && option == u"--lose-byte") {
            bus.faults.loseByte = number;
        } else if (isNumber && option == u"--busy") {
            bus.faults.busy = number;
        } else if (isNumber && option == u"--status-z") {
            bus.faults.statusZ = number;
        } else if (isNumber && option == u"--tcp" && number >= 0 && number <= 65535) {
            setup.tcp = true;
            setup.port = static_cast<quint16>(number);
        } else if (isNumber && option == u"--refuse-ms") {
            setup.refuseMs = number;
        } else if (isNumber && option == u"--drop") {
            bus.faults.drop = number;
        } else if (isNumber && option == u"--mute") {
            bus.faults.mute = number != 0;
        } else if (isNumber && option == u"--first-badge" && number > 0) {
        } else if (isNumber && option == u"--live-ms" && number > 0) {
            bus.live.periodMs = number;
        } else if (isNumber && option == u"--live-count" && number > 0) {
            bus.live.count = number;
        } else if (option == u"--clock" && value == u"real") {
            bus.live.realClock = true;
        } else {
            error = BadOption(option, value);
            return false;
        }
    }
    for (const QString& fileName : clockingFiles) {
        if (!LoadClockings(fileName, setup.bus, error))
            return false;
    }
    // Live clockings go on numbering after the generated ones: three records from --first-badge
    // 100 leave serial at 102 and nextSerial 103.
    setup.bus.live.nextSerial = serial + 1;
    // Checked last, so an option error is reported before this one.
    if (setup.bus.terminals.empty()) {
        error = QStringLiteral("no terminal on the bus (--terminal ADDR:COUNT)");
        return false;
    }
    return true;
}
