/*
 * Tests the reading, checking and writing of the global option record in the options file of a
 * temporary program folder, plus the model lists, the serial device names and the program file
 * names. The fixture initializes the record before each test and frees it after. ReadOptions fills
 * the record from the file, WriteOptions stores the kept keys back, and ini reads the same file
 * directly to see what was written. OptionKeys gives each key's section, its name and whether it
 * is written back. Replacements made for values outside their limits are collected and later taken
 * with TakeOptionCorrections.
 */
#include "config/files.h"
#include "config/messages.h"
#include "config/options.h"
#include "config/profile_file.h"

#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

namespace {

using platform::EncodeDate;
using platform::EncodeTime;

class OptionsTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    // Members initialize in declaration order, so folder exists before OptionsFileName is asked
    // for, and ini opens the options file inside the temporary folder.
    ProfileFile ini{OptionsFileName()};

    void SetUp() override { InitOptions(); }
    void TearDown() override { FreeOptions(); }

    void setFile(const QByteArray& content) { folder.write(QStringLiteral("Quorvin.Ini"), content); }
};

TEST_F(OptionsTest, FreshInstallationReadsDefaultsAndWritesOnlyTheKeysItKeeps)
{
    // InitModelLists stores the model sections, which the section check after WriteOptions expects
    // to find.
    InitModelLists();
    ReadOptions();
    const tOptions& o = Options();
    EXPECT_EQ(o.DllName, QStringLiteral("Quor000.dll"));
    EXPECT_EQ(o.DiscardAction, QStringLiteral("Discard"));
    EXPECT_EQ(o.TimbLen, 20);
    EXPECT_EQ(o.CausPos, 19);
    EXPECT_EQ(o.TimeLimit, 60);
    EXPECT_TRUE(o.SendNow);
    EXPECT_FALSE(o.SendAtStart);
    EXPECT_EQ(o.LegalDay, 0);
    EXPECT_EQ(o.RecoverTime, EncodeTime(2, 0, 0));
    EXPECT_EQ(o.DiagPosition, 19);
    EXPECT_EQ(o.WindowWidth, 0);
    // With no file, LogWidth defaults to half the screen width instead of a fixed number.
    EXPECT_EQ(o.LogWidth, ScreenWidth() / 2);
    EXPECT_EQ(o.NumTimers, 300);
    EXPECT_EQ(o.Resolution, 200);
    EXPECT_EQ(o.TcpRetryTime, 32000);
    EXPECT_EQ(o.TestModemString, QStringLiteral("ATE0"));
    EXPECT_EQ(o.RvFileTimeout, 15);

    ASSERT_TRUE(WriteOptions());
    const QStringList sections = ini.ReadSections();
    for (const char* expected : {"LogOptions", "Interface", "Timbrature", "TimeSection", "Generals", "SingleModels",
                                 "Models6604", "MultiModels", "HeadModels", "RvModels", "RvTypes"})
        EXPECT_TRUE(sections.contains(QString::fromLatin1(expected))) << expected;
    EXPECT_FALSE(sections.contains(QStringLiteral("DefaultTimeouts")));
    // Exactly the keys marked back are written. NumTimers, Resolution, TestModemString and
    // RvFileTimeout are read but never written.
    for (const OptionKeyInfo& k : OptionKeys())
        EXPECT_EQ(ini.ValueExists(k.section, k.key), k.back) << k.key.toStdString();
    for (const char* never : {"NumTimers", "Resolution", "TestModemString", "RvFileTimeout"})
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("Generals"), QString::fromLatin1(never))) << never;
    // Times are written as hh:mm:ss, booleans as 1 or 0, and the date 0 as 30/12/1899.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Generals"), QStringLiteral("RecoverTime")), QStringLiteral("02:00:00"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("TimeSection"), QStringLiteral("SendNow")), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("TimeSection"), QStringLiteral("LegalDay")), QStringLiteral("30/12/1899"));
}

TEST_F(OptionsTest, EveryKeptValueSurvivesAWriteAndARead)
{
    tOptions& o = Options();
    ReadOptions();
    o.LogToFileLevel = 3;
    o.LogToCircularLevel = 2;
    o.DllName = QStringLiteral("Custom.dll");
    o.TimbLen = 24;
    o.CausPos = 21;
    o.Modality = 2;
    o.SendAtStart = true;
    o.SendNow = false;
    o.AutoStart = true;
    o.LegalDay = EncodeDate(2026, 3, 29);
    o.LegalTime = EncodeTime(2, 0, 0);
    o.LegalNewTime = EncodeTime(3, 0, 0);
    o.LegalOldDay = EncodeDate(2025, 10, 26);
    o.LegalOldTime = EncodeTime(3, 0, 17);
    o.LegalOldNewTime = EncodeTime(2, 0, 17);
    o.LegalChanged = true;
    o.WindowWidth = 900;
    o.LogWidth = 333;
    o.Rs485 = 50;
    o.Clock = true;
    o.UseDiagnostics = true;
    o.DiagPosition = 7;
    o.AutoRecover = true;
    o.RecoverTime = EncodeTime(23, 45, 0);
    o.RecoverDays = 3;
    o.EnableRecoverDays = true;
    // The record is copied before writing so the comparison does not depend on anything
    // WriteOptions changes.
    const tOptions written = o;
    ASSERT_TRUE(WriteOptions());

    // InitOptions resets the record first, so each compared value must come back from the file.
    InitOptions();
    ReadOptions();
    EXPECT_TRUE(Options() == written);
}

TEST_F(OptionsTest, UnreadableAndMissingValuesTakeTheirRules)
{
    // The unreadable TimbLen takes its default of 20, while " 30 " is read as 30. AutoStart=5
    // counts as true, Clock=x as false, and the unreadable RecoverTime falls back to 02:00:00. A
    // nonexistent date or time reads as 0.
    setFile("[Timbrature]\r\nTimbLen=abc\r\nCausPos= 30 \r\n"
            "[LogOptions]\r\nLogToFileLevel=2\r\nLogToScreenLevel=999\r\n"
            "[Generals]\r\nAutoStart=5\r\nClock=x\r\nRecoverTime=xx\r\n"
            "[TimeSection]\r\nSendNow=0\r\nLegalDay=29/03/2026\r\nLegalOldDay=31/02/2026\r\nLegalOldTime=25:00:00\r\n");
    Options().WindowWidth = 1234;
    ReadOptions();
    const tOptions& o = Options();
    EXPECT_EQ(o.TimbLen, 20);
    EXPECT_EQ(o.CausPos, 30);
    EXPECT_EQ(o.DiagPosition, 30) << "DiagPosition defaults to the CausPos just read";
    EXPECT_EQ(o.LogToFileLevel, 2);
    EXPECT_EQ(o.LogToScreenLevel, 0);
    EXPECT_TRUE(o.AutoStart);
    EXPECT_FALSE(o.Clock);
    EXPECT_FALSE(o.SendNow);
    EXPECT_EQ(o.RecoverTime, EncodeTime(2, 0, 0));
    EXPECT_EQ(o.LegalDay, EncodeDate(2026, 3, 29));
    // LegalTime is absent here, so it and LegalNewTime are derived from the date of the change.
    EXPECT_EQ(o.LegalTime, EncodeTime(2, 0, 0)) << "spring change";
    EXPECT_EQ(o.LegalNewTime, EncodeTime(3, 0, 0));
    EXPECT_EQ(o.LegalOldDay, 0);
    EXPECT_EQ(o.LegalOldTime, 0);
    EXPECT_EQ(o.WindowWidth, 1234) << "a missing WindowWidth keeps the value of the record";

    // A LegalTime that is present but unreadable gives 0 instead of the derived hour; LegalNewTime
    // is still derived for the autumn date.
    setFile("[TimeSection]\r\nLegalDay=25/10/2026\r\nLegalTime=bad\r\n");
    ReadOptions();
    EXPECT_EQ(Options().LegalTime, 0) << "present but unreadable";
    EXPECT_EQ(Options().LegalNewTime, EncodeTime(2, 0, 0)) << "autumn change";
}

// Values that would stop, hang or silently break the program take their
// default; each replacement is told once, however often the file is read.
TEST_F(OptionsTest, ValuesOutsideTheirLimitsTakeTheDefaultAndAreToldOnce)
{
    // The delivered English catalogue is installed under the name the message system reads, so the
    // correction texts come from real entries.
    folder.installDelivered(QStringLiteral("Quorvin.en.Msg"));
    QFile::rename(folder.file(QStringLiteral("Quorvin.en.Msg")), folder.file(QStringLiteral("Quorvin.Msg")));
    InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        // Pointer to the int member that this case's key fills, so one loop can check any field.
        int tOptions::*field;
        int expected;
    };
    // The last two cases sit exactly on a limit (NumTimers 16, TimbLen 0) and must be kept without
    // a correction.
    const Case cases[] = {
        {"Generals", "NumTimers", "2147483647", &tOptions::NumTimers, 300},
        {"Generals", "NumTimers", "1", &tOptions::NumTimers, 300},
        {"Generals", "Resolution", "0", &tOptions::Resolution, 200},
        {"Generals", "Rs485", "60000", &tOptions::Rs485, 0},
        {"Generals", "LocalPollNumber", "300", &tOptions::LocalPollNumber, 1},
        {"Timbrature", "TimbLen", "-1", &tOptions::TimbLen, 20},
        {"Timbrature", "TermLen", "12", &tOptions::TermLen, 2},
        {"Generals", "NumTimers", "16", &tOptions::NumTimers, 16},
        {"Timbrature", "TimbLen", "0", &tOptions::TimbLen, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // Drops any correction left by the previous case, so only this read is counted.
        TakeOptionCorrections();
        setFile(QByteArray("[") + c.section + "]\r\n" + c.key + "=" + c.value + "\r\n");
        ReadOptions();
        EXPECT_EQ(Options().*c.field, c.expected);
        const QStringList told = TakeOptionCorrections();
        // A correction is expected only when the value read differs from its text; for example
        // "16" read as 16 is no replacement.
        const bool replaced = QByteArray(c.value) != QByteArray::number(c.expected);
        ASSERT_EQ(told.size(), replaced ? 1 : 0);
        if (replaced) {
            EXPECT_TRUE(told[0].contains(QLatin1String(c.key)) && told[0].contains(QLatin1String(c.value)))
                << told[0].toStdString();
        }
        // Reading the same file again must not repeat a correction that was already taken.
        ReadOptions();
        EXPECT_TRUE(TakeOptionCorrections().isEmpty()) << "told once";
    }
    // Log levels are limited too: 7 is replaced by 0 and reported once.
    setFile("[LogOptions]\r\nLogToFileLevel=7\r\n");
    ReadOptions();
    EXPECT_EQ(Options().LogToFileLevel, 0);
    EXPECT_EQ(TakeOptionCorrections().size(), 1);
    // This test started the message system itself, so it stops it here.
    DoneMessages();
}

TEST_F(OptionsTest, DatesAndTimesOfTheFile)
{
    // Date 0 is stored as 30/12/1899 and read back as 0.
    ASSERT_TRUE(WriteIniDate(QStringLiteral("TimeSection"), QStringLiteral("LegalDay"), 0));
    EXPECT_EQ(ini.ReadString(QStringLiteral("TimeSection"), QStringLiteral("LegalDay")), QStringLiteral("30/12/1899"));
    EXPECT_EQ(ReadIniDate(QStringLiteral("TimeSection"), QStringLiteral("LegalDay")), 0);

    ASSERT_TRUE(WriteIniDate(QStringLiteral("S"), QStringLiteral("D"), EncodeDate(2024, 3, 5)));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("D")), QStringLiteral("05/03/2024"));
    EXPECT_EQ(ReadIniDate(QStringLiteral("S"), QStringLiteral("D")), EncodeDate(2024, 3, 5));

    ASSERT_TRUE(WriteIniTime(QStringLiteral("S"), QStringLiteral("T"), EncodeTime(7, 5, 9)));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("T")), QStringLiteral("07:05:09"));
    EXPECT_EQ(ReadIniTime(QStringLiteral("S"), QStringLiteral("T")), EncodeTime(7, 5, 9));

    // A month of 13, a key that is absent and a date text read as a time all give 0.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("Bad"), QStringLiteral("12/13/2024")));
    EXPECT_EQ(ReadIniDate(QStringLiteral("S"), QStringLiteral("Bad")), 0);
    EXPECT_EQ(ReadIniDate(QStringLiteral("S"), QStringLiteral("Missing")), 0);
    EXPECT_EQ(ReadIniTime(QStringLiteral("S"), QStringLiteral("Bad")), 0);
    EXPECT_EQ(ReadIniTime(QStringLiteral("S"), QStringLiteral("Missing")), 0);
}

// Comment lines, foreign sections and unknown keys survive WriteOptions, and the file still begins
// with its original lines in their original order.
TEST_F(OptionsTest, WritingTheRecordKeepsWhatOthersWrote)
{
    setFile("; installation notes\r\n"
            "[Quor000]\r\n"
            "BackupFile=backup.txt\r\n"
            "[Generals]\r\n"
            "AutoStart=1\r\n"
            "SomethingNew=kept\r\n"
            "[Password]\r\n"
            "Supervisor=xyz\r\n");
    ReadOptions();
    ASSERT_TRUE(WriteOptions());
    const QByteArray content = folder.read(QStringLiteral("Quorvin.Ini"));
    EXPECT_TRUE(content.startsWith("; installation notes\r\n[Quor000]\r\nBackupFile=backup.txt\r\n[Generals]\r\nAutoStart=1\r\n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Generals"), QStringLiteral("SomethingNew")), QStringLiteral("kept"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Password"), QStringLiteral("Supervisor")), QStringLiteral("xyz"));
}

TEST_F(OptionsTest, ModelListsAtStart)
{
    // The old Models section is removed. An existing SingleModels list is kept and read in key
    // order, so keys 0 and 5 become entries 0 and 1. Every other list is filled with its built-in
    // models.
    setFile("[Models]\r\n0=OLD\r\n[SingleModels]\r\n0=ALPHA\r\n5=BETA\r\n");
    InitModelLists();
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Models")));
    EXPECT_EQ(SingleModels(), QStringList({"ALPHA", "BETA"})) << "an existing list is not overwritten";
    EXPECT_EQ(SingleModelName(1), QStringLiteral("BETA"));
    // Any index outside the list gives the index between "*** " and " ***".
    EXPECT_EQ(SingleModelName(2), QStringLiteral("*** 2 ***"));
    EXPECT_EQ(SingleModelName(-1), QStringLiteral("*** -1 ***"));
    EXPECT_EQ(Models6604().size(), 8);
    EXPECT_EQ(Models6604().last(), QStringLiteral("GENERIC"));
    EXPECT_EQ(MultiModelName(2), QStringLiteral("BIRNEL/A"));
    EXPECT_EQ(HeadModels(), QStringList({"RM520X", "PUNTAR", "SORVIK"}));
    EXPECT_EQ(RvModels().first(), QStringLiteral("VANTA - 10"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("RvTypes"), QStringLiteral("1")), QStringLiteral("PRESENZE-ACCESSI"));

    // Without an options file, the built-in list of seven single models is used.
    QFile::remove(OptionsFileName());
    InitModelLists();
    EXPECT_EQ(SingleModels().size(), 7);
    EXPECT_EQ(SingleModelName(9), QStringLiteral("*** 9 ***"));
}

TEST_F(OptionsTest, SerialDevicesOfThePortsSection)
{
    // A Ports entry, matched without case, overrides the default device of that port. Otherwise
    // port n maps to /dev/ttyS(n-1), and port 0 has no device.
    setFile("[Ports]\r\ncom3=/dev/pts/7\r\n");
    EXPECT_EQ(SerialDeviceName(1), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(SerialDeviceName(3), QStringLiteral("/dev/pts/7"));
    EXPECT_EQ(SerialDeviceName(0), QString());
}

TEST_F(OptionsTest, FileNamesAreInTheProgramFolder)
{
    // Every program file name is built inside the program folder, here the temporary one.
    EXPECT_EQ(ProgramFolder(), folder.path());
    EXPECT_EQ(OptionsFileName(), folder.file(QStringLiteral("Quorvin.Ini")));
    EXPECT_EQ(MarloFileName(), folder.file(QStringLiteral("tserver/marlo.exe")));
    EXPECT_EQ(FilesFolder(), folder.file(QStringLiteral("FILES/")));
}

} // namespace
