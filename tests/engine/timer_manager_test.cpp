/*
 * Exercises the timer manager that hands one-shot timer messages to QObjects: arming, re-arming,
 * cancelling, running out of slots, freeing a slot when its target dies, and the errors raised
 * around creating and freeing the manager. The fixture builds a message file whose texts equal
 * their keys, so a raised error's text can be compared with its key. Tick steps the manual tick
 * source and delivers the posted timer messages at once, so a firing shows up in Receiver::fired
 * straight away.
 */
#include "config/messages.h"
#include "engine/timer_manager.h"

#include "support/temp_program_folder.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

#include <memory>

namespace {

// Counts the timer messages it receives.
class Receiver : public QObject {
public:
    int fired = 0;
    bool event(QEvent* e) override
    {
        if (e->type() != tTimerMessage::MessageType())
            return QObject::event(e);
        ++fired;
        return true;
    }
};

class TimerManagerTest : public ::testing::Test {
protected:
    TimerManagerTest()
    {
        // Each key maps to itself, so RaisedText returns the key.
        folder.write("Quorvin.Msg", "[Messages]\r\nTMax=TMax\r\nTCreated=TCreated\r\nTDeleted=TDeleted\r\n"
                                    "TNotInit=TNotInit\r\n");
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        // Capacity 300 slots, 200 ms per tick, ticks only when the test calls OnTick.
        CreateTimerManager(300, 200, tTickSource::Manual);
    }
    ~TimerManagerTest() override
    {
        // Some tests free the manager themselves, and freeing twice raises.
        if (TimerManager())
            FreeTimerManager();
        DoneMessages();
    }

    static void Tick(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i) {
            TimerManager()->OnTick();
            // Delivering the posted messages right away makes each firing visible on the tick that
            // caused it.
            QCoreApplication::sendPostedEvents(nullptr, tTimerMessage::MessageType());
        }
    }

    // The tick on which a timer armed for ms fires; 0 when not within limit.
    static int FiringTick(Receiver& receiver, int limit)
    {
        for (int tick = 1; tick <= limit; ++tick) {
            Tick();
            if (receiver.fired)
                return tick;
        }
        return 0;
    }

    TempProgramFolder folder;
};

template <class F>
QString RaisedText(F&& f)
{
    try {
        f();
    } catch (const tMsgError& e) {
        return e.Text();
    }
    // Returned when nothing is thrown, so a comparison with an expected key fails and shows the
    // reason.
    return QStringLiteral("nothing raised");
}

struct DelayCase {
    int ms;
    int tick;
};

class TimerDelay : public TimerManagerTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(TimerDelay, FiresOnTheTickThatCoversTheDelay)
{
    Receiver receiver;
    SetVirtualTimer(&receiver, GetParam().ms);
    EXPECT_EQ(FiringTick(receiver, 10), GetParam().tick);
    Tick(5);
    EXPECT_EQ(receiver.fired, 1) << "timers are one-shot";
}

INSTANTIATE_TEST_SUITE_P(Delays, TimerDelay,
                         ::testing::Values(DelayCase{1, 1}, DelayCase{0, 1}, DelayCase{-50, 1}, DelayCase{199, 1},
                                           DelayCase{399, 1}, DelayCase{400, 2}, DelayCase{1000, 5}));

TEST_F(TimerManagerTest, ArmingAgainKeepsOneSlotAndTheLaterDuration)
{
    Receiver receiver;
    SetVirtualTimer(&receiver, 2000);
    Tick(3);
    // Re-arming after three ticks starts the count again: 400 ms fires two ticks later, not on the
    // earlier 2000 ms schedule.
    SetVirtualTimer(&receiver, 400);
    EXPECT_EQ(TimerManager()->Used(), 1);
    EXPECT_EQ(FiringTick(receiver, 20), 2);
}

TEST_F(TimerManagerTest, CancelledTimerNeverFires)
{
    Receiver a;
    Receiver b;
    SetVirtualTimer(&a, 400);
    SetVirtualTimer(&b, 400);
    CancelVirtualTimer(&a);
    Tick(5);
    EXPECT_EQ(a.fired, 0);
    EXPECT_EQ(b.fired, 1);
}

TEST_F(TimerManagerTest, SlotsRunOutAtCapacityAndFiredSlotsAreReused)
{
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int i = 0; i < 300; ++i) {
        receivers.push_back(std::make_unique<Receiver>());
        // Every slot is filled; only the first timer is short, so the first tick frees exactly one
        // slot.
        SetVirtualTimer(receivers.back().get(), i == 0 ? 200 : 60000);
    }
    Receiver late;
    EXPECT_EQ(RaisedText([&] { SetVirtualTimer(&late, 200); }), "TMax");

    Tick();
    ASSERT_EQ(receivers.front()->fired, 1);
    // The freed slot is reused, keeping the count at 300.
    SetVirtualTimer(&late, 200);
    EXPECT_EQ(TimerManager()->Used(), 300);
    Tick();
    EXPECT_EQ(late.fired, 1);
}

TEST_F(TimerManagerTest, DestroyedTargetFreesItsSlot)
{
    auto gone = std::make_unique<Receiver>();
    SetVirtualTimer(gone.get(), 200);
    gone.reset();
    Receiver next;
    SetVirtualTimer(&next, 200);
    // The dead receiver's slot is not counted, so only the new timer is in use.
    EXPECT_EQ(TimerManager()->Used(), 1);
    Tick();
    EXPECT_EQ(next.fired, 1);
}

TEST_F(TimerManagerTest, ManagerLifecycleErrors)
{
    EXPECT_EQ(RaisedText([] { CreateTimerManager(300, 200); }), "TCreated");
    FreeTimerManager();
    EXPECT_EQ(RaisedText([] { FreeTimerManager(); }), "TDeleted");
    Receiver receiver;
    EXPECT_EQ(RaisedText([&] { SetVirtualTimer(&receiver, 200); }), "TNotInit");
    // Cancelling with no manager raises nothing, since it is called outside RaisedText.
    CancelVirtualTimer(&receiver);
}

TEST_F(TimerManagerTest, UnusableOptionValuesTakeTheDefaults)
{
    FreeTimerManager();
    // Zero capacity and zero tick are replaced by 300 slots and 200 ms.
    CreateTimerManager(0, 0, tTickSource::Manual);
    EXPECT_EQ(TimerManager()->Capacity(), 300);
    EXPECT_EQ(TimerManager()->Tick(), 200);
}

} // namespace
