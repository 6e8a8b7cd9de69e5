/*
 * Runs single card turns of tCardExchange directly against the simulated card or against hand-made
 * ports, timed by a StepClock. The parameterized cases vary the simulator setup and check what was
 * sent and answered, the reply bytes and how many card milliseconds elapsed. The other tests show
 * that unread bytes are dropped before a command, which port numbers card 2 uses, and that a port
 * error ends the turn at once.
 */
#include "lk8800/card_fixture.h"

#include "engine/card_frames.h"
#include "engine/card_worker.h"

#include <QSet>

namespace {

// The simulated card's reply to an identification request, seven bytes long.
const QByteArray kIdentity = QByteArray::fromHex("040100060f0000");

// The simulator setup, the reply time given to the job, and the expected outcome fields for one
// turn.
struct ExchangeCase {
    const char* name;
    QByteArray setup;
    int replyMs;
    bool sent;
    bool answered;
    int length;
    QByteArray reply;
    int64_t cardMs;  // card time the turn took
};

void PrintTo(const ExchangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class CardExchange : public ::testing::TestWithParam<ExchangeCase> {};

// The card's turn as the worker runs it, against the simulated card and on
// card time: an identification request, then its reply.
TEST_P(CardExchange, SendsEachByteWhenTheCardIsReadyAndReadsALengthPrefixedReply)
{
    const ExchangeCase& c = GetParam();
    char error[QUORVIN_CARD_ERROR_SIZE];
    // The deleter closes the simulated card when the test ends, even if an assertion fails.
    std::unique_ptr<QuorvinCardPort, CloseSimCard> card(QuorvinCardOpen(c.setup.constData(), error, sizeof error));
    ASSERT_TRUE(card) << error;
    SimCardPort port(card.get());
    // Each pause adds one millisecond, so the clock's final reading counts the pauses the turn
    // made.
    StepClock clock;
    tCardExchange exchange(port, 0, clock);

    tCardJob job;
    job.bytes = card_frames::Identify();
    job.replyMs = c.replyMs;
    const tCardOutcome outcome = exchange.Run(job);
    EXPECT_EQ(outcome.sent, c.sent);
    EXPECT_EQ(outcome.answered, c.answered);
    EXPECT_EQ(outcome.length, c.length);
    EXPECT_EQ(outcome.reply, c.reply);
    EXPECT_EQ(outcome.error, 0);
    // For example, SlowToTakeAndToAnswer takes 30 pauses to send and 40 to get the reply, for 70
    // in total.
    EXPECT_EQ(clock.NowMs(), c.cardMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, CardExchange,
    ::testing::Values(ExchangeCase{"Working", "", 1000, true, true, 7, kIdentity, 0},
                      ExchangeCase{"SlowToTakeAndToAnswer", "ready-after=30 reply-after=40", 1000, true, true, 7,
                                   kIdentity, 30 + 40},
                      // Sending gives up once more than 200 ms have passed; the reply is still waited for.
                      ExchangeCase{"NeverReady", "never-ready=1", 1000, false, false, 0, "", 201 + 1000},
                      ExchangeCase{"Absent", "absent=1", -1, false, false, 0, "", 201},
                      // A reply cut short is what came by the end of its time.
                      ExchangeCase{"CutShort", "cut=2", 1000, true, true, 7, kIdentity.left(5), 1000},
                      ExchangeCase{"LengthByteOnly", "cut=7", 300, true, true, 7, "", 300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CardExchangeTurn, BytesLeftFromAnEarlierTurnAreDroppedBeforeTheCommand)
{
    char error[QUORVIN_CARD_ERROR_SIZE];
    std::unique_ptr<QuorvinCardPort, CloseSimCard> card(QuorvinCardOpen("", error, sizeof error));
    SimCardPort port(card.get());
    StepClock clock;
    tCardExchange exchange(port, 0, clock);
    // This job leaves its reply unread on the card, which is why the next turn finds bytes
    // waiting.
    tCardJob unread;
    unread.bytes = card_frames::Identify();
    EXPECT_EQ(exchange.Run(unread).dropped, 0);

    tCardJob job;
    job.bytes = card_frames::Identify();
    job.waitMs = 100;
    job.replyMs = 1000;
    const tCardOutcome outcome = exchange.Run(job);
    // The earlier reply is dropped, its length byte and its seven bytes, before the new command is
    // sent.
    EXPECT_EQ(outcome.dropped, 1 + 7);
    EXPECT_EQ(outcome.reply, kIdentity);
    EXPECT_EQ(clock.NowMs(), 100) << "the wait after sending";
}

TEST(CardExchangeTurn, CardTwoIsReachedOnPorts0x334And0x335)
{
    // Records which ports are read and written; reading 0xFF means the card is never ready, so
    // nothing is written.
    struct Recording : platform::tCardPort {
        QSet<uint16_t> read, written;
        int32_t Read(uint16_t port) override
        {
            read << port;
            return 0xFF;
        }
        int32_t Write(uint16_t port, uint8_t) override
        {
            written << port;
            return 0;
        }
    } port;
    StepClock clock;
    tCardExchange exchange(port, 2, clock);
    tCardJob job;
    job.bytes = card_frames::Identify();
    job.replyMs = 10;
    exchange.Run(job);
    // Only the status port is read because the card never shows itself ready.
    EXPECT_EQ(port.read, (QSet<uint16_t>{0x335}));

    // A card that shows itself ready takes the bytes on its data port.
    struct Ready : Recording {
        int32_t Read(uint16_t port) override
        {
            read << port;
            // 0x30 on the status port counts as ready, as the writes that follow show.
            return 0x30;
        }
    } ready;
    tCardExchange readyExchange(ready, 2, clock);
    readyExchange.Run(job);
    EXPECT_EQ(ready.written, (QSet<uint16_t>{0x334}));
}

TEST(CardExchangeTurn, APortThatFailsEndsTheTurnWithItsError)
{
    struct Failing : platform::tCardPort {
        int32_t Read(uint16_t) override { return -EIO; }
        int32_t Write(uint16_t, uint8_t) override { return -EIO; }
    } port;
    StepClock clock;
    tCardExchange exchange(port, 2, clock);
    tCardJob job;
    // Even with a drain time set, the first failing port access ends the turn.
    job.drainMs = 200;
    job.bytes = card_frames::Identify();
    job.replyMs = 1000;
    const tCardOutcome outcome = exchange.Run(job);
    EXPECT_EQ(outcome.error, EIO);
    EXPECT_FALSE(outcome.answered);
    // No pause took place: the error stops the turn before any waiting.
    EXPECT_EQ(clock.NowMs(), 0);
}

} // namespace
