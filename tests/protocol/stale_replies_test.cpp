/*
 * Checks that bytes a terminal sent before the line opened, and frames that arrive after a
 * terminal's turn, are never filed as clockings. The fixture replaces the serial port and socket
 * factories with in-memory ones and keeps a pointer to each object made, so a test can push bytes
 * in and read what the line wrote. Time runs on a manual timer manager that only advance() moves.
 * The destructor frees the tree first, then restores both factories and frees the timer manager.
 */
#include "protocol_fixture.h"

#include "engine/memory_comm.h"
#include "engine/port_factory.h"
#include "engine/protocol_frames.h"
#include "engine/serial_line.h"
#include "engine/timer_manager.h"
#include "remote/memory_socket.h"
#include "remote/tserver.h"

namespace {

QByteArray Record(int terminal, int badge)
{
    // Two-digit terminal, six-digit badge, fixed tail: Record(2, 7) is "02000007240309080101", 20
    // bytes.
    return QByteArray::number(terminal).rightJustified(2, '0') + QByteArray::number(badge).rightJustified(6, '0')
        + "240309080101";
}

QByteArray DataFrame(char address, const QByteArray& payload)
{
    // The address byte and "T1" go ahead of the payload, and BuildFrame wraps the result.
    return frames::BuildFrame(QByteArray(1, address) + "T1" + payload);
}

// Two terminals (addresses 1 and 2, elements 11 and 12) on a real line whose
// port or socket lives in memory; the reply time-out is 200 ms and virtual
// time moves by hand.
class StaleReplies : public ProtocolTest {
protected:
    // Step of the manual timer; advance(200) runs 20 ticks.
    static constexpr int kTickMs = 10;

    StaleReplies()
    {
        NetRoot()->DeleteChild(line);
        line = nullptr;
        CreateTimerManager(300, kTickMs, tTickSource::Manual);
        // The factories hand back the ones they replace, and these are restored in the destructor;
        // port and socket always point at the latest object built.
        previousComm = SetCommFactory([this] {
            auto made = std::make_unique<tMemoryComm>();
            port = made.get();
            return made;
        });
        previousSocket = SetSocketFactory([this] {
            auto made = std::make_unique<tMemorySocket>();
            socket = made.get();
            return made;
        });
    }
    ~StaleReplies() override
    {
        FreeNetRoot();
        SetSocketFactory(std::move(previousSocket));
        SetCommFactory(std::move(previousComm));
        FreeTimerManager();
    }

    template <class Line>
    Line* build(const QString& kind)
    {
        auto made = std::make_unique<Line>(NetRoot(), 10, QStringLiteral("line"), kind);
        Line* built = made.get();
        // A data time of 200 ms is the reply time-out the tests count with: three misses take 600
        // ms.
        built->fPauseTime = 10;
        built->fDataTime = 200;
        built->fEotTime = 100;
        NetRoot()->AddChild(std::move(made));
        addTerminal(built, 11, 1);
        addTerminal(built, 12, 2);
        return built;
    }

    static void advance(int ms)
    {
        // Each tick delivers only the posted timer messages, so time-outs fire right here; a span
        // that isn't a multiple of 10 rounds up, e.g. 15 ms runs two ticks.
        for (int elapsed = 0; elapsed < ms; elapsed += kTickMs) {
            TimerManager()->OnTick();
            QCoreApplication::sendPostedEvents(nullptr, tTimerMessage::MessageType());
        }
    }

    tMemoryComm* port = nullptr;
    tMemorySocket* socket = nullptr;
    tCommFactory previousComm;
    tSocketFactory previousSocket;
};

} // namespace

// After a restart the port may still hold what a terminal said to the
// previous run: it is no answer to the first poll.
TEST_F(StaleReplies, BytesWaitingWhenTheSerialPortOpensAreDropped)
{
    tSerialLine* serial = build<tSerialLine>(QStringLiteral("COM"));
    const QByteArray old = DataFrame('2', Record(2, 7));
    // Leave puts bytes on the port before it opens, while Arrive below delivers them to the
    // running line.
    port->Leave(old);
    NetRoot()->Start();
    EXPECT_EQ(port->TakeWritten(), frames::PollFrame('1', 1));
    // The whole stale frame is counted as dropped, and the first poll goes to terminal 1 as if
    // nothing were waiting.
    EXPECT_EQ(serial->StaleBytes(), old.size());
    EXPECT_TRUE(logged(QStringLiteral("StaleInput")));
    port->Arrive(DataFrame('1', Record(1, 1)));
    EXPECT_EQ(libraryCalls(), QStringLiteral("Save 11 ") + Record(1, 1) + u';');
}

TEST_F(StaleReplies, BytesWaitingWhenTheTerminalServerConnectsAreDropped)
{
    tTServer* server = build<tTServer>(QStringLiteral("TSERVER"));
    NetRoot()->Start();
    // Set before Accept, so the bytes are already waiting when the connection starts.
    socket->incoming = DataFrame('2', Record(2, 7));
    socket->Accept();
    ASSERT_EQ(socket->written.size(), 1);
    EXPECT_EQ(socket->written.back(), frames::PollFrame('1', 1));
    EXPECT_GT(server->StaleBytes(), 0);
    socket->Arrive(DataFrame('1', Record(1, 1)));
    EXPECT_EQ(libraryCalls(), QStringLiteral("Save 11 ") + Record(1, 1) + u';');
}

// Terminal 1 never answers in time; its frame comes after its turn is over,
// while terminal 2 is asked. It is not terminal 2's clocking.
TEST_F(StaleReplies, TheLateFrameOfThePreviousTerminalIsNotFiledUnderTheNext)
{
    build<tSerialLine>(QStringLiteral("COM"));
    NetRoot()->Start();
    // Three time-outs of 200 ms: three polls to terminal 1, then its turn ends and terminal 2 is
    // polled.
    advance(3 * 200);
    EXPECT_EQ(port->TakeWritten(), frames::PollFrame('1', 1).repeated(3) + frames::PollFrame('2', 1));
    port->Arrive(DataFrame('1', Record(1, 1)));
    EXPECT_EQ(port->TakeWritten(), QByteArray()) << "neither acknowledged nor asked again";
    EXPECT_EQ(libraryCalls(), QString());
    port->Arrive(DataFrame('2', Record(2, 2)));
    // Terminal 2's own frame is acknowledged with "e" and saved under element 12.
    EXPECT_EQ(port->TakeWritten(), QByteArray("e"));
    EXPECT_EQ(libraryCalls(), QStringLiteral("Save 12 ") + Record(2, 2) + u';');
}
