/*
 * Pins down the clocking form parser, the XML answer built from a library reply, and the small
 * HTML page, using table-driven cases whose expected values show each rule.
 */
#include "xml/clocking_post.h"

#include <gtest/gtest.h>

namespace {

// One form body and every field the parser should draw from it.
struct ParseCase {
    const char* body;
    const char* sys;
    const char* term;
    bool hasData;
    int code;
    const char* data;
    const char* head;
};

class ClockingPostParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ClockingPostParse, SplitsTheFormAtTheFirstOccurrenceOfEachName)
{
    const ParseCase& c = GetParam();
    const tClockingPost post = ParseClockingPost(c.body);
    EXPECT_EQ(post.sys, QByteArray(c.sys));
    EXPECT_EQ(post.term, QByteArray(c.term));
    EXPECT_EQ(post.hasData, c.hasData);
    EXPECT_EQ(post.code, c.code);
    EXPECT_EQ(post.data, QByteArray(c.data));
    EXPECT_EQ(post.head, QByteArray(c.head));
}

// Traced: "0203…" has code 2, so the head is the data's first two characters "03", which stay in
// the data. "05…" has code 5, so the head is 5−4, printed as "01". A non-numeric "xy" counts as
// code 0. "021" leaves one character, so the head is just "1". "99" gives head "95" with empty
// data. An empty dati= still sets hasData.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockingPostParse,
    ::testing::Values(
        // The code gives the head: below 4 the data's first two characters
        // (kept in the data), from 4 on the code less 4.
        ParseCase{"sys=S1&term=GATE&id=7&dati=0203000123240131080001", "S1", "GATE", true, 2,
                  "03000123240131080001", "03"},
        ParseCase{"sys=S1&term=GATE&id=7&dati=05000123240131080001", "S1", "GATE", true, 5, "000123240131080001",
                  "01"},
        ParseCase{"sys=S1&term=GATE&id=7", "S1", "GATE", false, 0, "", ""},
        ParseCase{"sys=S1&term=GATE&id=7&dati=", "S1", "GATE", true, 0, "", ""},
        ParseCase{"sys=S1&term=GATE&id=7&dati=xy12345", "S1", "GATE", true, 0, "12345", "12"},
        ParseCase{"sys=S1&term=GATE&id=7&dati=021", "S1", "GATE", true, 2, "1", "1"},
        ParseCase{"sys=S1&term=GATE&id=7&dati=99", "S1", "GATE", true, 99, "", "95"},
        // Without all three of sys, term and id both stay empty.
        ParseCase{"term=GATE&id=7&dati=0001", "", "", true, 0, "01", "01"},
        ParseCase{"sys=S1&term=GATE&dati=0001", "", "", true, 0, "01", "01"},
        // Names out of order give empty values, never the rest of the body.
        ParseCase{"&id=7&term=GATE&sys=S1", "", "", false, 0, "", ""},
        ParseCase{"sys=&term=&id=", "", "", false, 0, "", ""},
        ParseCase{"", "", "", false, 0, "", ""}));

struct AnswerCase {
    const char* reply;
    const char* answer;
};

class ClockingAnswerText : public ::testing::TestWithParam<AnswerCase> {};

// The reply is read by position. Under two characters gives the XML header alone. The second
// character is relay 1's state, up to two more are the message id, and the rest is the message
// text, escaped for XML.
TEST_P(ClockingAnswerText, CarriesTheRelayAndMessageTheReplyHolds)
{
    // The terminal passed in, "2", becomes the term attribute of the answer.
    EXPECT_EQ(ClockingAnswer("2", GetParam().reply), QByteArray(GetParam().answer));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ClockingAnswerText,
    ::testing::Values(
        AnswerCase{"", "<?xml version=\"1.0\"?>\r\n"}, AnswerCase{"1", "<?xml version=\"1.0\"?>\r\n"},
        AnswerCase{"11", "<?xml version=\"1.0\"?>\r\n<resp term=\"2\">\r\n<rele id=\"1\">1</rele>\r\n</resp>"},
        AnswerCase{"110", "<?xml version=\"1.0\"?>\r\n<resp term=\"2\">\r\n<rele id=\"1\">1</rele>\r\n"
                          "<mess>\r\n<id>0</id>\r\n<msg></msg>\r\n</mess>\r\n</resp>"},
        AnswerCase{"1107", "<?xml version=\"1.0\"?>\r\n<resp term=\"2\">\r\n<rele id=\"1\">1</rele>\r\n"
                           "<mess>\r\n<id>07</id>\r\n<msg></msg>\r\n</mess>\r\n</resp>"},
        AnswerCase{"1007Welcome", "<?xml version=\"1.0\"?>\r\n<resp term=\"2\">\r\n<rele id=\"1\">0</rele>\r\n"
                                  "<mess>\r\n<id>07</id>\r\n<msg>Welcome</msg>\r\n</mess>\r\n</resp>"},
        AnswerCase{"1107Tom & <Jerry>",
                   "<?xml version=\"1.0\"?>\r\n<resp term=\"2\">\r\n<rele id=\"1\">1</rele>\r\n"
                   "<mess>\r\n<id>07</id>\r\n<msg>Tom &amp; &lt;Jerry&gt;</msg>\r\n</mess>\r\n</resp>"}));

// The page text goes inside an h2, and the page ends with CRLF.
TEST(WebPageText, IsTheSmallPageWithItsLineEnd)
{
    EXPECT_EQ(WebPage("Undef Id"), "<html><body><h2>Undef Id</h2></body></html>\r\n");
}

} // namespace
