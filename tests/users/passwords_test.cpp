/*
 * Checks how the password section of the options file is scrambled, checksummed, compared, loaded
 * and written. The pure functions are tested alone. The fixture tests load sections into the
 * record in force, with scripted windows standing in for the reset window and a scripted operator
 * collecting messages. A section that fails its checks opens the reset window, and only the reset
 * code empties it. Without the reset code, headless, or with MasterCodes=0, start-up ends and the
 * file stays as it was.
 */
#include "password_fixture.h"

#include <QDir>

namespace {

// The permutation of the codes 65 to 122 ("A" to "z") and its inverse, worked
// out apart from the program with the generator and the hundred exchanges.
const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz");
const QString kScrambled = QStringLiteral("k^CqjsGHaeDlMNzhfrgEUvWXVZ[QA]_LYbnKFxPIScd\\puotiBOymRw`JT");
const QString kUnscrambled = QStringLiteral("]rCKTeGHhyd`MNsg\\vizUYWXaZ[l^B_xIbjkJQSPqEALucomDRFpnVwftO");

// Scrambling and unscrambling are inverse: unscrambling the scrambled alphabet gives the alphabet
// back.
TEST(Scrambling, FollowsTheTableEveryInstallationUsesBothWays)
{
    EXPECT_EQ(Scramble(kAlphabet), kScrambled);
    EXPECT_EQ(Unscramble(kAlphabet), kUnscrambled);
    EXPECT_EQ(Unscramble(kScrambled), kAlphabet);
    EXPECT_EQ(Scramble(QStringLiteral("Rossi")), QStringLiteral("roOOS"));
    // A hand-edited value may hold anything: what the table does not cover stays.
    const QString outside = QStringLiteral("09 @{é");
    EXPECT_EQ(Scramble(outside), outside);
    EXPECT_EQ(Unscramble(outside), outside);
}

TEST(Scrambling, ChecksumWeighsEachStoredCharacterByItsPosition)
{
    // The empty record sums the single character "0" of Abilitations.
    EXPECT_EQ(Checksum(tPasswordRecord{}), QStringLiteral("48"));
    EXPECT_EQ(Checksum(QStringLiteral("roOOS"), QStringLiteral("^SYunIS"), QStringLiteral("RFBKS"), 288),
              QStringLiteral("15844"));
    // "A" at position 1, then "65535" at positions 2 to 6.
    EXPECT_EQ(Checksum(QStringLiteral("A"), {}, {}, 65535), QString::number(65 + 54 * 2 + 53 * 3 + 53 * 4 + 51 * 5 + 53 * 6));
}

TEST(Scrambling, SecretsCompareExactly)
{
    // A change of case, a shorter or a longer text, empty against one character, and a change in
    // the last character all count as different, and each pair is checked in both orders.
    const std::pair<const char*, const char*> different[] = {
        {"Rossi", "rossi"}, {"Rossi", "Ross"}, {"Rossi", "Rossix"}, {"", "a"}, {"abc", "abd"}};
    for (const auto& [a, b] : different) {
        EXPECT_FALSE(SameSecret(QString::fromLatin1(a), QString::fromLatin1(b))) << a << " " << b;
        EXPECT_FALSE(SameSecret(QString::fromLatin1(b), QString::fromLatin1(a))) << b << " " << a;
    }
    EXPECT_TRUE(SameSecret(QStringLiteral("Rossi"), QStringLiteral("Rossi")));
    // Two empty texts are the same secret.
    EXPECT_TRUE(SameSecret(QString(), QString()));
}

TEST_F(PasswordTest, SectionsAnInstallationStoredLoadUnchanged)
{
    struct Row {
        QByteArray section;
        const char* supervisor;
    };
    const Row rows[] = {
        {kStoredSection, "roOOS"},
        // Only eight characters of each text count, in the checksum too.
        {"[Password]\r\nSupervisor=roOOSxyzQQ\r\nManager=^SYunIS\r\nOperator=RFBKS\r\n"
         "Abilitations=288\r\nCheckSum=21948\r\n",
         "roOOSxyz"},
    };
    // Each section sits between two other sections. After loading, the file must still read byte
    // for byte as written: a sound section is never rewritten, and the reset window stays shut.
    for (const Row& row : rows) {
        const QByteArray content = "[Generals]\r\nAutoStart=0\r\n" + row.section + "[Other]\r\nKey=1\r\n";
        writeOptions(content);
        ASSERT_TRUE(LoadPasswords(optionsFile())) << row.section.toStdString();
        EXPECT_EQ(Passwords().Supervisor, QString::fromLatin1(row.supervisor));
        EXPECT_EQ(Passwords().Manager, QStringLiteral("^SYunIS"));
        EXPECT_EQ(Passwords().Operator, QStringLiteral("RFBKS"));
        EXPECT_EQ(Passwords().Abilitations, 288);
        EXPECT_EQ(windows->resets, 0);
        EXPECT_EQ(folder.read(QStringLiteral("Quorvin.Ini")), content);
    }
    EXPECT_TRUE(op->messages.isEmpty());
}

TEST_F(PasswordTest, OurWriterStoresWhatAnInstallationStored)
{
    // Storing into an empty options file writes exactly the section an installation stored, keys
    // in that order with CRLF line ends, and reloading gives the same record as the one in force.
    ASSERT_TRUE(StorePasswords(optionsFile(), QStringLiteral("Rossi"), QStringLiteral("Bianchi"),
                               QStringLiteral("verdi"), 288));
    EXPECT_EQ(folder.read(QStringLiteral("Quorvin.Ini")), kStoredSection);
    const tPasswordRecord written = Passwords();
    ASSERT_TRUE(LoadPasswords(optionsFile()));
    EXPECT_EQ(Passwords(), written);
}

TEST_F(PasswordTest, AnInstallationThatNeverSetPasswordsStartsWithout)
{
    // An empty file, a file without the section, an empty section and a section with only
    // MasterCodes all mean that no passwords were ever set, not that the section is damaged.
    const QByteArray fresh[] = {
        "",
        "[Generals]\r\nAutoStart=1\r\n",
        "[Password]\r\n",
        "[Password]\r\nMasterCodes=0\r\n",
    };
    for (const QByteArray& content : fresh) {
        writeOptions(content);
        ASSERT_TRUE(LoadPasswords(optionsFile())) << content.toStdString();
        EXPECT_TRUE(Passwords().NoPasswords());
        EXPECT_EQ(folder.read(QStringLiteral("Quorvin.Ini")), content);
    }
    EXPECT_EQ(windows->resets, 0);
    EXPECT_TRUE(op->messages.isEmpty());
}

// Sections a person has edited: each opens the reset window.
const QByteArray kDamagedSections[] = {
    QByteArray(kStoredSection).replace("CheckSum=15844", "CheckSum=15845"),
    QByteArray(kStoredSection).replace("CheckSum=15844\r\n", ""),
    QByteArray(kStoredSection).replace("Abilitations=288", "Abilitations=65535"),
    "[Password]\r\nSupervisor=abc\r\n",
    "[Password]\r\nCheckSum=\r\n",
};

TEST_F(PasswordTest, TheResetCodeEmptiesADamagedSection)
{
    // Each damaged section follows another section that must survive the reset. One reset code is
    // queued and the count cleared on each pass, so each pass must open exactly one window.
    for (const QByteArray& damaged : kDamagedSections) {
        writeOptions("[Generals]\r\nAutoStart=1\r\n" + damaged);
        windows->typed = {QStringLiteral("LuceRamo")};
        windows->resets = 0;
        ASSERT_TRUE(LoadPasswords(optionsFile())) << damaged.toStdString();
        EXPECT_EQ(windows->resets, 1);
        EXPECT_TRUE(Passwords().NoPasswords());
        EXPECT_EQ(Passwords().Abilitations, 0);
        for (const char* key : {"Supervisor", "Manager", "Operator"})
            EXPECT_EQ(stored(key), QString()) << key;
        EXPECT_EQ(stored("Abilitations"), QStringLiteral("0"));
        EXPECT_EQ(stored("CheckSum"), QStringLiteral("48"));
        EXPECT_EQ(ProfileFile(optionsFile()).ReadString(QStringLiteral("Generals"), QStringLiteral("AutoStart")),
                  QStringLiteral("1"));
        // Written back sound: the next start opens no window.
        ASSERT_TRUE(LoadPasswords(optionsFile()));
        EXPECT_EQ(windows->resets, 1);
    }
    EXPECT_TRUE(op->messages.isEmpty());
}

TEST_F(PasswordTest, WithoutTheResetCodeStartUpEnds)
{
    // Cancel, an empty answer, the code in the wrong case, the code with one character more, and
    // the universal password: none of these is the reset code.
    const std::optional<QString> answers[] = {std::nullopt, QString(), QStringLiteral("luceramo"),
                                              QStringLiteral("LuceRamoX"), QStringLiteral("vendimor")};
    const QByteArray damaged = kDamagedSections[0];
    for (const std::optional<QString>& answer : answers) {
        writeOptions(damaged);
        windows->typed = {answer};
        EXPECT_FALSE(LoadPasswords(optionsFile())) << answer.value_or(QStringLiteral("(cancel)")).toStdString();
        EXPECT_EQ(folder.read(QStringLiteral("Quorvin.Ini")), damaged);
    }
    // Each answer opened one reset window, and none of them changed the file.
    EXPECT_EQ(windows->resets, static_cast<int>(std::size(answers)));
    EXPECT_TRUE(op->messages.isEmpty());
}

TEST_F(PasswordTest, HeadlessADamagedSectionEndsStartUpWithItsReason)
{
    // With nobody to answer, no reset window opens, and the message gives the options file as the
    // reason.
    UnattendedOperator& unattended = runUnattended();
    writeOptions(kDamagedSections[0]);
    EXPECT_FALSE(LoadPasswords(optionsFile()));
    EXPECT_EQ(windows->resets, 0);
    EXPECT_EQ(unattended.messages, QStringList{MsgFormat("PassDamaged", {optionsFile()})});
    EXPECT_EQ(folder.read(QStringLiteral("Quorvin.Ini")), kDamagedSections[0]);
}

TEST_F(PasswordTest, MasterCodesOffLeaveNoWayToResetButTheFile)
{
    // With MasterCodes=0 the queued reset code is never asked for, and the message says that only
    // the file itself can be reset.
    writeOptions(kDamagedSections[0] + "MasterCodes=0\r\n");
    windows->typed = {QStringLiteral("LuceRamo")};
    EXPECT_FALSE(LoadPasswords(optionsFile()));
    EXPECT_EQ(windows->resets, 0);
    EXPECT_EQ(op->messages, QStringList{MsgFormat("PassNoReset", {optionsFile()})});
}

TEST_F(PasswordTest, AFileThatCannotBeWrittenKeepsTheRecordInForce)
{
    ASSERT_TRUE(LoadPasswords(optionsFile()));
    // A folder where the options file should be: nothing can replace it.
    const QString blocked = folder.file(QStringLiteral("Blocked.Ini"));
    // A folder at that path leaves StorePasswords nothing it can replace, so it fails, and the
    // empty record loaded above stays in force.
    ASSERT_TRUE(QDir().mkpath(blocked));
    EXPECT_FALSE(StorePasswords(blocked, QStringLiteral("Rossi"), {}, {}, 0));
    EXPECT_TRUE(Passwords().NoPasswords());
}

} // namespace
