/*
 * Checks the kind table that maps keywords to element classes: each row's keyword, lookup index,
 * created type, picture and identity flags, the exact-case keyword match, the replacement of the
 * model rows by configured names, and the rules for which kinds may be children of which.
 * CreateElementOfKind creates by keyword and FindKindRow finds the row. SetModelKeywords changes
 * the names of the model rows, which changes what both of them accept and what AllowedChildKinds
 * returns for parents taking models. The fixture resets the names after each test.
 */
#include "kinds/kind_table.h"

#include "drivers/rv_remote.h"
#include "drivers/vanta_master.h"
#include "drivers/vanta_slave.h"
#include "engine/generic_terminal.h"
#include "engine/line.h"
#include "engine/lk8800.h"
#include "engine/miral.h"
#include "engine/rm5100.h"
#include "engine/rp7200.h"
#include "model/net.h"
#include "remote/modem.h"
#include "remote/telephon.h"
#include "remote/tserver.h"
#include "xml/xml_term.h"
#include "xml/xterm.h"

#include <gmock/gmock.h>

#include <functional>
#include <typeinfo>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Every test leaves the table with its default model names.
class KindTableTest : public ::testing::Test {
protected:
    // An empty list restores the default names.
    void TearDown() override { SetModelKeywords({}); }
};

std::unique_ptr<tElement> Make(const QString& keyword, tElement* parent = nullptr)
{
    // Id 5 and description "d" are fixed so every created element can be checked for them.
    return CreateElementOfKind(keyword, parent, 5, QStringLiteral("d"));
}

struct RowCase {
    const char* keyword;
    const std::type_info& type;
    int picture;
    bool line;
    bool terminal;
    bool tcpIp;
    bool telephone;
    bool lk8800;
};

// Must follow the table's row order exactly, since the test indexes both by the same row number.
const RowCase kRows[] = {
    {"PC", typeid(tNet), picture::kNet, false, false, false, false, false},
    {"LINE", typeid(tLine), picture::kLine, true, false, false, false, false},
    {"COM", typeid(tSerialLine), picture::kLine, true, false, false, false, false},
    {"MODEM", typeid(tModem), picture::kModem, true, false, false, false, false},
    {"TELEPHON", typeid(tTelephon), picture::kTelephone, false, false, false, true, false},
    {"LK8800", typeid(tLk8800), picture::kLk8800, false, false, false, false, true},
    {"TSERVER", typeid(tTServer), picture::kTerminalServer, false, false, true, false, false},
    {"XMLTERM", typeid(tXmlTerm), picture::kXmlTerm, false, false, false, false, false},
    {"XTERM", typeid(tXTerm), picture::kTerminal, false, true, false, false, false},
    {"MIRAL", typeid(tMiral), picture::kTerminal, false, true, false, false, false},
    {"RP7200", typeid(tRp7200), picture::kTerminal, false, true, false, false, false},
    {"DORIX", typeid(tGeneric), picture::kTerminal, false, true, false, false, false},
    {"TALON", typeid(tTalon), picture::kTerminal, false, true, false, false, false},
    {"PALVO", typeid(tGeneric), picture::kTerminal, false, true, false, false, false},
    {"TERNAX", typeid(tGeneric), picture::kTerminal, false, true, false, false, false},
    {"RM5100", typeid(tRm5100), picture::kTerminal, false, true, false, false, false},
    {"GENERIC", typeid(tGeneric), picture::kTerminal, false, true, false, false, false},
    {"VANTAREMOTE", typeid(tRvRemote), picture::kTerminal, false, true, false, false, false},
    {"VANTAMASTER", typeid(tVantaMaster), picture::kVanta, false, false, false, false, false},
    {"VANTASLAVE", typeid(tVantaSlave), picture::kVanta, false, false, false, false, false},
};

} // namespace

TEST_F(KindTableTest, EveryRowCreatesItsClassWithItsIdentity)
{
    // A row added to the table without a case here fails this check.
    ASSERT_EQ(std::size(kRows), size_t(kind_table::kRowCount));
    for (int row = 0; row < kind_table::kRowCount; ++row) {
        const RowCase& c = kRows[row];
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(KindTable()[row].keyword, QLatin1String(c.keyword));
        EXPECT_EQ(FindKindRow(QLatin1String(c.keyword)), row);
        const std::unique_ptr<tElement> e = Make(QLatin1String(c.keyword));
        ASSERT_NE(e, nullptr);
        const tElement& element = *e;
        // Binding to a reference makes typeid report the dynamic class, not tElement.
        EXPECT_EQ(typeid(element), c.type);
        EXPECT_EQ(e->fKind, QLatin1String(c.keyword));
        EXPECT_EQ(e->fId, 5);
        EXPECT_EQ(e->fDescr, QStringLiteral("d"));
        EXPECT_EQ(e->fPicture, c.picture);
        EXPECT_EQ(e->IsLine(), c.line);
        EXPECT_EQ(e->IsTerminal(), c.terminal);
        EXPECT_EQ(e->IsTcpIp(), c.tcpIp);
        EXPECT_EQ(e->IsTelephone(), c.telephone);
        EXPECT_EQ(e->IsLk8800(), c.lk8800);
    }
}

TEST_F(KindTableTest, UnknownOrWronglyCasedKeywordCreatesNothing)
{
    EXPECT_EQ(Make(QStringLiteral("FOO")), nullptr);
    // Matching is case-sensitive: "com" does not find COM.
    EXPECT_EQ(Make(QStringLiteral("com")), nullptr);
    EXPECT_EQ(FindKindRow(QStringLiteral("FOO")), -1);
}

TEST_F(KindTableTest, ModelNamesReplaceTheModelRows)
{
    // The eight names replace model rows 9 to 16 in order; the ninth is dropped. TALON2 lands on
    // row 12, the TALON row, so it creates a tTalon.
    SetModelKeywords({QStringLiteral("M0"), QStringLiteral("M1"), QStringLiteral("M2"), QStringLiteral("TALON2"),
                      QStringLiteral("M4"), QStringLiteral("M5"), QStringLiteral("M6"), QStringLiteral("M7"),
                      QStringLiteral("IGNORED")});
    const std::unique_ptr<tElement> talon = Make(QStringLiteral("TALON2"));
    ASSERT_NE(talon, nullptr);
    EXPECT_NE(dynamic_cast<tTalon*>(talon.get()), nullptr);
    EXPECT_EQ(talon->fKind, QStringLiteral("TALON2"));
    EXPECT_TRUE(talon->GetDisplayText().startsWith(QStringLiteral(" 5 TALON2 "))) << talon->GetDisplayText().toStdString();

    // The old name of a replaced row is gone: its terminals no longer load.
    EXPECT_EQ(Make(QStringLiteral("TALON")), nullptr);
    EXPECT_EQ(Make(QStringLiteral("IGNORED")), nullptr);
    // M7 takes the last model row, 16, the row GENERIC held before.
    EXPECT_EQ(FindKindRow(QStringLiteral("M7")), 16);
}

TEST_F(KindTableTest, FewerNamesKeepTheDefaultsOfTheMissingRows)
{
    SetModelKeywords({QStringLiteral("A"), QStringLiteral("B")});
    // Two names replace only the first two model rows, MIRAL and RP7200; the other six keep their
    // default names.
    EXPECT_THAT(ModelKeywords(), ElementsAre("A", "B", "DORIX", "TALON", "PALVO", "TERNAX", "RM5100", "GENERIC"));
    EXPECT_EQ(FindKindRow(QStringLiteral("MIRAL")), -1);
}

TEST_F(KindTableTest, NestingRules)
{
    const QStringList models = ModelKeywords();
    // Wraps AllowedChildKinds so most calls can leave driverManager false.
    const auto kinds = [](const tElement& e, bool driverManager = false) { return AllowedChildKinds(e, driverManager); };

    EXPECT_THAT(DeviceKinds(), ElementsAre("COM", "MODEM", "LK8800", "TSERVER", "XMLTERM", "VANTAMASTER"));
    EXPECT_EQ(kinds(*Make(QStringLiteral("PC"))), DeviceKinds());
    for (const char* lineKind : {"COM", "LINE", "TSERVER"})
        EXPECT_EQ(kinds(*Make(QLatin1String(lineKind))), models) << lineKind;
    EXPECT_THAT(kinds(*Make(QStringLiteral("MODEM"))), ElementsAre("TELEPHON"));
    EXPECT_EQ(kinds(*Make(QStringLiteral("TELEPHON"))), models);
    // In driver-manager mode a telephone line also accepts VANTAREMOTE, after the models.
    EXPECT_EQ(kinds(*Make(QStringLiteral("TELEPHON")), true), models + QStringList{QStringLiteral("VANTAREMOTE")});
    EXPECT_THAT(kinds(*Make(QStringLiteral("LK8800"))), ElementsAre("LINE"));
    EXPECT_THAT(kinds(*Make(QStringLiteral("VANTAMASTER"))), ElementsAre("VANTASLAVE"));
    EXPECT_THAT(kinds(*Make(QStringLiteral("VANTAREMOTE"))), ElementsAre("VANTASLAVE"));
    for (const char* leaf : {"RM5100", "XTERM", "VANTASLAVE"})
        EXPECT_THAT(kinds(*Make(QLatin1String(leaf))), IsEmpty()) << leaf;

    auto xml = Make(QStringLiteral("XMLTERM"));
    auto* xmlTerm = static_cast<tXmlTerm*>(xml.get());
    // Until SetXmlKind is called an XML terminal takes no children.
    EXPECT_THAT(kinds(*xml), IsEmpty());
    xmlTerm->SetXmlKind(1);
    EXPECT_THAT(kinds(*xml), ElementsAre("XTERM"));
    // Setting kind 1 also changes the picture.
    EXPECT_EQ(xml->fPicture, 11);
    xmlTerm->SetXmlKind(2);
    // Kind 2 takes model terminals, as a line does.
    EXPECT_EQ(kinds(*xml), models);
}

TEST_F(KindTableTest, ConcentratedTerminalsTakeNoSubTerminals)
{
    const QStringList models = ModelKeywords();
    std::unique_ptr<tElement> line = Make(QStringLiteral("COM"));
    // AddChild returns the new child's index, which fChildren.At turns back into the element.
    tElement* concentrator = line->fChildren.At(line->AddChild(Make(QStringLiteral("TALON"), line.get())));
    EXPECT_EQ(AllowedChildKinds(*concentrator, false), models);

    tElement* sub = concentrator->fChildren.At(concentrator->AddChild(Make(QStringLiteral("MIRAL"), concentrator)));
    // A terminal under a terminal gets no children of its own, so nesting stops at one level.
    EXPECT_THAT(AllowedChildKinds(*sub, false), IsEmpty());

    // On a terminal network card every terminal sits behind the card.
    std::unique_ptr<tElement> card = Make(QStringLiteral("LK8800"));
    tElement* cardLine = card->fChildren.At(card->AddChild(Make(QStringLiteral("LINE"), card.get())));
    // TALON placed on the card's line takes no children, although under COM it took models.
    tElement* onCard = cardLine->fChildren.At(cardLine->AddChild(Make(QStringLiteral("TALON"), cardLine)));
    EXPECT_THAT(AllowedChildKinds(*onCard, false), IsEmpty());
}
