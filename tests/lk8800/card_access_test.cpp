/*
 * Opens the LK8800 card the way the configuration file names it rather than through the fixture's
 * simulated-card factory. A simulator library is installed, and its setup is read from a file.
 * Parameterized cases show that each refusal carries the catalogue's open-error text and the
 * particular cause. A last test expects the real card to be refused when the port device cannot be
 * opened.
 */
#include "lk8800/card_fixture.h"

#include "config/files.h"
#include "engine/card_frames.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;

namespace {

// The card as the options name it, without the tests' own factory.
class CardAccess : public CardTest {
protected:
    // The inherited factory is set aside for the test's lifetime and put back by the destructor,
    // so OpenCardAccess falls back on the options file.
    CardAccess() { fTestCards = SetCardAccessFactory({}); }
    ~CardAccess() override { SetCardAccessFactory(std::move(fTestCards)); }

    // Replaces the whole options file with a single [Lk8800] section, using CRLF line endings.
    void Options(const QByteArray& section) { folder.write(QStringLiteral("Quorvin.Ini"), "[Lk8800]\r\n" + section); }

    // The card's answer to an identification request, on real time.
    static QByteArray Identify(tCardAccess& access, int cardNo)
    {
        // Uses the access's own port and clock, so the reply wait runs in real time, up to 1000
        // ms.
        tCardExchange exchange(*access.port, cardNo, *access.clock);
        tCardJob job;
        job.bytes = card_frames::Identify();
        job.replyMs = 1000;
        return exchange.Run(job).reply;
    }

private:
    tCardAccessFactory fTestCards;
};

TEST_F(CardAccess, TheSimulatedCardSitsOnTheNetworksPortsWithItsSetupFromAFile)
{
    folder.installDelivered(QStringLiteral("Lk8800Sim.so"));
    folder.write(QStringLiteral("card.txt"), "card=0 terminal=0/1:2\n");
    // The @ prefix makes the setup come from the named file instead of the option text.
    Options("Port=simulated\r\nSetup=@card.txt\r\n");
    tCardAccess access = OpenCardAccess(2);
    ASSERT_TRUE(access.port) << access.refusal.toStdString();
    // Two clockings of its terminal are waiting in the copy buffer.
    EXPECT_EQ(Identify(access, 2), QByteArray::fromHex("040100060f0002"));
}

// One refusal scenario: the options to write, whether the simulator library is present, and a
// substring expected in the refusal text.
struct RefusalCase {
    const char* name;
    QByteArray options;
    bool installLibrary;
    const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class CardRefused : public CardAccess, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CardRefused, SaysWhyInTheCatalogueText)
{
    const RefusalCase& c = GetParam();
    if (c.installLibrary)
        folder.installDelivered(QStringLiteral("Lk8800Sim.so"));
    Options(c.options);
    const tCardAccess access = OpenCardAccess(1);
    EXPECT_FALSE(access.port);
    // Every refusal contains the LkOpenErr message formatted for card 1.
    EXPECT_THAT(access.refusal.toStdString(), HasSubstr(MsgFormat("LkOpenErr", {1, QString()}).toStdString()));
    EXPECT_THAT(access.refusal.toStdString(), HasSubstr(c.reason));
}

INSTANTIATE_TEST_SUITE_P(
    Options, CardRefused,
    ::testing::Values(RefusalCase{"NoPortDevice", "Port=/nonexistent/port\r\n", false, "/nonexistent/port: "},
                      RefusalCase{"NoSimulatorLibrary", "Port=simulated\r\n", false, "Lk8800Sim.so: "},
                      RefusalCase{"BadSetup", "Port=simulated\r\nSetup=terminal=9/1\r\n", true, "terminal=9/1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardAccess, TheRealCardNeedsThePrivilegeToOpenThePortDevice)
{
    Options("");
    const tCardAccess access = OpenCardAccess(0);
    // Opening can succeed when the test runs with enough privilege, and then there is no refusal
    // to check.
    if (access.port)
        GTEST_SKIP() << "this machine lets the test open /dev/port";
    EXPECT_THAT(access.refusal.toStdString(), HasSubstr("/dev/port: "));
}

} // namespace
