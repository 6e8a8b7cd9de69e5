/*
 * Runs many one-shot timers from one periodic QTimer. Slots in a fixed-size vector hold a guarded
 * target, a tick count and an arming number; Set arms or re-arms a slot, and each tick counts live
 * slots down, posting a tTimerMessage and freeing the slot when it reaches zero. The single
 * manager lives in a function-local static that the free functions create, free and use.
 */
#include "engine/timer_manager.h"

#include "config/messages.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>

namespace {

constexpr int kDefaultCapacity = 300;
constexpr int kDefaultTick = 200;

std::unique_ptr<tTimerManager>& manager()
{
    static std::unique_ptr<tTimerManager> instance;
    return instance;
}

} // namespace

QEvent::Type tTimerMessage::MessageType()
{
    // Registered once, on first use, so every timer message shares one event type.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

tTimerManager::tTimerManager(int capacity, int tickMs, tTickSource source)
    : fSlots(static_cast<size_t>(capacity >= 1 ? capacity : kDefaultCapacity)),
      fTick(tickMs >= 1 ? tickMs : kDefaultTick)
{
    fVirtualTimer.setObjectName(QStringLiteral("VirtualTimer"));
    fVirtualTimer.setInterval(fTick);
    QObject::connect(&fVirtualTimer, &QTimer::timeout, [this] { OnTick(); });
    if (source == tTickSource::Periodic)
        fVirtualTimer.start();
}

std::vector<tTimerManager::TimerSlot>::iterator tTimerManager::slotOf(const QObject* target)
{
    // A slot whose target has been destroyed keeps its address but its guard reads null, so it no
    // longer matches.
    return std::find_if(fSlots.begin(), fSlots.begin() + fUsed,
                        [target](const TimerSlot& s) { return s.address == target && s.target == target; });
}

uint64_t tTimerManager::Set(QObject* target, int ms)
{
    const auto used = fSlots.begin() + fUsed;
    auto slot = slotOf(target);
    // No slot of its own: a freed one is reused, otherwise the next unused slot at the end is
    // taken.
    if (slot == used)
        slot = std::find_if(fSlots.begin(), used, [](const TimerSlot& s) { return s.target.isNull(); });
    if (slot == used) {
        if (fUsed == Capacity())
            RaiseMsg("TMax");
        ++fUsed;
    }
    slot->target = target;
    slot->address = target;
    // ms is rounded down to whole ticks but never below one: with a 200 ms tick, 450 ms gives 2
    // ticks and 50 ms gives 1.
    slot->ticks = std::max(ms / fTick, 1);
    // Every arming gets a new, larger number, so a message from an earlier arming can be told
    // apart.
    slot->arming = ++fLastArming;
    return slot->arming;
}

void tTimerManager::Cancel(QObject* target)
{
    const auto slot = slotOf(target);
    if (slot == fSlots.begin() + fUsed)
        return;
    // fUsed is not lowered; a later Set reuses the freed slot.
    slot->target = nullptr;
    slot->address = nullptr;
    slot->ticks = 0;
}

void tTimerManager::OnTick()
{
    for (int i = 0; i < fUsed; ++i) {
        TimerSlot& slot = fSlots[static_cast<size_t>(i)];
        // Skips free and cancelled slots and those whose target is gone.
        if (slot.ticks <= 0 || slot.target.isNull())
            continue;
        if (--slot.ticks > 0)
            continue;
        // The event is posted, not sent, so the target handles it from its event loop; the slot is
        // freed at once.
        QCoreApplication::postEvent(slot.target, new tTimerMessage(slot.arming));
        slot.target = nullptr;
        slot.address = nullptr;
    }
}

void CreateTimerManager(int capacity, int tickMs, tTickSource source)
{
    if (manager())
        RaiseMsg("TCreated");
    manager() = std::make_unique<tTimerManager>(capacity, tickMs, source);
}

void FreeTimerManager()
{
    if (!manager())
        RaiseMsg("TDeleted");
    manager().reset();
}

tTimerManager* TimerManager()
{
    return manager().get();
}

uint64_t SetVirtualTimer(QObject* handle, int ms)
{
    if (!manager())
        RaiseMsg("TNotInit");
    return manager()->Set(handle, ms);
}

void CancelVirtualTimer(QObject* handle)
{
    if (manager())
        manager()->Cancel(handle);
}
