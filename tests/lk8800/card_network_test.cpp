/*
 * Checks how an LK8800 network answers questions about its lines and cards, and how it behaves on
 * the simulated card. A message addressed to the network itself reaches every terminal of the card
 * and is reported under the network's number. While the network is disabled its queue is held, and
 * the queue goes out once the network is enabled.
 */
#include "lk8800/card_fixture.h"

#include <gmock/gmock.h>

namespace {

using CardNetwork = CardTest;

TEST_F(CardNetwork, AnswersForItsLines)
{
    network->fPortNo = 2;
    AddLine(30, 3);
    AddLine(10, 0);
    EXPECT_EQ(network->GetDisplayText(), QStringLiteral(" 1 LK8800 2 Card"));
    // Lines run from 0 to 5, so 5 is the highest line number allowed.
    EXPECT_EQ(network->GetLineLimit(), 5);
    EXPECT_EQ(network->GetMaxLineNumber(), 3);
    EXPECT_EQ(network->FindLine(0)->fId, 10);
    EXPECT_EQ(network->FindLine(1), nullptr);
    EXPECT_EQ(NetRoot()->GetMaxLk8800Port(), 2);
    EXPECT_EQ(NetRoot()->FindLk8800(2), network);
    network->fChildren.Clear();
    // With no lines left, the highest line number is -1.
    EXPECT_EQ(network->GetMaxLineNumber(), -1);
}

TEST_F(CardNetwork, AMessageForTheNetworkItselfGoesToEveryTerminalAndIsReportedUnderItsNumber)
{
    OpenCard("terminal=0/1 terminal=4/2");
    AddTerminal(AddLine(10, 0), 11, 1);
    std::vector<std::tuple<tClientHandle, int32_t, bool>> replies;
    SetMessageResultHandler([&](tClientHandle owner, int32_t id, bool ok) { replies.emplace_back(owner, id, ok); });
    // An address of -1 makes the message go to all terminals.
    network->fMsgAddress = -1;
    network->QueueMessage(5, QStringLiteral("All"));
    Start();
    ASSERT_TRUE(RunUntil([&] { return !replies.empty(); }));
    SetMessageResultHandler({});
    // The result goes to the requesting owner 5 under the network's number 1.
    EXPECT_EQ(replies.front(), std::make_tuple(tClientHandle(5), int32_t(1), true));
    EXPECT_EQ(CardTerminal(4, 2)["messages"].toArray(), QJsonArray{QStringLiteral("All")});
}

TEST_F(CardNetwork, DisablingTheNetworkHoldsItsQueueUntilItIsEnabledAgain)
{
    OpenCard("terminal=0/1");
    AddTerminal(AddLine(10, 0), 11, 1);
    network->fEnabled = false;
    Start();
    ASSERT_TRUE(RunUntil([this] { return Task().State() == tLkState::Resting; }));
    EXPECT_TRUE(Task().fQueue.empty()) << "a disabled network is not set up on the card";
    network->RequestSendTime();
    // Ten single steps leave the time request waiting in the queue, because the network is
    // disabled.
    for (int tick = 0; tick < 10; ++tick)
        RunUntil([] { return false; }, 1);
    EXPECT_EQ(Task().fQueue.size(), 1u);

    network->Enable();
    ASSERT_TRUE(RunUntil([this] { return Logged(NetworkEvent("AnsOk")); }));
    // The held request reached the card after enabling, so the card now reports a time.
    EXPECT_FALSE(Report()["time"].toString().isEmpty());
}

} // namespace
