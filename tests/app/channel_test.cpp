/*
 * Runs a real TChannel on a local socket in a temporary program folder and drives it from test
 * clients on the other end. The fixture records every connect, disconnect and receive signal as an
 * Event in arrival order. By default it echoes each received payload back as text, so a sender can
 * see that its frame was taken. Tests check the socket file's mode and lifetime, handles per
 * connection, bad frames, readers that never read, the unfinished-frame time limit, and the limits
 * on connections and handles. Log assertions count catalogue texts through LoggedWith, and
 * TearDown puts the clock back after tests that freeze it.
 */
#include "app/channel.h"
#include "app/channel_fixture.h"
#include "platform/clock.h"

#include "support/channel_client.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sys/stat.h>

using namespace channel_wire;

namespace {

// One channel signal as the fixture saw it; bytes stay empty except for 'r' events.
struct Event {
    char what; // 'c' connect, 'd' disconnect, 'r' received
    tClientHandle client;
    QByteArray bytes;
};

class ChannelTransport : public ChannelFixture {
protected:
    // The base SetUp runs first, so the catalogue and the log hook exist before the channel can
    // log anything. The signals are connected before Listen, so no early connection goes
    // unrecorded.
    void SetUp() override
    {
        ChannelFixture::SetUp();
        channel = std::make_unique<TChannel>();
        QObject::connect(channel.get(), &TChannel::clientConnected,
                         [this](tClientHandle client) { events.push_back({'c', client, {}}); });
        QObject::connect(channel.get(), &TChannel::clientDisconnected,
                         [this](tClientHandle client) { events.push_back({'d', client, {}}); });
        QObject::connect(channel.get(), &TChannel::received,
                         [this](tClientHandle client, uint32_t, const QByteArray& bytes) {
                             events.push_back({'r', client, bytes});
                             // The reply goes to the client that sent the frame, so a test can
                             // tell which connection a reply reached; tests that send their own
                             // text turn echo off.
                             if (echo)
                                 channel->SendText(client, QString::fromUtf8(bytes));
                         });
        ASSERT_TRUE(channel->Listen(socketPath()));
    }

    void TearDown() override
    {
        // The channel is destroyed before the base TearDown, so anything it logs while closing
        // still reaches the captured log.
        channel.reset();
        // Undoes the Freeze and Advance calls of the timing test; the other tests never change the
        // clock.
        platform::Clock::UseSystemTime();
        ChannelFixture::TearDown();
    }

    QString socketPath() const { return folder.file(QStringLiteral("Quorvin.sock")); }

    // The client the channel reported for the last frame received.
    tClientHandle lastReceiver() const
    {
        // Walks the events backwards so the newest receive wins; 0 means nothing has been received
        // yet.
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->what == 'r')
                return it->client;
        }
        return 0;
    }
    int count(char what) const
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.what == what; }));
    }

    std::unique_ptr<TChannel> channel;
    std::vector<Event> events;
    bool echo = true;
};

} // namespace

TEST_F(ChannelTransport, TheSocketFileIsForOwnerAndGroupReplacesAStaleOneAndGoesWithTheChannel)
{
    struct stat st {};
    // stat must find the path and report it as a socket, not as a plain file.
    ASSERT_EQ(::stat(QFile::encodeName(socketPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Masking with 0777 keeps the permission bits; 0660 is read and write for owner and group and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    channel.reset();
    EXPECT_FALSE(QFileInfo::exists(socketPath()));

    // A killed run leaves its file behind; the next one listens all the same.
    folder.write(QStringLiteral("Quorvin.sock"), "left over");
    // The path now holds a plain file with text in it, and Listen must still succeed and take the
    // path over.
    channel = std::make_unique<TChannel>();
    ASSERT_TRUE(channel->Listen(socketPath()));
    ChannelClient client;
    EXPECT_TRUE(client.Connect(socketPath()));
}

TEST_F(ChannelTransport, ASocketThatCannotBeMadeIsLoggedAndTheMonitorGoesOn)
{
    TChannel unusable;
    // A 120-character file name makes the path longer than a Unix socket address can hold, so the
    // socket can never be created.
    EXPECT_FALSE(unusable.Listen(folder.file(QString(120, u'x') + QStringLiteral(".sock"))));
    EXPECT_FALSE(unusable.IsListening());
    EXPECT_EQ(LoggedWith("ChListenFailed"), 1);
    // Sending on a channel that never listened must not crash.
    unusable.SendText(1, QStringLiteral("STOPPING"));
}

TEST_F(ChannelTransport, ClientsAreHandlesOnTheirOwnConnectionAndEveryCopyDataIsAnswered)
{
    // Both clients announce handle 5 on their own connections.
    ChannelClient first(5);
    ChannelClient second(5);
    ASSERT_TRUE(first.Connect(socketPath()));
    ASSERT_TRUE(second.Connect(socketPath()));

    first.Hello();
    first.SendLines({"CONNECT"});
    QStringList reply = first.NextLines();
    EXPECT_EQ(reply, QStringList{"CONNECT"});
    // The client counts the answer frames it gets; the channel answers every copy-data frame.
    EXPECT_TRUE(first.WaitUntil([&] { return first.answers == 1; }));
    const tClientHandle firstClient = lastReceiver();

    // The same number on another connection is another client.
    second.SendLines({"ISREADY"});
    EXPECT_EQ(second.NextLines(), QStringList{"ISREADY"});
    const tClientHandle secondClient = lastReceiver();
    EXPECT_NE(firstClient, secondClient);
    // The first client still holds only its own echo, not the second client's reply.
    EXPECT_EQ(first.texts.size(), 1u) << "a reply goes to its own connection only";

    // What the monitor sends carries its own handle and the kind.
    channel->SendList(secondClient, {"A", QStringLiteral("è")});
    ASSERT_EQ(second.NextLines(), (QStringList{"A", QStringLiteral("è")}));
    // Frames from the channel carry the monitor's process id as their handle, not the client's.
    EXPECT_EQ(second.data.back().handle, static_cast<uint32_t>(QCoreApplication::applicationPid()));
    EXPECT_EQ(second.data.back().kind, static_cast<uint32_t>(tDataKind::List));
    // A List joins its lines with CRLF, including the last one, and encodes them as UTF-8.
    EXPECT_EQ(second.data.back().bytes, QStringLiteral("A\r\nè\r\n").toUtf8());
    channel->SendText(secondClient, QStringLiteral("STOPPING"));
    EXPECT_EQ(second.NextLines(), QStringList{"STOPPING"});
    // Text goes out as it is, with no line ending added.
    EXPECT_EQ(second.data.back().bytes, "STOPPING");
    channel->Disconnect(secondClient);
    ASSERT_TRUE(second.WaitUntil([&] { return !second.controls.empty(); }));
    EXPECT_EQ(second.controls.back().parameter, static_cast<uint32_t>(tControl::Disconnect));

    // A connection that closes without a word disconnects its clients.
    first.Socket().abort();
    ASSERT_TRUE(second.WaitUntil([&] { return count('d') == 1; }));
    EXPECT_EQ(events.back().client, firstClient);
    // The earliest event is the first client's connect, since that client was set up before any
    // other.
    EXPECT_EQ(events.front().what, 'c');
    EXPECT_EQ(events.front().client, firstClient);
}

TEST_F(ChannelTransport, AFrameThatCannotBeReadClosesItsConnectionOnlyAndIsLoggedOnce)
{
    struct Case {
        const char* what;
        const char* key;
        QByteArray bytes;
    };
    // Builds one 4-byte little-endian word, the unit that frame headers are made of.
    auto word = [](uint32_t value) {
        QByteArray bytes(4, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    // The first word of a frame is its length and the second is its type. "unknown type" declares
    // 4 bytes holding type 77. "short control" declares 8 bytes, type 1 and one more word, so
    // there is no room for a handle. "no handle" is a well-formed copy-data frame whose handle is
    // 0.
    const Case cases[] = {
        {"over 1 MiB", "ChFrameTooLong", word(kMaxFrameBytes + 1)},
        {"unknown type", "ChFrameUnknown", word(4) + word(77)},
        {"short control", "ChFrameShort", word(8) + word(1) + word(0)},
        {"no handle", "ChNoHandle", EncodeCopyData(0, tDataKind::Text, "CONNECT")},
    };
    ChannelClient bystander(9);
    ASSERT_TRUE(bystander.Connect(socketPath()));
    bystander.Hello();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelClient offender(3);
        ASSERT_TRUE(offender.Connect(socketPath()));
        offender.Hello();
        // A valid frame follows the bad one in the same write, and the channel must discard it
        // together with the connection.
        offender.Send(c.bytes + EncodeCopyData(3, tDataKind::Text, "CONNECT"));
        ASSERT_TRUE(offender.WaitClosed());
        EXPECT_TRUE(offender.texts.empty()) << "nothing after the bad frame is taken";
        EXPECT_EQ(LoggedWith(c.key), 1);

        // After each offender's connection closes, the bystander's connection must still get its
        // echo.
        bystander.SendLines({"STILL"});
        EXPECT_EQ(bystander.NextLines(), QStringList{"STILL"});
    }
    // Each offender had announced handle 3, so the close of each of the 4 connections reports one
    // client leaving.
    EXPECT_EQ(ChannelTransport::count('d'), 4) << "each offender's client left";
}

TEST_F(ChannelTransport, AClientThatNeverReadsIsDroppedWhileOthersGoOn)
{
    // This raw connection writes frames but never reads the echoes that pile up for it.
    RawClient slow(socketPath());
    ASSERT_TRUE(slow.Connected());
    ChannelClient other;
    ASSERT_TRUE(other.Connect(socketPath()));
    ASSERT_TRUE(other.WaitUntil([&] { return channel->ConnectionCount() == 2; }));

    // Half of kMaxFrameBytes per frame, echoed back whole, so each round queues about half the
    // largest frame toward a reader that takes nothing.
    const QByteArray half(kMaxFrameBytes / 2, 'x');
    int rounds = 0;
    // Every round asks for half a megabyte back; the slow client takes none.
    while (channel->ConnectionCount() == 2 && rounds < 64) {
        if (!slow.Write(EncodeCopyData(4, tDataKind::Text, half)))
            break;
        ++rounds;
        other.WaitUntil([&] { return count('r') == rounds || channel->ConnectionCount() < 2; });
    }
    ASSERT_TRUE(other.WaitUntil([&] { return channel->ConnectionCount() == 1; }));
    EXPECT_EQ(LoggedWith("ChSlowClient"), 1);
    // More than 4 rounds means the channel let at least 5 unread replies build up before it
    // dropped the connection.
    EXPECT_GT(rounds, 4) << "the limit is several replies, not one";

    // With echo off, the only thing the other client receives is the explicit "fine" below.
    echo = false;
    other.SendLines({"CONNECT"});
    ASSERT_TRUE(other.WaitUntil([&] { return other.answers == 1; }));
    channel->SendText(lastReceiver(), QStringLiteral("fine"));
    EXPECT_EQ(other.NextLines(), QStringList{"fine"});
}

TEST_F(ChannelTransport, AFrameLeftUnfinishedTooLongClosesItsConnection)
{
    echo = false;
    // A frozen clock moves only through Advance, so CheckTimeLimits sees exact elapsed times.
    platform::Clock::Freeze(platform::EncodeDate(2024, 5, 6));
    RawClient client(socketPath());
    ASSERT_TRUE(client.Connected());
    // Never connects; it only provides WaitUntil to pump events while the raw client waits.
    ChannelClient watcher;
    const QByteArray frame = EncodeCopyData(4, tDataKind::Text, "CONNECT");

    // One whole frame and the first 6 bytes of the next, which leaves a frame unfinished.
    ASSERT_TRUE(client.Write(frame + frame.left(6)));
    ASSERT_TRUE(watcher.WaitUntil([&] { return count('r') == 1; }));
    platform::Clock::Advance(TChannel::kFrameTimeLimitSeconds - 2);
    channel->CheckTimeLimits();
    // The frame ends and the next one begins: its time starts now.
    ASSERT_TRUE(client.Write(frame.mid(6) + frame.left(3)));
    ASSERT_TRUE(watcher.WaitUntil([&] { return count('r') == 2; }));
    // The total time since the first unfinished frame is now well past the limit, so the
    // connection staying open shows that the timer restarted.
    platform::Clock::Advance(TChannel::kFrameTimeLimitSeconds - 2);
    channel->CheckTimeLimits();
    EXPECT_EQ(channel->ConnectionCount(), 1);

    // This puts the current unfinished frame 1 second past the limit: (limit − 2) + 3.
    platform::Clock::Advance(3);
    channel->CheckTimeLimits();
    ASSERT_TRUE(watcher.WaitUntil([&] { return channel->ConnectionCount() == 0; }));
    EXPECT_EQ(LoggedWith("ChFrameTimeout"), 1);
}

TEST_F(ChannelTransport, ConnectionsBeyondTheLimitAreRefused)
{
    std::vector<std::unique_ptr<ChannelClient>> clients;
    // Waits after each connect, so the count reaches the limit one accepted connection at a time.
    for (int i = 1; i <= TChannel::kMaxConnections; ++i) {
        clients.push_back(std::make_unique<ChannelClient>());
        ASSERT_TRUE(clients.back()->Connect(socketPath()));
        ASSERT_TRUE(clients.back()->WaitUntil([&] { return channel->ConnectionCount() == i; }));
    }
    ChannelClient extra;
    // The socket-level connect may succeed, but the channel closes the connection at once.
    extra.Connect(socketPath());
    EXPECT_TRUE(extra.WaitClosed());
    EXPECT_EQ(LoggedWith("ChTooManyConnections"), 1);

    // Dropping one connection frees a slot, and a new client must then be served normally.
    clients.front()->Socket().abort();
    ASSERT_TRUE(extra.WaitUntil([&] { return channel->ConnectionCount() == TChannel::kMaxConnections - 1; }));
    ChannelClient next;
    ASSERT_TRUE(next.Connect(socketPath()));
    next.SendLines({"CONNECT"});
    EXPECT_EQ(next.NextLines(), QStringList{"CONNECT"});
}

TEST_F(ChannelTransport, AConnectionNamingTooManyHandlesIsClosed)
{
    ChannelClient client;
    ASSERT_TRUE(client.Connect(socketPath()));
    QByteArray hellos;
    // Announces handles 1 up to kMaxHandlesPerConnection + 1, one more than the limit, all on one
    // connection.
    for (uint32_t handle = 1; handle <= TChannel::kMaxHandlesPerConnection + 1; ++handle)
        hellos += EncodeControl(tControl::Connect, handle);
    client.Send(hellos);
    ASSERT_TRUE(client.WaitClosed());
    // Only the handles within the limit are reported as connected before the connection is closed.
    EXPECT_EQ(count('c'), TChannel::kMaxHandlesPerConnection);
    EXPECT_EQ(LoggedWith("ChTooManyHandles"), 1);
}
