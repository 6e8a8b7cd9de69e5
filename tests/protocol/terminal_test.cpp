#include "protocol_fixture.h"

#include <QTextStream>

namespace {

class Terminals : public ProtocolTest {
protected:
    // The second number given to addTerminal is the address shown in list and display text; the
    // first is the terminal number, as the T7 name and leading 7| show.
    Terminals()
    {
        line->lineNo = 1;
        plain = addTerminal(line, 7, 2);
        head = addTerminal<tTalon>(line, 20, 3);
        sub = addTerminal(head, 21, 2);
    }
    tTerminal* plain = nullptr;
    tTalon* head = nullptr;
    tTerminal* sub = nullptr;
};

} // namespace

TEST_F(Terminals, FullAddressCountsTheLineOnlyDirectlyOnALine)
{
    EXPECT_EQ(plain->GetFullAddress(), 18);
    EXPECT_EQ(sub->GetFullAddress(), 2);
    EXPECT_TRUE(sub->IsConcentrated());
    EXPECT_FALSE(plain->IsConcentrated());
}

TEST_F(Terminals, ConcentratorsFindThemselvesAndTheirSubTerminals)
{
    // A concentrator answers its own address 3 with itself and a sub-terminal's address with that
    // sub-terminal.
    EXPECT_EQ(head->FindTerminal(3), head);
    EXPECT_EQ(head->FindTerminal(2), sub);
    EXPECT_EQ(head->FindTerminal(9), nullptr);
    EXPECT_EQ(head->GetMaxAddress(), 2);
    // A tTalon built straight on the line with no sub-terminals has a maximum address of 0 and is
    // not a concentrator.
    auto empty = std::make_unique<tTalon>(line, 30, QStringLiteral("E"), QStringLiteral("TALON"));
    EXPECT_EQ(empty->GetMaxAddress(), 0);
    EXPECT_FALSE(empty->IsConcentrator());
}

TEST_F(Terminals, TimeFollowsTheEnabledSwitchButDaylightSavingIsAlwaysRecorded)
{
    plain->Disable();
    NetRoot()->RequestSendTime();
    NetRoot()->RequestSendLegal();
    EXPECT_FALSE(plain->fSendTime);
    EXPECT_TRUE(plain->fSendLegal);
    EXPECT_TRUE(head->fSendTime);
    EXPECT_FALSE(sub->fSendTime) << "sub-terminals are reached through their concentrator";
}

TEST_F(Terminals, StatusRequestsFollowTheIntervalFromTheFirstTick)
{
    // With an interval of 60, the first tick sets the flag, the next 60 leave it clear and the
    // 61st sets it again; an interval of 0 sets it on none of 200 ticks.
    Options().StatusInterval = 60;
    auto lone = std::make_unique<tTalon>(line, 30, QStringLiteral("E"), QStringLiteral("TALON"));
    lone->SecondTick();
    EXPECT_FALSE(lone->fSendInfo) << "a concentrator model without sub-terminals gets no status requests";

    NetRoot()->SecondTick();
    EXPECT_TRUE(head->fSendInfo);
    EXPECT_FALSE(plain->fSendInfo);
    head->fSendInfo = false;
    for (int tick = 0; tick < 60; ++tick)
        NetRoot()->SecondTick();
    EXPECT_FALSE(head->fSendInfo);
    NetRoot()->SecondTick();
    EXPECT_TRUE(head->fSendInfo);

    Options().StatusInterval = 0;
    head->fSendInfo = false;
    for (int tick = 0; tick < 200; ++tick)
        NetRoot()->SecondTick();
    EXPECT_FALSE(head->fSendInfo);
}

TEST_F(Terminals, TerminalListLinesCarryEveryKey)
{
    // The expected fields are number, model, name, address, type, programmable, compressed, id
    // mode, id length, id value and in error, then an empty field. The %1 in the id value must
    // appear unchanged.
    plain->fType = 4;
    plain->fProgrammable = true;
    plain->fIdMode = 22;
    plain->fIdLength = 32;
    plain->fIdValue = QStringLiteral("%1 id");
    head->fCompressed = true;
    sub->fInError = true;
    QStringList list{QStringLiteral("TERMLIST")};
    NetRoot()->ListTerminals(list);
    EXPECT_EQ(list, (QStringList{QStringLiteral("TERMLIST"), QStringLiteral("7|GENERIC|T7|2|4|1|0|22|32|%1 id|0|"),
                                 QStringLiteral("20|GENERIC|T20|3|0|0|1|0|0||0|"),
                                 QStringLiteral("21|GENERIC|T21|2|0|0|0|0|0||1|")}));
}

TEST_F(Terminals, SummaryLinesCutTheirTextsToTwentyAndIncludeSubTerminals)
{
    plain->fReceived = 12;
    plain->fSaved = 11;
    sub->fInError = true;
    QString text;
    QTextStream out(&text);
    plain->WriteSummary(out);
    head->WriteSummary(out);
    out.flush();
    // Rows end with CRLF, so three rows leave an empty fourth piece; lines[2] is the sub-terminal
    // row written by head.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("7         Enabled and working  Working          12           11"));
    EXPECT_EQ(lines[2], QStringLiteral("21        Enabled and working  ** InError **           0            0"));
}

TEST_F(Terminals, DisplayTextShowsTheAddress)
{
    EXPECT_EQ(plain->GetDisplayText(), QStringLiteral(" 7 GENERIC 2 T7"));
}

TEST_F(Terminals, EnablingTerminalsReachesSubTerminals)
{
    head->DisableTerminals();
    EXPECT_FALSE(head->Enabled());
    EXPECT_FALSE(sub->Enabled());
    head->EnableTerminals();
    EXPECT_TRUE(sub->Enabled());
}
