/*
 * Turns the modem-sim arguments into a tModemSetup and then into a dial plan. ParseModemSetup
 * reads each option with its value and parses each --number outcome with ParseOutcome. Only after
 * all options are read does it bind each --site option list to its number, so --site may come
 * before its --number. It then checks that every connecting number without a TCP bridge has a
 * site. BuildDialPlan gives bridge numbers a tBridgePeer and site numbers a tSitePeer built from
 * the parsed site setup; other numbers get no peer.
 */
#include "modem_setup.h"

#include "call_peer.h"
#include "sim_program.h"
#include "sim_setup.h"

namespace {

bool ParseOutcome(const QString& text, tNumberSetup& number)
{
    // These outcomes take no extra fields; anything else must be a connect or tcp form.
    static const std::map<QString, tDialOutcome> plain{{"busy", tDialOutcome::Busy},
                                                       {"no-carrier", tDialOutcome::NoCarrier},
                                                       {"no-dialtone", tDialOutcome::NoDialtone},
                                                       {"error", tDialOutcome::Error},
                                                       {"silence", tDialOutcome::Silence}};
    if (const auto it = plain.find(text); it != plain.end()) {
        number.outcome = it->second;
        return true;
    }
    // split always gives at least one part, so parts[0] exists. "connect:2400" sets the speed, and
    // "tcp:host:4000:2400" gives host, port and speed.
    const QStringList parts = text.split(u':');
    bool ok = true;
    if (parts[0] == u"connect" && parts.size() <= 2) {
        number.outcome = tDialOutcome::Connect;
        if (parts.size() == 2)
            number.speed = parts[1].toInt(&ok);
        return ok && number.speed > 0;
    }
    if (parts[0] == u"tcp" && (parts.size() == 3 || parts.size() == 4)) {
        number.outcome = tDialOutcome::Connect;
        number.bridgeHost = parts[1];
        const int port = parts[2].toInt(&ok);
        if (parts.size() == 4 && ok)
            number.speed = parts[3].toInt(&ok);
        number.bridgePort = static_cast<quint16>(port);
        // The range check comes after the cast but still refuses a port outside 1 to 65535, so a
        // wrapped value never gets through.
        return ok && port > 0 && port <= 65535 && number.speed > 0 && !number.bridgeHost.isEmpty();
    }
    return false;
}

} // namespace

bool ParseModemSetup(const QStringList& arguments, tModemSetup& setup, QString& error)
{
    std::map<QString, QStringList> sites;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        QString value;
        if (!TakeValue(arguments, i, value, error))
            return false;
        QString siteOptions;
        // --site takes two values: the number, then one string of site options that is later split
        // on spaces.
        if (option == u"--site" && !TakeValue(arguments, i, siteOptions, error))
            return false;
        if (option == u"--number") {
            const qsizetype equals = value.indexOf(u'=');
            tNumberSetup number;
            if (equals <= 0 || !ParseOutcome(value.mid(equals + 1), number)) {
                error = QStringLiteral("bad number \"%1\"").arg(value);
                return false;
            }
            // A repeated number replaces the earlier one; a repeated --site likewise keeps the
            // last.
            setup.numbers[value.left(equals)] = number;
        } else if (option == u"--site") {
            sites[value] = siteOptions.split(u' ', Qt::SkipEmptyParts);
        } else if (option == u"--report") {
            setup.reportFile = value;
        } else if (option == u"--dial-ms" && value.toInt() >= 0 && !value.isEmpty()) {
            setup.dialMs = value.toInt();
        } else {
            error = BadOption(option, value);
            return false;
        }
    }
    // A site is allowed only for a number that connects and is not a TCP bridge.
    for (auto& [number, site] : sites) {
        const auto it = setup.numbers.find(number);
        if (it == setup.numbers.end() || it->second.outcome != tDialOutcome::Connect || !it->second.bridgeHost.isEmpty()) {
            error = QStringLiteral("--site %1: that number does not connect to a site").arg(number);
            return false;
        }
        it->second.site = std::move(site);
    }
    for (const auto& [number, plan] : setup.numbers) {
        if (plan.outcome == tDialOutcome::Connect && plan.bridgeHost.isEmpty() && plan.site.isEmpty()) {
            error = QStringLiteral("number %1 connects but has no --site").arg(number);
            return false;
        }
    }
    if (setup.numbers.empty()) {
        error = QStringLiteral("no number to dial (--number NUMBER=OUTCOME)");
        return false;
    }
    return true;
}

bool BuildDialPlan(const tModemSetup& setup, tSimScheduler& scheduler, tDialPlan& plan, QString& error)
{
    for (const auto& [number, numberSetup] : setup.numbers) {
        // Entries made before a failure stay in plan.
        tNumber& entry = plan[number];
        entry.outcome = numberSetup.outcome;
        entry.speed = numberSetup.speed;
        if (!numberSetup.bridgeHost.isEmpty()) {
            entry.peer = std::make_unique<tBridgePeer>(numberSetup.bridgeHost, numberSetup.bridgePort);
            continue;
        }
        if (numberSetup.site.isEmpty())
            continue;
        tSimSetup site;
        if (!ParseSetup(numberSetup.site, site, error)) {
            error = QStringLiteral("--site %1: %2").arg(number, error);
            return false;
        }
        // A site here is reached through the modem, so terminal-server options are refused.
        if (site.tcp || site.refuseMs > 0) {
            error = QStringLiteral("--site %1: a site is reached through the modem, not as a terminal server").arg(number);
            return false;
        }
        auto peer = std::make_unique<tSitePeer>(scheduler, std::move(site.bus), site.reportFile);
        // A site that names a report file it cannot open fails the whole plan.
        if (!peer->ReportOpen()) {
            error = QStringLiteral("--site %1: cannot write %2").arg(number, site.reportFile);
            return false;
        }
        entry.peer = std::move(peer);
    }
    return true;
}
