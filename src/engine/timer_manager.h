#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <vector>

// The timer message a target receives when its virtual timer runs out. It
// carries the number of the arming it ends, so that a target re-armed or
// cancelled after the message was posted can tell the message is stale.
class tTimerMessage : public QEvent {
public:
    explicit tTimerMessage(uint64_t arming) : QEvent(MessageType()), fArming(arming) {}
    static QEvent::Type MessageType();
    uint64_t Arming() const { return fArming; }

private:
    uint64_t fArming;
};

// The program ticks the manager with a periodic timer; tests tick it by hand.
enum class tTickSource { Periodic, Manual };

// Many one-shot timers multiplexed onto one periodic tick. Each target has at
// most one timer; running out posts a tTimerMessage to it.
class tTimerManager {
public:
    tTimerManager(int capacity, int tickMs, tTickSource source);
    tTimerManager(const tTimerManager&) = delete;
    tTimerManager& operator=(const tTimerManager&) = delete;

    // Arms (or re-arms) the target's timer; the number of this arming comes
    // back. Raises "TMax" when every slot is taken.
    uint64_t Set(QObject* target, int ms);
    void Cancel(QObject* target);
    void OnTick();

    int Capacity() const { return static_cast<int>(fSlots.size()); }
    int Tick() const { return fTick; }
    int Used() const { return fUsed; }

private:
    struct TimerSlot {
        QPointer<QObject> target;
        // The target's address as it was given: a search compares it first
        // and asks the guarded pointer only where it matches, which keeps a
        // re-arm or a cancel from reading every slot's guard.
        const QObject* address = nullptr;
        int ticks = 0;
        uint64_t arming = 0;
    };
    std::vector<TimerSlot>::iterator slotOf(const QObject* target);

    std::vector<TimerSlot> fSlots;
    int fTick;
    int fUsed = 0;
    uint64_t fLastArming = 0;
    QTimer fVirtualTimer;
};

// Main thread only. Raises "TCreated" when a manager exists already. A
// capacity or tick below 1 takes its default (300 slots, 200 ms).
void CreateTimerManager(int capacity, int tickMs, tTickSource source = tTickSource::Periodic);
// Raises "TDeleted" when there is none.
void FreeTimerManager();
// nullptr while there is none.
tTimerManager* TimerManager();
// Raises "TNotInit" when there is no manager.
uint64_t SetVirtualTimer(QObject* handle, int ms);
// Does nothing when there is no manager.
void CancelVirtualTimer(QObject* handle);
