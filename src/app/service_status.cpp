/*
 * Reports the monitor's health to the service manager through fNotifier. The constructor starts a
 * timer at the platform's one-second tick. Each Tick runs the stall check on every polled line in
 * the net. It sends a status line every kStatusTicks ticks, or at once when any line's stall state
 * flipped, but only once ready has run. StartupDone decides when ready runs: at once when the
 * auto-start countdown is zero, otherwise when the controller first reports Running. ready sends
 * the first status line and the ready notice once only.
 */
#include "app/service_status.h"

#include "app/controller.h"
#include "config/messages.h"
#include "delivery/delivery_counters.h"
#include "engine/polled_line.h"
#include "model/net.h"
#include "platform/clock.h"
#include "platform/test_clock.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <utility>

namespace {

// Counts gathered in one pass over the element tree, for the status line.
struct TreeFigures {
    int linesPolling = 0;
    int terminalsInError = 0;
    QStringList stalledLines;
};

TreeFigures figuresOf(tElement* root)
{
    TreeFigures figures;
    // A null root yields all zeros and no stalled lines, so StatusLine still formats a line.
    if (!root)
        return figures;
    root->ForEach([&](tElement* element) {
        if (element->IsTerminal() && element->InError())
            ++figures.terminalsInError;
        if (const auto* line = dynamic_cast<const tPolledLine*>(element)) {
            if (line->Started())
                ++figures.linesPolling;
            if (line->Stalled())
                figures.stalledLines << QString::number(line->fId);
        }
    });
    return figures;
}

// Clockings the interface library filed since midnight.
int64_t filedToday()
{
    // Without delivery counters the count is simply zero.
    tDeliveryCounters* counters = DeliveryCounters();
    if (!counters)
        return 0;
    int64_t filed = 0;
    for (const auto& [element, counts] : counters->Today().elements)
        filed += counts.filed;
    return filed;
}

// For the test of the watchdog: from the given ping on, the main thread
// never turns again, as if it were stuck.
void freezeForTest(int ping)
{
    // Read once, on the first ping; unset, zero or negative disables the freeze.
    static const int freezeAt = qEnvironmentVariableIntValue("QUORVIN_TEST_FREEZE_AFTER_PINGS");
    if (freezeAt <= 0 || ping < freezeAt)
        return;
    // Blocks the thread that delivered the ping for good, one hour at a time.
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace

tServiceStatus::tServiceStatus(tController& controller) : fController(controller)
{
    fTickTimer.setInterval(platform::SecondTickMs());
    connect(&fTickTimer, &QTimer::timeout, this, &tServiceStatus::Tick);
    connect(&fNotifier, &platform::tServiceNotifier::watchdogPinged, this, &freezeForTest);
    // The service manager hears that shutdown begins as soon as the application is about to quit.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { fNotifier.Stopping(); });
    fTickTimer.start();
}

void tServiceStatus::StartupDone()
{
    // The queued connection delivers stateChanged after the emitting call returns, so ready
    // follows the start. The connection stays, and later Running states reach ready, which ignores
    // them.
    if (fController.AutoStartCountdown() == 0) {
        ready();
        return;
    }
    // The state changes before the lines start: ready once the start is over.
    connect(
        &fController, &tController::stateChanged, this,
        [this](AcquisitionState state) {
            if (state == AcquisitionState::Running)
                ready();
        },
        Qt::QueuedConnection);
}

void tServiceStatus::ready()
{
    // std::exchange sets the flag and returns its old value, so every call after the first returns
    // here.
    if (std::exchange(fReady, true))
        return;
    fNotifier.Status(StatusLine(NetRoot()));
    fNotifier.Ready();
}

QString tServiceStatus::StatusLine(tElement* root)
{
    const TreeFigures figures = figuresOf(root);
    // The clockings count is cast to qint64 for the message argument. With stalled lines, "; " and
    // the ServiceStalled text follow, carrying the ids, for example "3 7".
    QString line =
        MsgFormat("ServiceStatus", {figures.linesPolling, figures.terminalsInError, qint64(filedToday())});
    if (!figures.stalledLines.isEmpty())
        line += QStringLiteral("; ") + MsgFormat("ServiceStalled", {figures.stalledLines.join(u' ')});
    return line;
}

void tServiceStatus::Tick()
{
    tNet* root = NetRoot();
    const platform::tDateTime now = platform::Clock::Now();
    bool stallChanged = false;
    if (root) {
        root->ForEach([&](tElement* element) {
            if (auto* line = dynamic_cast<tPolledLine*>(element)) {
                // The state before CheckStalled is compared with the state after it, so any flip
                // in either direction forces a status line.
                const bool was = line->Stalled();
                line->CheckStalled(now);
                stallChanged = stallChanged || was != line->Stalled();
            }
        });
    }
    // fTicksToStatus starts at 0, so the first tick sends at once. After the reset to 5, the next
    // four ticks count 4, 3, 2, 1 and return. The fifth reaches 0 and sends. A stall change sends
    // early and restarts the count.
    if (--fTicksToStatus > 0 && !stallChanged)
        return;
    fTicksToStatus = kStatusTicks;
    // Before ready the count still cycles, but nothing is sent.
    if (fReady)
        fNotifier.Status(StatusLine(root));
}
