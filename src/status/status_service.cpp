/*
 * Reads the [Status] options, checks the port and the address, and starts a tStatusServer whose
 * snapshot source collects the live installation on each call. Each failure is logged and gives
 * nullptr. Success logs the address together with the port actually bound.
 */
#include "status/status_service.h"

#include "config/messages.h"
#include "log/event_log.h"
#include "model/net.h"
#include "status/status_options.h"

std::unique_ptr<tStatusServer> StartStatusPage(std::function<QString()> acquisition)
{
    const tStatusOptions options = ReadStatusOptions();
    // An empty port is the switch that turns the page off, and is not logged.
    if (options.Port.isEmpty())
        return nullptr;
    bool numeric = false;
    const uint port = options.Port.toUInt(&numeric);
    // Only "localhost" is recognised by name. Any other text must be a literal address, or
    // QHostAddress is null and the options are refused.
    const QHostAddress address = options.Address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        ? QHostAddress(QHostAddress::LocalHost)
        : QHostAddress(options.Address);
    // Port 0 passes this check, and Listen then gets a port from the system.
    if (!numeric || port > 65535 || address.isNull()) {
        LogEvent(LogLevel::Error, 0, MsgFormat("StatusBadAddress", {options.Address, options.Port}));
        return nullptr;
    }
    // Taken once here and captured, so uptime counts from the start of the page, not from each
    // request.
    const platform::tDateTime startedAt = platform::Clock::Now();
    auto server = std::make_unique<tStatusServer>([acquisition = std::move(acquisition), startedAt] {
        return CollectStatus(NetRoot(), DeliveryCounters(), ClockWatch(), acquisition(), startedAt,
                             ReadSpoolFigures(SpoolFileName()));
    });
    if (!server->Listen(address, static_cast<quint16>(port)))
        return nullptr;
    // IPv6 addresses go in brackets so the port after the colon stays readable, as in [::1]:8080.
    const QString where = address.protocol() == QAbstractSocket::IPv6Protocol
        ? u'[' + address.toString() + u']'
        : address.toString();
    LogEvent(LogLevel::Summary, 0, MsgFormat("StatusListening", {where + u':' + QString::number(server->Port())}));
    return server;
}
