/*
 * Tests XML terminal devices and their heads on the fixture plant of gate, hall and conv. It
 * covers display texts, the load-time model check, terminal list lines, lookups by name and
 * address, head creation, the start of status checks, the root's web server switch and enabling.
 * The fixture's fields are built in declaration order, all before SetUp runs InitModelLists.
 * Messages shown to the operator are collected by op, and one test counts them.
 */
#include "config/options.h"
#include "platform/web_accepting.h"
#include "xml_fixture.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

namespace {

class XmlTermTest : public ::testing::Test {
protected:
    void SetUp() override { InitModelLists(); }
    TempProgramFolder folder;
    ScopedScriptedOperator op;
    XmlInstallation plant;
};

TEST_F(XmlTermTest, DisplayTextsNameKindModelAndAddress)
{
    // A known model shows its name in the display text; model 40 shows as its number between
    // asterisks, and conv with no model leaves the column empty.
    plant.gate->fXmlModel = 1;
    EXPECT_EQ(plant.gate->GetDisplayText(), "10 HTTP-SINGLE GATE 127.0.0.10 RP7200 Device 10");
    plant.hall->fXmlModel = 40;
    EXPECT_EQ(plant.hall->GetDisplayText(), "20 HTTP-MULTI HALL 127.0.0.20 *** 40 *** Device 20");
    EXPECT_EQ(plant.conv->GetDisplayText(), "30 HTTP-CONV CONV 127.0.0.30  Device 30");
    auto* head = static_cast<tXTerm*>(plant.hall->FindTerminal(1));
    head->fModel = 2;
    EXPECT_EQ(head->GetDisplayText(), " 22 SORVIK 1 Child 22");
    // A head of an unknown model shows asterisks without a number.
    head->fModel = 5;
    EXPECT_EQ(head->GetDisplayText(), " 22  ******  1 Child 22");
}

TEST_F(XmlTermTest, AfterLoadPointsOutHeadsOfUnknownModelsOncePerDevice)
{
    // Every head of the hall gets model 4, yet AfterLoad raises only one message for the whole
    // device.
    for (tElement* head : plant.hall->fChildren)
        static_cast<tXTerm*>(head)->fModel = 4;
    plant.hall->AfterLoad();
    EXPECT_EQ(op->messages.size(), 1);
}

TEST_F(XmlTermTest, TerminalListLineAndLookups)
{
    plant.gate->fCfgType = QStringLiteral("std");
    plant.gate->fInError = true;
    QStringList list;
    plant.gate->ListTerminals(list);
    // The whole line for a single device, fields joined by "|"; "std" is the config type set just
    // above.
    EXPECT_EQ(list, QStringList{"10|XMLTERM|Device 10|0|0|1|0|0|0|std|1|"});
    list.clear();
    plant.hall->ListTerminals(list);
    // The hall lists itself first and then its two heads.
    ASSERT_EQ(list.size(), 3) << "the heads follow";
    EXPECT_EQ(list[0], "20|XMLTERM|Device 20|0|0|0|0|0|0||0|");

    EXPECT_EQ(NetRoot()->FindByName("HALL"), plant.hall);
    EXPECT_EQ(NetRoot()->FindByName("hall"), nullptr) << "names compare with case";
    EXPECT_EQ(NetRoot()->FindByName("HAL"), nullptr);
    // FindByName searches only the root's direct elements, so a head's name is not found.
    EXPECT_EQ(NetRoot()->FindByName("Child 21"), nullptr) << "children are not searched";
    EXPECT_EQ(plant.hall->FindTerminal(1)->fId, 22);
    // The hall's heads have addresses 0 and 1, so its highest address is 1; the gate has no heads
    // and answers -1.
    EXPECT_EQ(plant.hall->GetMaxAddress(), 1);
    EXPECT_EQ(plant.gate->GetMaxAddress(), -1);
    EXPECT_EQ(plant.hall->FindTerminal(0)->GetIpAddress(), "127.0.0.20") << "a head answers with its device's";
}

TEST_F(XmlTermTest, NewMultiHeadDeviceGetsItsHeadsNumberedPastTheNumbersInUse)
{
    tXmlTerm device(nullptr, 5, QStringLiteral("New"), QStringLiteral("XMLTERM"));
    device.SetXmlKind(xml_kind::kMulti);
    device.fXmlModel = 1;
    // CreateHeads is handed the root so that it can skip numbers already taken. Past id 5 it gives
    // 6, skips 7, gives 8 and 9, skips 10, and so on until it has eight heads.
    device.CreateHeads(*NetRoot());
    ASSERT_EQ(device.fChildren.Count(), 8);
    const QList<int32_t> expected{6, 8, 9, 11, 12, 13, 14, 15};
    for (int i = 0; i < 8; ++i) {
        const auto* head = static_cast<const tXTerm*>(device.fChildren.At(i));
        EXPECT_EQ(head->fId, expected[i]) << "7 and 10 are in use";
        EXPECT_EQ(head->fAddress, i);
        EXPECT_EQ(head->fModel, 1);
        EXPECT_EQ(head->fType, 1);
        EXPECT_FALSE(head->fProgrammable);
        EXPECT_EQ(head->fKind, "XTERM");
    }
    // Model 1 gave eight heads above; models 0, 2 and 3 give 4, 2 and 0.
    for (int model : {0, 2, 3})
        EXPECT_EQ(tXmlTerm::HeadsOfModel(model), model == 0 ? 4 : model == 2 ? 2 : 0);
}

TEST_F(XmlTermTest, StatusCheckRequestStartsTheTurnsWithTheFirstChild)
{
    // Setting every last-check time to 99 first makes any reset to 0 visible after the request.
    for (tXmlTerm* device : {plant.gate, plant.hall, plant.conv})
        device->fLastCheck = 99;
    for (tElement* child : plant.conv->fChildren)
        child->fLastCheck = 99;
    NetRoot()->RequestStatusCheck();
    // The gate has no heads and gets turn -1; the hall's turn is set to 1.
    EXPECT_EQ(plant.gate->fTurn, -1);
    EXPECT_EQ(plant.hall->fTurn, 1);
    EXPECT_TRUE(plant.gate->fStatusCheck);
    EXPECT_EQ(plant.gate->fLastCheck, 99) << "the periodic time of a single device stays";
    for (tElement* head : plant.hall->fChildren)
        EXPECT_FALSE(head->fStatusCheck) << "heads are checked with their device";
    EXPECT_EQ(plant.conv->fLastCheck, 0);
    for (tElement* child : plant.conv->fChildren) {
        EXPECT_TRUE(child->fStatusCheck);
        EXPECT_EQ(child->fLastCheck, 0);
    }
}

TEST_F(XmlTermTest, RootOpensTheWebServerToClockingsWhileAcquiring)
{
    int stopped = 0;
    // The handler counts how often the root reports that acquisition has stopped.
    NetRoot()->SetAcquisitionStoppedHandler([&] { ++stopped; });
    NetRoot()->Start();
    EXPECT_TRUE(WebAccepting());
    NetRoot()->Stop();
    EXPECT_FALSE(WebAccepting());
    // With no device holding a line, Stop reports the stop at once and exactly once.
    EXPECT_EQ(stopped, 1) << "no device has a line to wait for";
}

TEST_F(XmlTermTest, TerminalsSwitchWithTheirDevice)
{
    // Disabling a device disables each of its heads too; enabling turns them back on.
    plant.hall->DisableTerminals();
    EXPECT_FALSE(plant.hall->Enabled());
    for (tElement* head : plant.hall->fChildren)
        EXPECT_FALSE(head->Enabled());
    plant.hall->EnableTerminals();
    EXPECT_TRUE(plant.hall->Enabled());
    EXPECT_TRUE(plant.hall->FindTerminal(0)->Enabled());
}

} // namespace
