/*
 * Checks who may run a protected command. IsGranted decides from a record, a right and the typed
 * text. RequireRight asks through the password windows the fixture installs and tells a wrong
 * password; headless, it refuses and logs. Abilitations keeps the manager's rights in its high
 * byte and the operator's in its low byte. The supervisor password and the universal password,
 * while MasterCodes allows it, pass each right tried here.
 */
#include "password_fixture.h"

#include "log/event_log.h"
#include "users/rights.h"

namespace {

// The installation of kStoredSection: supervisor "Rossi", manager "Bianchi"
// with structure editing, operator "verdi" with time setting.
tPasswordRecord StoredRecord()
{
    // The texts are stored scrambled; 288 puts 1 in the manager's byte and 32 in the operator's.
    return {QStringLiteral("roOOS"), QStringLiteral("^SYunIS"), QStringLiteral("RFBKS"), 288, QStringLiteral("15844")};
}

TEST(Rights, EachLevelOpensWhatItWasGranted)
{
    const tPasswordRecord record = StoredRecord();
    struct Row {
        const char* typed;
        int right;
        bool granted;
    };
    // The manager and the operator get only what their own byte grants, and neither gets the
    // supervisor-only right.
    const Row rows[] = {
        {"Rossi", kRightSupervisorOnly, true},
        {"Rossi", kRightRadioClock, true},
        {"vendimor", kRightSupervisorOnly, true},
        {"vendimor", kRightRecovery, true},
        {"Bianchi", kRightStructureEditing, true},
        {"Bianchi", kRightTimeSetting, false},
        {"Bianchi", kRightSupervisorOnly, false},
        {"verdi", kRightTimeSetting, true},
        {"verdi", kRightStructureEditing, false},
        {"verdi", kRightSupervisorOnly, false},
        // Letter case counts; the stored text itself is no password; nothing typed opens nothing.
        {"rossi", kRightStructureEditing, false},
        {"VERDI", kRightTimeSetting, false},
        {"Vendimor", kRightSupervisorOnly, false},
        {"roOOS", kRightStructureEditing, false},
        {"Ross", kRightStructureEditing, false},
        {"", kRightTimeSetting, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsGranted(record, row.right, QString::fromLatin1(row.typed)), row.granted)
            << row.typed << " " << row.right;
}

TEST(Rights, EveryRightGoesToTheLevelItWasGivenAndNoOther)
{
    tPasswordRecord record = StoredRecord();
    const QString manager = QStringLiteral("Bianchi");
    const QString operatorPassword = QStringLiteral("verdi");
    for (int right : kGrantableRights) {
        // Shifted into the high byte, the right goes to the manager alone; in the low byte it goes
        // to the operator alone.
        record.Abilitations = static_cast<uint16_t>(right << 8);
        EXPECT_TRUE(IsGranted(record, right, manager)) << right;
        EXPECT_FALSE(IsGranted(record, right, operatorPassword)) << right;
        record.Abilitations = static_cast<uint16_t>(right);
        EXPECT_TRUE(IsGranted(record, right, operatorPassword)) << right;
        EXPECT_FALSE(IsGranted(record, right, manager)) << right;
        // Every other right stays refused to both.
        record.Abilitations = static_cast<uint16_t>((0xff ^ right) << 8 | (0xff ^ right));
        EXPECT_FALSE(IsGranted(record, right, manager)) << right;
        EXPECT_FALSE(IsGranted(record, right, operatorPassword)) << right;
    }
}

class RequireRightTest : public PasswordTest {
protected:
    void load(const QByteArray& content)
    {
        writeOptions(content);
        ASSERT_TRUE(LoadPasswords(optionsFile()));
    }
};

TEST_F(RequireRightTest, WithoutPasswordsEveryCommandRunsUnasked)
{
    // Without passwords every command passes, headless too, and no prompt opens.
    load({});
    for (int right : {kRightStructureEditing, kRightRadioClock, kRightSupervisorOnly})
        EXPECT_TRUE(RequireRight(right)) << right;
    runUnattended();
    EXPECT_TRUE(RequireRight(kRightTimeSetting));
    EXPECT_EQ(windows->prompts, 0);
}

TEST_F(RequireRightTest, EveryCommandAsksAgainAndTellsAWrongPassword)
{
    load(kStoredSection);
    // Four answers, one for each RequireRight below: each command asks again, so prompts ends at
    // four.
    windows->typed = {QStringLiteral("verdi"), QStringLiteral("verdi"), std::nullopt, QStringLiteral("Rossi")};
    EXPECT_TRUE(RequireRight(kRightTimeSetting));
    EXPECT_FALSE(RequireRight(kRightStructureEditing));
    EXPECT_EQ(op->messages, QStringList{Msg("InvPass")});
    // Cancel ends the command without a word.
    EXPECT_FALSE(RequireRight(kRightStructureEditing));
    EXPECT_EQ(op->messages.size(), 1);
    EXPECT_TRUE(RequireRight(kRightSupervisorOnly));
    EXPECT_EQ(windows->prompts, 4);
}

TEST_F(RequireRightTest, HeadlessAProtectedCommandIsRefusedAndLogged)
{
    load(kStoredSection);
    UnattendedOperator& unattended = runUnattended();
    EXPECT_FALSE(RequireRight(kRightDaylightSaving));
    EXPECT_EQ(windows->prompts, 0);
    // Log lines are buffered, and draining moves them into the operator's log lines before they
    // are read.
    DrainLogBuffer();
    ASSERT_EQ(unattended.logLines.size(), 1);
    EXPECT_TRUE(unattended.logLines[0].contains(MsgFormat("PassNoOperator", {kRightDaylightSaving})))
        << unattended.logLines[0].toStdString();
}

TEST_F(RequireRightTest, TheMasterCodesCanBeTurnedOff)
{
    // MasterCodes absent or 1 leaves the universal password on and 0 turns it off; the supervisor
    // passes either way.
    for (const char* master : {"", "MasterCodes=1\r\n", "MasterCodes=0\r\n"}) {
        load(kStoredSection + master);
        const bool on = qstrcmp(master, "MasterCodes=0\r\n") != 0;
        EXPECT_EQ(IsGranted(Passwords(), kRightSupervisorOnly, QStringLiteral("vendimor")), on) << master;
        EXPECT_EQ(IsUniversalPassword(QStringLiteral("vendimor")), on) << master;
        EXPECT_TRUE(IsGranted(Passwords(), kRightSupervisorOnly, QStringLiteral("Rossi"))) << master;
    }
}

} // namespace
