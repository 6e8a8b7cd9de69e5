/*
 * Exercises ProfileFile, which reads and rewrites an INI file in the program folder, and the
 * ProfileDocument it hands to Update for batched edits. Each test writes raw bytes with setFile,
 * calls the file's read or write methods, and then compares either the values read or the exact
 * bytes left on disk. Writes must keep unrelated lines, the file's encoding and other writers'
 * changes. The fixture builds a fresh temporary folder for each test, so no state passes between
 * tests.
 */
#include "config/profile_file.h"

#include "support/temp_program_folder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

namespace {

class ProfileFileTest : public ::testing::Test {
protected:
    // Declared before ini so it already exists when ini's initializer asks it for the file path,
    // since members are built in declaration order.
    TempProgramFolder folder;
    ProfileFile ini{folder.file(QStringLiteral("Quorvin.Ini"))};

    void setFile(const QByteArray& content) { folder.write(QStringLiteral("Quorvin.Ini"), content); }
    QByteArray fileContent() const { return folder.read(QStringLiteral("Quorvin.Ini")); }
};

TEST_F(ProfileFileTest, ReadsWithWindowsRules)
{
    // Each line probes one reading rule. Spaces around section names, keys and values are dropped,
    // matching outer quotes of either kind are removed, and only lines with '=' are entries. The
    // last section uses lone CR line ends.
    setFile("; comment line\n"
            "  [ Generals ]  \r\n"
            "  AutoStart =  1  \r\n"
            "Quoted=\"  spaced text  \"\r\n"
            "Single='x'\r\n"
            "Unbalanced=\"abc\r\n"
            "Inner=a \"b\" c\r\n"
            "Empty=\r\n"
            "not an entry line\r\n"
            "Dup=first\r\n"
            "dup=second\r\n"
            "[generals]\r\n"
            "Late=ignored, only the first section of a name counts\r\n"
            "[Other]\rCr=old Mac line ends\r");

    // Lookups use names whose case differs from the file's, so each row also checks
    // case-insensitive matching.
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } const cases[] = {
        {"GENERALS", "autostart", "1"},
        {"Generals", "Quoted", "  spaced text  "},
        {"Generals", "Single", "x"},
        {"Generals", "Unbalanced", "\"abc"},
        {"Generals", "Inner", "a \"b\" c"},
        {"Generals", "Empty", ""},
        {"Generals", "DUP", "first"},
        {"Generals", "Late", "<default>"},
        {"Generals", "not an entry line", "<default>"},
        {"Other", "Cr", "old Mac line ends"},
        {"Missing", "AutoStart", "<default>"},
    };
    // A missing entry returns the "<default>" passed in, so an expected "<default>" marks a key
    // that must not be found. Late is one: it sits in a second [generals] section that reads
    // ignore.
    for (const Case& c : cases) {
        EXPECT_EQ(ini.ReadString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QStringLiteral("<default>")),
                  QString::fromLatin1(c.expected))
            << c.section << "/" << c.key;
    }
    // Lists every key line of the first section in file order. Both spellings of Dup are included,
    // although ReadString only finds the first, and the line without '=' is left out.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("generals")),
              QStringList({"AutoStart", "Quoted", "Single", "Unbalanced", "Inner", "Empty", "Dup", "dup"}));
    // Names come as first written, and the repeated [generals] is not listed again.
    EXPECT_EQ(ini.ReadSections(), QStringList({"Generals", "Other"}));
    // An entry with an empty value still exists, unlike an absent key.
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("generals"), QStringLiteral("empty")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("generals"), QStringLiteral("nothing")));
}

TEST_F(ProfileFileTest, MixedLineEnds)
{
    // Lone CR, CRLF and LF each end a line. The LF followed by CRLF after K3 makes an empty line,
    // and K4 is read though no line end follows it.
    setFile("[A]\rK1=1\rK2=2\r\n[B]\nK3=3\n\r\nK4=4");
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("K2")), QStringLiteral("2"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("K3")), QStringLiteral("3"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("K4")), QStringLiteral("4"));
    // [B] ends section A, so K3 and K4 stay out of its list.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("A")), QStringList({"K1", "K2"}));
}

TEST_F(ProfileFileTest, IntegersAndBooleans)
{
    setFile("[S]\r\nDec= -42 \r\nHex=$1F\r\nHex0x=0x10\r\nBad=12a\r\nTwo=2\r\nZero=0\r\nHuge=99999999999\r\n");
    // Spaces around the number are ignored, giving -42.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Dec"), 7), -42);
    // Both '$' and '0x' mark hexadecimal: $1F is 31 and 0x10 is 16.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Hex"), 7), 31);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Hex0x"), 7), 16);
    // Trailing characters make the whole value unreadable, so the default 7 comes back rather than
    // 12.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Bad"), 7), 7);
    // A number too large for the result also gives the default.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Huge"), 7), 7);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Missing"), 7), 7);
    // Any non-zero integer such as 2 reads as true and 0 as false. Unreadable text like 12a yields
    // the default passed in.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("Two"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("Zero"), true));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("Bad"), true));
}

TEST_F(ProfileFileTest, MissingFileReadsDefaultsAndFirstWriteCreatesIt)
{
    // With no file, reads return their defaults and there are no sections.
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    // Erasing a section that is not there succeeds without writing anything.
    EXPECT_TRUE(ini.EraseSection(QStringLiteral("Models")));
    EXPECT_FALSE(QFileInfo::exists(ini.Path())) << "a change that changes nothing must not create the file";

    ASSERT_TRUE(ini.WriteString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("v")));
    // The first write creates the file with the section and the entry, ending each line with CRLF.
    EXPECT_EQ(fileContent(), QByteArray("[A]\r\nB=v\r\n"));
}

TEST_F(ProfileFileTest, WriteKeepsEverythingItDoesNotChange)
{
    // The interface library keeps its own section here and writes it itself.
    setFile("# hand-written note\n"
            "[Quor000]\n"
            "BackupFile=C:\\backup.txt\n"
            "OwnKey = own value ; with trailing remark\n"
            "\n"
            "[Generals]\n"
            "autostart=0\n"
            "strange line without equals\n"
            "\n");
    // The existing autostart line is matched regardless of case and keeps its own spelling; only
    // the text after '=' changes.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("GENERALS"), QStringLiteral("AutoStart"), QStringLiteral("1")));
    // A new key goes right after the section's last entry, ahead of the line without '=' and the
    // blank line.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Generals"), QStringLiteral("LogWidth"), QStringLiteral("640")));
    // A section not yet in the file is appended at its end.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("New"), QStringLiteral("K"), QStringLiteral("V")));
    // Every untouched line comes back unchanged, the remark after the value included, except that
    // LF line ends become CRLF.
    EXPECT_EQ(fileContent(), QByteArray("# hand-written note\r\n"
                                        "[Quor000]\r\n"
                                        "BackupFile=C:\\backup.txt\r\n"
                                        "OwnKey = own value ; with trailing remark\r\n"
                                        "\r\n"
                                        "[Generals]\r\n"
                                        "autostart=1\r\n"
                                        "LogWidth=640\r\n"
                                        "strange line without equals\r\n"
                                        "\r\n"
                                        "[New]\r\n"
                                        "K=V\r\n"));
}

TEST_F(ProfileFileTest, LineBreaksInAWrittenValueCannotForgeEntries)
{
    // Every CR and LF in the value becomes a space, so the whole text stays on the Operator line:
    // CRLF gives two spaces and the lone LF gives one.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Password"), QStringLiteral("Operator"),
                                QStringLiteral("x\r\n[Password]\nSupervisor=owned")));
    // Only one key exists, so no [Password] line or Supervisor entry was created.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Password")), QStringList({"Operator"}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Password"), QStringLiteral("Operator")),
              QStringLiteral("x  [Password] Supervisor=owned"));
}

TEST_F(ProfileFileTest, EraseSectionAndDeleteKey)
{
    // Two sections differ only in case. Reads use the first, but erasing removes both along with
    // their entries.
    setFile("[Models]\r\n0=A\r\n[Keep]\r\nX=1\r\nY=2\r\n[models]\r\n1=B\r\n");
    ASSERT_TRUE(ini.EraseSection(QStringLiteral("MODELS")));
    // DeleteKey matches section and key regardless of case and removes only that line.
    ASSERT_TRUE(ini.DeleteKey(QStringLiteral("keep"), QStringLiteral("x")));
    EXPECT_EQ(fileContent(), QByteArray("[Keep]\r\nY=2\r\n"));
}

TEST_F(ProfileFileTest, BatchUpdateIsOneReplacementOverTheCurrentFile)
{
    setFile("[Lib]\r\nOwn=1\r\n");
    // Update runs the callback over the file as it is now and writes the result once, so the
    // library's own section stays ahead of the new one.
    ASSERT_TRUE(ini.Update([](ProfileDocument& doc) {
        doc.SetValue(QStringLiteral("A"), QStringLiteral("One"), QStringLiteral("1"));
        doc.SetValue(QStringLiteral("A"), QStringLiteral("Two"), QStringLiteral("2"));
    }));
    // A blank line goes before the appended section because this file did not end with one. The
    // file in WriteKeepsEverythingItDoesNotChange already did, so none was added there.
    EXPECT_EQ(fileContent(), QByteArray("[Lib]\r\nOwn=1\r\n\r\n[A]\r\nOne=1\r\nTwo=2\r\n"));
    // No temporary file is left beside the target.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"Quorvin.Ini"}));
}

TEST_F(ProfileFileTest, ConcurrentWritersOfDifferentKeysLoseNothing)
{
    // Four threads write 25 keys each into their own section through separate ProfileFile objects
    // on one path. Each write must read, change and replace the file with no other write in
    // between, or sections would come up short.
    constexpr int kThreads = 4;
    constexpr int kKeys = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            ProfileFile own(ini.Path());
            for (int k = 0; k < kKeys; ++k)
                own.WriteInteger(QStringLiteral("T%1").arg(t), QStringLiteral("K%1").arg(k), k);
        });
    }
    for (auto& th : threads)
        th.join();
    // Every section must hold all 25 keys.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(ini.ReadSection(QStringLiteral("T%1").arg(t)).size(), kKeys);
}

TEST_F(ProfileFileTest, OverlongLineIsCutNotFatal)
{
    // Far longer than kMaxValueLength, so reading must cut it.
    const QByteArray longValue(100000, 'x');
    setFile("[S]\r\nLong=" + longValue + "\r\nAfter=ok\r\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Long")).size(), ProfileDocument::kMaxValueLength);
    // The line after the long one is still found, so cutting drops only the excess of that one
    // value.
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("After")), QStringLiteral("ok"));
    // A rewrite does not shorten the line on disk: cutting is a reading rule.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("After"), QStringLiteral("changed")));
    EXPECT_TRUE(fileContent().contains("Long=" + longValue + "\r\n"));
}

TEST_F(ProfileFileTest, EncodingOfOldAndNewFilesIsKept)
{
    // The file starts with the UTF-8 byte order mark, so it is read as UTF-8, and the lookup is
    // still case-insensitive.
    setFile("\xEF\xBB\xBF[S]\r\nU=perch\xC3\xA9\r\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("s"), QStringLiteral("u")), QStringLiteral("perché"));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("V"), QStringLiteral("è")));
    // The mark is kept and the new value is written in UTF-8.
    EXPECT_EQ(fileContent(), QByteArray("\xEF\xBB\xBF[S]\r\nU=perch\xC3\xA9\r\nV=\xC3\xA8\r\n"));

    // This file has no mark and its é is a single byte. It still reads correctly, and the written
    // value also takes one byte.
    setFile("[S]\r\nL=perch\xE9\r\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("L")), QStringLiteral("perché"));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("V"), QStringLiteral("è")));
    EXPECT_EQ(fileContent(), QByteArray("[S]\r\nL=perch\xE9\r\nV=\xE8\r\n"));
}

// A file copied from Windows is in its code page as a whole: a line that
// happens to be valid UTF-8 is still read in that code page, and the bytes
// Latin-1 lacks (the euro, typographic quotes) read as Windows shows them.
TEST_F(ProfileFileTest, AWindowsFileIsReadAndWrittenInItsCodePage)
{
    const QByteArray windows = "[Reparti]\r\nA=Reparto \xE8 \x80 \x93x\x94\r\nB=\xC3\xA8\r\n";
    setFile(windows);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Reparti"), QStringLiteral("A")), QStringLiteral("Reparto è € “x”"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Reparti"), QStringLiteral("B")), QStringLiteral("Ã¨"));
    // Characters outside Latin-1 are written as the same code-page bytes that read as them.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Reparti"), QStringLiteral("C"), QStringLiteral("€ è ‘ ’")));
    // The earlier bytes stay exactly as they were, including line B, which reads differently than
    // a UTF-8 reader would show it.
    EXPECT_EQ(fileContent(), windows + "C=\x80 \xE8 \x91 \x92\r\n");
}

} // namespace
