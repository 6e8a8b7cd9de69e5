/*
 * Tests the message catalogue lookups, the printf-like text formatter and the operator-facing
 * message calls. The fixture starts the message system before each test and stops it after, and
 * each test writes its own catalogue into the temporary program folder afterwards. Because lookups
 * read the file again, a catalogue written after InitMessages still serves. ScopedScriptedOperator
 * records the messages and questions that would reach the operator and hands out scripted answers,
 * so dialog calls run without a screen.
 */
#include "config/labeler.h"
#include "config/messages.h"

#include "config/profile_file.h"
#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

class MessagesTest : public ::testing::Test {
protected:
    TempProgramFolder folder;

    void SetUp() override
    {
        // A folder in the name must not matter: the program folder's catalogue is read.
        ASSERT_TRUE(InitMessages(QStringLiteral("C:\\elsewhere\\Quorvin.Msg"), QStringLiteral("Messages")));
    }
    // Stopping the message system after every test keeps the global labeler of one test from
    // serving the next.
    void TearDown() override { DoneMessages(); }

    void catalogue(const QByteArray& content) const { folder.write(QStringLiteral("Quorvin.Msg"), content); }
};

TEST_F(MessagesTest, LookupRulesAndMissingEntries)
{
    // Section and key names match without case. Values are trimmed unless they are quoted, in
    // which case the quotes are dropped and their inner spaces kept. A missing key yields the key
    // between "** " and " **".
    catalogue("[MESSAGES]\r\n"
              "  transsaved =   Timbrature salvate  \r\n"
              "Quoted=\" con spazi \"\r\n"
              "[LogOptionForm]\r\n"
              "OKBtn=Conferma\r\n");
    EXPECT_EQ(Msg("TransSaved"), QStringLiteral("Timbrature salvate"));
    EXPECT_EQ(Msg("Quoted"), QStringLiteral(" con spazi "));
    EXPECT_EQ(Msg("Missing"), QStringLiteral("** Missing **"));
    EXPECT_EQ(Msg("OKBtn"), QStringLiteral("** OKBtn **")) << "only section Messages serves Msg";
    // LMsgS reads any section, unlike Msg; Lookup reports a missing key as no value instead of the
    // starred text.
    EXPECT_EQ(MessLabeler()->LMsgS(QStringLiteral("logoptionform"), QStringLiteral("okbtn")), QStringLiteral("Conferma"));
    EXPECT_FALSE(MessLabeler()->Lookup(QStringLiteral("LogOptionForm"), QStringLiteral("OKBtn.Hint")).has_value());

    // The catalogue is emptied and then removed, so the next lookup finds no file at all.
    folder.write(QStringLiteral("Quorvin.Msg"), QByteArray());
    QFile::remove(folder.file(QStringLiteral("Quorvin.Msg")));
    EXPECT_EQ(Msg("TransSaved"), QStringLiteral("** TransSaved **")) << "a missing catalogue is not an error";
}

TEST_F(MessagesTest, EditedCatalogueTakesEffectAtTheNextLookup)
{
    catalogue("[Messages]\r\nWarning=Attenzione\r\n");
    EXPECT_EQ(Msg("Warning"), QStringLiteral("Attenzione"));
    catalogue("[Messages]\r\nWarning=Avviso\r\n");
    EXPECT_EQ(Msg("Warning"), QStringLiteral("Avviso"));
}

// With the global labeler gone, Msg still reads the installed catalogue. InitMessages with a name
// that ends in a folder separator fails and reports to the operator instead of throwing.
TEST_F(MessagesTest, WithoutGlobalLabelerTheInstalledCatalogueStillServes)
{
    catalogue("[Messages]\r\nWarning=Attenzione\r\n");
    DoneMessages();
    EXPECT_EQ(MessLabeler(), nullptr);
    EXPECT_EQ(Msg("Warning"), QStringLiteral("Attenzione"));
    ScopedScriptedOperator op;
    EXPECT_FALSE(InitMessages(QStringLiteral("C:\\folder\\"), QStringLiteral("Messages")));
    EXPECT_EQ(op->messages, QStringList({"Error initializing message system"}));
}

// Numbers above 900 are looked up as the number minus 950: 951 gives key 1, 962 gives 12 and 901
// gives -49. Numbers up to 900 are looked up as themselves, and an absent one gives "** 7 **".
TEST_F(MessagesTest, MsgByNumberMapsOptionFileCheckNumbers)
{
    catalogue("[Messages]\r\n1=uno\r\n12=dodici\r\n900=novecento\r\n-49=meno\r\n");
    struct Case {
        int number;
        const char* expected;
    } const cases[] = {
        {951, "uno"}, {1, "uno"}, {962, "dodici"}, {12, "dodici"}, {900, "novecento"}, {901, "meno"}, {7, "** 7 **"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MsgByNumber(c.number), QString::fromUtf8(c.expected)) << c.number;
}

// A precision on an integer pads it with zeros ("%5.2d" of 7 gives "   07"). "%*d" takes its width
// from the arguments, and %c prints the first character of a text or the character of a code. A
// placeholder left without an argument stays as written, a mismatched argument is printed as text,
// and the l modifier is ignored.
TEST(FormatTextTest, PlaceholdersFilledInOrder)
{
    struct Case {
        const char* text;
        QVariantList args;
        const char* expected;
    } const cases[] = {
        {"Errore %d su %s", {5, QStringLiteral("COM1")}, "Errore 5 su COM1"},
        {"[%5.2d]", {7}, "[   07]"},
        {"[%-4d][%04d]", {7, 7}, "[7   ][0007]"},
        {"%x %X %o", {255, 255, 8}, "ff FF 10"},
        {"%2.2d%2.2d00", {3, 28}, "032800"},
        {"[%5s][%-5s][%.2s]", {QStringLiteral("ab"), QStringLiteral("ab"), QStringLiteral("abc")}, "[   ab][ab   ][ab]"},
        {"%*d|", {4, 1}, "   1|"},
        {"%c%c", {QStringLiteral("xyz"), 65}, "xA"},
        {"%.1f", {2.25}, "2.2"},
        {"100%% done", {}, "100% done"},
        {"no placeholders", {1, 2}, "no placeholders"},
        {"%d and %d", {1}, "1 and %d"},
        {"%s", {42}, "42"},
        {"%d", {QStringLiteral("abc")}, "abc"},
        {"50% off", {}, "50% off"},
        {"trailing %", {1}, "trailing %"},
        {"%ld/%lu", {-3, 4}, "-3/4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatText(QString::fromUtf8(c.text), c.args), QString::fromUtf8(c.expected)) << c.text;
}

// A missing key yields the starred key itself, with the arguments unused.
TEST_F(MessagesTest, MsgFormatOfMissingKeyIsTheDefaultText)
{
    catalogue("[Messages]\r\nOutOfLimits=Valore fuori dai limiti %d - %d\r\n");
    EXPECT_EQ(MsgFormat("OutOfLimits", {0, 59}), QStringLiteral("Valore fuori dai limiti 0 - 59"));
    EXPECT_EQ(MsgFormat("ErrQuorstat", {3}), QStringLiteral("** ErrQuorstat **"));
}

// The answers are used in call order: ConfirmMsg gets true and AskOkCancel gets false. Questions
// are shown as the Warning text, ": " and the question.
TEST_F(MessagesTest, OperatorFacingCalls)
{
    catalogue("[Messages]\r\nWarning=Attenzione\r\nConfSave=Salvare?\r\nInvData=Data non valida\r\n");
    ScopedScriptedOperator op;
    op->answers = {true, false};

    ShowMsg("Missing");
    EXPECT_TRUE(ConfirmMsg("ConfSave"));
    EXPECT_FALSE(AskOkCancel(QStringLiteral("testo")));
    EXPECT_EQ(op->messages, QStringList({"** Missing **"}));
    EXPECT_EQ(op->questions, QStringList({"Attenzione: Salvare?", "Attenzione: testo"}));

    // RaiseMsg must throw; its tMsgError gives the catalogue text both as Text() and as what().
    try {
        RaiseMsg("InvData");
        FAIL() << "RaiseMsg returned";
    } catch (const tMsgError& e) {
        EXPECT_EQ(e.Text(), QStringLiteral("Data non valida"));
        EXPECT_STREQ(e.what(), "Data non valida");
    }
}

// Unknown codes, negative ones included, give a fixed text ending in the code. No text for codes 0
// to 199 may exceed 300 characters.
TEST(SystemErrorTextTest, KnownAndUnknownCodes)
{
    const QString known = SystemErrorText(ENOENT);
    EXPECT_FALSE(known.isEmpty());
    EXPECT_FALSE(known.startsWith(QStringLiteral("ERRORE")));
    EXPECT_EQ(SystemErrorText(987654), QStringLiteral("ERRORE CON CODICE SCONOSCIUTO : 987654"));
    EXPECT_EQ(SystemErrorText(-1), QStringLiteral("ERRORE CON CODICE SCONOSCIUTO : -1"));
    for (int code = 0; code < 200; ++code)
        EXPECT_LE(SystemErrorText(code).size(), 300);
}

// Three readers, each using the global Msg and its own Tlabeler, look up one key while the main
// thread rewrites it 50 times. Every text read must be the old value or a complete new one, never
// a starred or partial text.
TEST_F(MessagesTest, ConcurrentLookupsWhileTheCatalogueIsReplaced)
{
    ProfileFile msg(folder.file(QStringLiteral("Quorvin.Msg")));
    ASSERT_TRUE(msg.WriteString(QStringLiteral("Messages"), QStringLiteral("Key"), QStringLiteral("old")));

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            Tlabeler own;
            own.SetFileName(QStringLiteral("Quorvin.Msg"));
            own.SetSection(QStringLiteral("Messages"));
            // Each reader makes at least 300 lookups and goes on until stop is set; the cap of
            // 100001 rounds keeps a stuck writer from hanging the test.
            for (int i = 0; i < 300 || !stop; ++i) {
                const QString a = Msg("Key");
                const QString b = own.LMsg(QStringLiteral("Key"));
                for (const QString& text : {a, b}) {
                    if (text != QStringLiteral("old") && !text.startsWith(QStringLiteral("new")))
                        ++wrong;
                }
                if (i > 100000)
                    break;
            }
        });
    }
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(msg.WriteString(QStringLiteral("Messages"), QStringLiteral("Key"), QStringLiteral("new %1").arg(i)));
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(MessagesTest, OverlongCatalogueLineIsCut)
{
    catalogue("[Messages]\r\nLong=" + QByteArray(5000, 'a') + "\r\nNext=ok\r\n");
    // A line longer than the limit is cut to 2047 characters, and the following line is still read
    // as its own entry.
    EXPECT_EQ(Msg("Long").size(), 2047);
    EXPECT_EQ(Msg("Next"), QStringLiteral("ok"));
}

} // namespace
