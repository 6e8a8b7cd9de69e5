// Whatever the monitor sends, the simulators answer without crashing: a bus
// of terminals with a concentrator, a modem dialling into a site, a radio
// clock, each on a line in memory. The first byte picks one; the rest comes
// in pieces (a length byte, the bytes), each followed by a byte that lets
// time pass (eight milliseconds a unit, so that idle, late and guard times
// run too) or, when it is 255, lets go of the line.

#include "bus_transport.h"
#include "hayes_modem.h"
#include "modem_setup.h"
#include "radio_clock.h"
#include "sim_bus.h"
#include "sim_report.h"
#include "sim_scheduler.h"
#include "sim_setup.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const QStringList kBus{"--terminal", "1:3:c",  "--terminal", "3:2/1:2/2:1:f", "--row-codes", "2,3",
                       "--late",     "3",      "--late-ms",  "50",            "--busy",      "1",
                       "--status-z", "1",      "--drop",     "4",             "--live-ms",   "100"};

std::unique_ptr<QObject> BusOn(tMemoryTransport& line, tSimScheduler& scheduler, tSimReport& report)
{
    tSimSetup setup;
    QString error;
    if (!ParseSetup(kBus, setup, error))
        std::abort();
    return std::make_unique<tSimBus>(line, scheduler, report, std::move(setup.bus));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    tManualScheduler scheduler;
    tSimReport report({}, scheduler);
    tMemoryTransport line;
    line.SetOutput([](const QByteArray&) {});
    tDialPlan plan;
    std::unique_ptr<QObject> device;
    switch (data[0] % 3) {
    case 0:
        device = BusOn(line, scheduler, report);
        break;
    case 1: {
        tModemSetup setup;
        QString error;
        if (!ParseModemSetup({"--number", "1=connect", "--site", "1", kBus.join(u' '), "--number", "2=busy",
                              "--number", "3=silence"},
                             setup, error)
            || !BuildDialPlan(setup, scheduler, plan, error))
            std::abort();
        device = std::make_unique<tHayesModem>(line, scheduler, report, plan, 10);
        break;
    }
    default:
        device = std::make_unique<tRadioClock>(line, scheduler, report,
                                               data[0] & 4 ? tTelegramFormat::Standard : tTelegramFormat::Orolo3000,
                                               QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7), QTimeZone::utc()));
        break;
    }
    size_t at = 1;
    while (at < size) {
        const size_t wanted = data[at++] % 32;
        const size_t length = std::min(wanted, size - at);
        line.FromMonitor(QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(length)));
        at += length;
        if (at >= size)
            break;
        // The monitor lets go of the line, or time passes.
        if (const uint8_t after = data[at++]; after == 0xff)
            line.Release();
        else
            scheduler.Advance(after * 8);
    }
    return 0;
}
