/*
 * Turns command-line arguments into a tXmlSimSetup. ParseXmlSimSetup reads option/value pairs,
 * fills the setup fields and hands each "--terminal" value to ParseTerminal. ParseTerminal splits
 * that value into comma-separated key=value items and sets the matching tXmlSimTerminal fields.
 * Either one stops at the first bad item and reports it through BadOption.
 */
#include "xml_sim_setup.h"

#include "sim_program.h"

namespace {

bool ParseTerminal(const QString& text, tXmlSimTerminal& terminal, QString& error)
{
    // Empty items are skipped, so "name=A,,count=3" is accepted. A key given twice overwrites
    // scalar fields, while "heads" and "faulty" add to their lists.
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
        const QString key = item.section(u'=', 0, 0);
        // The value is everything after the first '=', so it may itself contain '='.
        const QString value = item.section(u'=', 1);
        bool ok = true;
        if (key == u"name") {
            terminal.name = value;
        } else if (key == u"count") {
            terminal.count = value.toInt(&ok);
            ok = ok && terminal.count >= 0;
        } else if (key == u"heads") {
            // Heads are separated by '/', and "0/1/2" appends three addresses in that order.
            for (const QString& head : value.split(u'/', Qt::SkipEmptyParts)) {
                const int address = head.toInt(&ok);
                if (!ok || address < 0 || address > 95)
                    break;
                terminal.heads << address;
            }
        } else if (key == u"by") {
            ok = value == u"code" || value == u"data";
            terminal.headByCode = value == u"code";
        } else if (key == u"interval") {
            terminal.intervalMs = value.toInt(&ok);
            ok = ok && terminal.intervalMs >= 0;
        } else if (key == u"address") {
            terminal.address = value;
        } else if (key == u"faulty") {
            for (const QString& head : value.split(u'/', Qt::SkipEmptyParts)) {
                terminal.faultyHeads << head.toInt(&ok);
                if (!ok)
                    break;
            }
        } else if (key == u"udp") {
            // "udp" and "http" accept only "off" and "refuse". The flag is set before the check,
            // but a wrong value still makes the whole parse fail.
            ok = value == u"off";
            terminal.udpOff = true;
        } else if (key == u"udp-silent") {
            terminal.udpSilent = value.toInt(&ok);
        } else if (key == u"http") {
            ok = value == u"refuse";
            terminal.httpRefused = true;
        } else if (key == u"files") {
            ok = value == u"refuse" || value == u"no-rc";
            // Only "refuse" and "no-rc" are valid here, because Files::Accept is the default.
            terminal.files = value == u"refuse" ? tXmlSimTerminal::Files::Refuse : tXmlSimTerminal::Files::NoRc;
        } else if (key == u"slow") {
            terminal.slowMs = value.toInt(&ok);
        } else {
            ok = false;
        }
        if (!ok) {
            error = BadOption(QStringLiteral("--terminal"), item);
            return false;
        }
    }
    // A terminal has to name itself, even when every other key is valid.
    if (terminal.name.isEmpty()) {
        error = QStringLiteral("--terminal %1 has no name").arg(text);
        return false;
    }
    return true;
}

} // namespace

bool ParseXmlSimSetup(const QStringList& arguments, tXmlSimSetup& setup, QString& error)
{
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        const QString option = arguments[at];
        QString value;
        // Every option takes a value, and a failure in TakeValue ends parsing with its error.
        if (!TakeValue(arguments, at, value, error))
            return false;
        bool ok = true;
        if (option == u"--server") {
            setup.server = value;
        } else if (option == u"--sys") {
            setup.sysId = value;
        } else if (option == u"--key") {
            setup.key = value;
        } else if (option == u"--first-badge") {
            // Numeric options only have to parse as integers; they are not range-checked here.
            setup.firstBadge = value.toInt(&ok);
        } else if (option == u"--retry-ms") {
            setup.retryMs = value.toInt(&ok);
        } else if (option == u"--interval-ms") {
            setup.intervalMs = value.toInt(&ok);
        } else if (option == u"--keep-alive") {
            ok = value == u"on" || value == u"off";
            setup.keepAlive = value == u"on";
        } else if (option == u"--http-port") {
            setup.httpPort = value.toInt(&ok);
        } else if (option == u"--udp-port") {
            setup.udpPort = value.toInt(&ok);
        } else if (option == u"--report") {
            setup.reportFile = value;
        } else if (option == u"--terminal") {
            tXmlSimTerminal terminal;
            if (!ParseTerminal(value, terminal, error))
                return false;
            // Each "--terminal" appends one more terminal, in command-line order, and that order
            // sets their badge blocks.
            setup.terminals << terminal;
        } else {
            ok = false;
        }
        if (!ok) {
            error = BadOption(option, value);
            return false;
        }
    }
    return true;
}
