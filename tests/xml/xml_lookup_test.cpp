/*
 * Tests the XML lookup helpers. Paths are walked from the document root, with names compared
 * regardless of case. Conditions are built from attribute terms joined with And and Or. Text and
 * nodes are set, added and removed. Failures are raised as tMsgError carrying the catalogue's
 * text. The fixture parses one fixed document for each test and reads values through TryGetText,
 * so a miss and a found value can be compared the same way.
 */
#include "config/messages.h"
#include "xml/xml_lookup.h"

#include <gtest/gtest.h>

namespace {

// Two timeout elements differ only by id "01" against "1", which shows that values compare
// exactly. Two event elements share id 0 and differ by type, so only an And of both terms picks
// out the second.
const QByteArray kStatus = R"(<?xml version="1.0"?>
<config>
  <parms><ip>10.0.0.5</ip><timeout id="0">120</timeout><timeout id="01">7</timeout><timeout id="1">5</timeout></parms>
  <events><event id="0" type="0">10.0.0.1:80/timbra</event><event id="0" type="1">10.0.0.2:80/timbra</event></events>
  <resp><file rc="171"/></resp>
</config>
)";

class XmlLookup : public ::testing::Test {
protected:
    // gtest builds a new fixture for every test, so each test parses its own copy and the edits
    // made by SetText and RemoveNode do not carry over to the next test.
    QDomDocument document = ParseXml(kStatus);

    QString text(const QString& path, const tExpr* condition = nullptr)
    {
        QString value;
        return TryGetText(document, path, condition, value) ? value : QStringLiteral("<none>");
    }
};

TEST_F(XmlLookup, PathsStartAtTheRootAndCompareNamesWithoutCase)
{
    EXPECT_EQ(text("config/parms/ip"), "10.0.0.5");
    EXPECT_EQ(text("Config/Parms/IP"), "10.0.0.5");
    EXPECT_EQ(text("parms/ip"), "<none>") << "the first name must be the root's";
    EXPECT_EQ(text(""), "<none>");
    // A path that goes one level below a leaf finds nothing rather than the leaf.
    EXPECT_EQ(text("config/parms/ip/more"), "<none>");
}

TEST_F(XmlLookup, ConditionsCompareAttributeValuesExactlyAndTryEveryBranch)
{
    // The condition chooses among siblings of the same name; without it the lookup would have
    // three timeout elements to pick from.
    EXPECT_EQ(text("config/parms/timeout", MakeTerm("id", "1").get()), "5") << "\"01\" is not \"1\"";
    EXPECT_EQ(text("config/parms/timeout", MakeTerm("id", "01").get()), "7");
    EXPECT_EQ(text("config/parms/timeout", MakeTerm("missing", "0").get()), "<none>")
        << "an element without the attribute does not match";
    const auto second = MakeAnd(MakeTerm("id", "0"), MakeTerm("type", "1"));
    EXPECT_EQ(text("config/events/event", second.get()), "10.0.0.2:80/timbra");
    const auto accepted = MakeOr(MakeTerm("rc", "170"), MakeTerm("rc", "171"));
    EXPECT_FALSE(FindNode(document, "config/resp/file", accepted.get()).isNull());
    EXPECT_TRUE(FindNode(document, "config/resp/file", MakeTerm("rc", "1").get()).isNull());
}

TEST_F(XmlLookup, ANodeWithoutAttributesMatchesEveryTerm)
{
    // The first child of the ip element is its text node, which has no attributes at all.
    const QDomNode text = FindNode(document, "config/parms/ip").firstChild();
    ASSERT_TRUE(text.isText());
    EXPECT_TRUE(MakeTerm("id", "9")->Matches(text));
}

TEST_F(XmlLookup, SetTextReplacesTheTextOrMakesTheElementWithoutTheConditionsAttributes)
{
    const auto id7 = MakeTerm("id", "7");
    SetText(document, "config/parms/ip", nullptr, "10.0.0.9");
    EXPECT_EQ(text("config/parms/ip"), "10.0.0.9");
    // No timeout has id 7, so each call appends a new timeout without an id. The three originals
    // plus two made ones give the five counted below.
    SetText(document, "config/parms/timeout", id7.get(), "30");
    SetText(document, "config/parms/timeout", id7.get(), "31");
    EXPECT_EQ(text("config/parms/timeout", id7.get()), "<none>") << "the made elements have no id";
    EXPECT_EQ(document.elementsByTagName("timeout").count(), 5) << "the second call made another one";
    // When an element on the way to the last name is missing, nothing is made and the call raises.
    EXPECT_THROW(SetText(document, "config/nothing/here", nullptr, "x"), tMsgError);
}

TEST_F(XmlLookup, MissingPathsRaiseTheCataloguesTextAndRemoveIsQuietWithoutOne)
{
    try {
        GetText(document, "config/parms/gw");
        ADD_FAILURE() << "a missing path must raise";
    } catch (const tMsgError& error) {
        EXPECT_EQ(error.Text(), Msg("XmlKeyNotFound"));
    }
    // AddXmlChild raises on a missing parent, while RemoveNode on the missing gw just below
    // returns without a word.
    EXPECT_THROW(AddXmlChild(document, "config/nothing", "map", "k"), tMsgError);
    RemoveNode(document, "config/parms/gw");
    RemoveNode(document, "config/parms/ip");
    EXPECT_EQ(text("config/parms/ip"), "<none>");
    AddXmlChild(document, "config/parms", "map", "key");
    EXPECT_EQ(text("config/parms/map"), "key");
}

TEST(XmlText, ATextThatIsNoXmlRaisesWhereItBroke)
{
    // The parms element is never closed, so parsing fails.
    EXPECT_THROW(ParseXml("<config><parms></config>"), tMsgError);
    // An empty document cannot be turned into text either.
    EXPECT_THROW(XmlToText(QDomDocument()), tMsgError);
}

} // namespace
