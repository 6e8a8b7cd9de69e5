#include "config/messages.h"
#include "config/options.h"
#include "config/profile_file.h"
#include "delivery/interface_library.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <sqlite3.h>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr int32_t kTerminal = 5;
const QByteArray kClocking = "01000123240131080012";

// An installation with the reference library, started as the monitor starts it.
class Quor000 : public ::testing::Test {
protected:
    Quor000()
    {
        QFile::copy(QStringLiteral(QUORVIN_PROGRAM_DIR "/Quor000.so"), folder.file(QStringLiteral("Quor000.so")));
        InitOptions();
    }
    ~Quor000() override { FreeInterfaceLibrary(); }

    void start(const QByteArray& ini = {})
    {
        if (!ini.isEmpty())
            folder.write("Quorvin.Ini", ini);
        ReadOptions();
        ASSERT_TRUE(LoadInterfaceLibrary()) << op->messages.join(u'|').toStdString();
    }

    int32_t save(const QByteArray& record, QByteArray* answerOut = nullptr)
    {
        int32_t id = kTerminal;
        QByteArray answer;
        const int32_t r = SaveClocking(id, record, answer);
        if (answerOut)
            *answerOut = answer;
        return r;
    }

    int32_t reload(const QByteArray& record)
    {
        int32_t id = kTerminal;
        QByteArray answer;
        return ReloadClocking(id, record, answer, 1);
    }

    // One SQL statement on the library's database; the first column of each row.
    QStringList query(const char* sql, const QString& database = QStringLiteral("Quor000.db")) const
    {
        sqlite3* db = nullptr;
        QStringList rows;
        if (sqlite3_open(QFile::encodeName(folder.file(database)).constData(), &db) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK) {
                while (sqlite3_step(s) == SQLITE_ROW)
                    rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            }
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return rows;
    }

    QStringList filed() const
    {
        return query("SELECT element || ',' || record FROM clockings ORDER BY filed, element, record");
    }

    QList<QByteArray> lines(const char* name) const
    {
        QList<QByteArray> result = folder.read(QString::fromLatin1(name)).split('\n');
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

    // Clocking lines only: the recovery skips the ";" comments.
    QList<QByteArray> clockingLines(const char* name) const
    {
        QList<QByteArray> result;
        for (const QByteArray& line : lines(name)) {
            if (!line.startsWith(';'))
                result << line;
        }
        return result;
    }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
};

} // namespace

TEST_F(Quor000, StartWritesMissingSettingsAndKeepsEveryOtherLine)
{
    start("; installation notes\r\n[Interface]\r\nDllName=Quor000.dll\r\n\r\n"
          "[quor000]\r\nvaliditydays = 7\r\n; kept\r\n\r\n[Other]\r\nX=\"1\"\r\n");
    const QByteArray ini = folder.read("Quorvin.Ini");
    EXPECT_TRUE(ini.startsWith("; installation notes\r\n[Interface]\r\nDllName=Quor000.dll\r\n\r\n[quor000]\r\n"
                               "validitydays = 7\r\nDatabase=Quor000.db\r\n"))
        << ini.toStdString();
    EXPECT_TRUE(ini.endsWith("\r\n; kept\r\n\r\n[Other]\r\nX=\"1\"\r\n")) << ini.toStdString();
    for (const char* key : {"BackupFile", "GarbageFile", "LogFile", "DeleteTime", "LastDelete"})
        EXPECT_TRUE(ini.contains(QByteArray(key) + '=')) << key;
    EXPECT_FALSE(ini.contains("ValidityDays=")) << "an existing key is not written twice";
}

TEST_F(Quor000, SavedClockingIsInTheDatabaseAndTheBackupFile)
{
    start();
    EXPECT_EQ(save(kClocking), 0);
    EXPECT_EQ(filed(), QStringList{QStringLiteral("5,01000123240131080012")});
    EXPECT_EQ(query("SELECT stamp || ' ' || badge || ' ' || cause FROM clockings"),
              QStringList{QStringLiteral("2024-01-31 08:00 000123 12")});
    EXPECT_EQ(lines("Quor000Backup.txt"), QList<QByteArray>{"5,01000123240131080012"});
    EXPECT_FALSE(QFileInfo::exists(folder.file("Quor000Discard.txt")));
}

TEST_F(Quor000, RecordsItCannotAcceptGoToTheDiscardFile)
{
    start();
    const QByteArray refused[] = {
        "0100012324013108001",    // one character short
        "010001232401310800123",  // one too many
        "01000123230229080012",   // 29 February of a common year
        "01000123240132080012",   // 32nd day
        "01000123240131240012",   // hour 24
        "0100012324AB31080012",   // month not a number
    };
    for (const QByteArray& record : refused)
        EXPECT_EQ(save(record), 2) << record.toStdString();
    EXPECT_EQ(save("01000123240229080012"), 0) << "29 February of a leap year";

    QList<QByteArray> expected;
    for (const QByteArray& record : refused)
        expected << "5," + record;
    EXPECT_EQ(clockingLines("Quor000Discard.txt"), expected);
    EXPECT_EQ(filed().size(), 1);
}

TEST_F(Quor000, UnwritableDatabaseSendsTheClockingToTheDiscardFileWithResultOne)
{
    // Root writes anywhere, but nobody creates a file below a regular file.
    folder.write("blocked", "a file, not a folder");
    start("[Quor000]\r\nDatabase=blocked/Quor000.db\r\n");
    EXPECT_EQ(save(kClocking), 1);
    EXPECT_EQ(clockingLines("Quor000Discard.txt"), QList<QByteArray>{"5," + kClocking});
    EXPECT_FALSE(QFileInfo::exists(folder.file("Quor000Backup.txt")));
}

TEST_F(Quor000, NothingWritableMeansTheTerminalKeepsTheClocking)
{
    folder.write("blocked", "a file, not a folder");
    start("[Quor000]\r\nDatabase=blocked/Quor000.db\r\nGarbageFile=blocked/discard.txt\r\n");
    for (const QByteArray& record : {kClocking, QByteArray("too short")}) {
        const int32_t r = save(record);
        EXPECT_TRUE(r != 0 && r != 1 && r != 2 && r != 99) << r;
    }
}

TEST_F(Quor000, ReloadingWhatIsFiledAddsNothing)
{
    start();
    ASSERT_EQ(save(kClocking), 0);
    const QByteArray other = "01000456240131090000";
    // A backup file recovered twice, plus one clocking that was never filed.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(reload(kClocking), 0);
        EXPECT_EQ(reload(other), 0);
    }
    EXPECT_EQ(save(kClocking), 0) << "a terminal sending again after a lost acknowledgement";
    EXPECT_EQ(filed(), (QStringList{QStringLiteral("5,01000123240131080012"), QStringLiteral("5,01000456240131090000")}));
    EXPECT_EQ(lines("Quor000Backup.txt"), (QList<QByteArray>{"5," + kClocking, "5," + other}));
}

TEST_F(Quor000, AnswersComeFromTheTableByBadge)
{
    start();
    ASSERT_EQ(save(kClocking), 0);
    ASSERT_TRUE(query("INSERT INTO answers(badge, relay, relay_state, message_no, message)"
                      " VALUES('000456', '2', '1', 7, 'Welcome') RETURNING badge")
                    .size() == 1);
    QByteArray answer = "stale";
    EXPECT_EQ(save("01000456240131090000", &answer), 0);
    EXPECT_EQ(answer, "2107Welcome");
    EXPECT_EQ(save("01000789240131090000", &answer), 0);
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_EQ(save("01000456240131090000", &answer), 0);
    EXPECT_EQ(answer, "2107Welcome") << "a clocking sent again gets its answer again";
}

TEST_F(Quor000, DiscardLogSetupAndConfig)
{
    start();
    int32_t id = kTerminal;
    DiscardClocking(id, "0100\r\nxx", QStringLiteral("; terminal not found"));
    EXPECT_EQ(lines("Quor000Discard.txt").size(), 2);
    EXPECT_TRUE(lines("Quor000Discard.txt").value(0).startsWith("; terminal not found"));
    EXPECT_EQ(clockingLines("Quor000Discard.txt"), QList<QByteArray>{"5,0100  xx"});

    CallLog(7, QStringLiteral("line opened"));
    EXPECT_TRUE(folder.read("Quor000.log").contains(" 7 line opened\n"));

    // Setup reads the section again: a new database takes the next clocking.
    ProfileFile ini(folder.file("Quorvin.Ini"));
    ini.WriteString(QStringLiteral("Quor000"), QStringLiteral("Database"), QStringLiteral("second.db"));
    CallSetup();
    ASSERT_EQ(save(kClocking), 0);
    EXPECT_EQ(query("SELECT record FROM clockings", QStringLiteral("second.db")), QStringList{QString::fromLatin1(kClocking)});

    // Config writes the settings back, keeping what the monitor wrote meanwhile.
    ini.DeleteKey(QStringLiteral("Quor000"), QStringLiteral("BackupFile"));
    ini.WriteString(QStringLiteral("Quor000"), QStringLiteral("LastDelete"), QStringLiteral("01/02/2024"));
    CallConfig();
    EXPECT_EQ(ini.ReadString(QStringLiteral("Quor000"), QStringLiteral("BackupFile")), QStringLiteral("Quor000Backup.txt"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Quor000"), QStringLiteral("LastDelete")), QStringLiteral("01/02/2024"));
}

TEST_F(Quor000, RestartKeepsTheClockingsAndTheSizedLog)
{
    start();
    ASSERT_EQ(save(kClocking), 0);
    FreeInterfaceLibrary();
    // A log that had to grow again would make the first clockings after every
    // start slower to file.
    EXPECT_GT(QFileInfo(folder.file("Quor000.db-wal")).size(), 0);

    start();
    EXPECT_EQ(reload(kClocking), 0);
    EXPECT_EQ(save("01000456240131090000"), 0);
    EXPECT_EQ(filed(), (QStringList{QStringLiteral("5,01000123240131080012"), QStringLiteral("5,01000456240131090000")}));
    EXPECT_EQ(lines("Quor000Backup.txt"), (QList<QByteArray>{"5," + kClocking, "5,01000456240131090000"}));
}

TEST_F(Quor000, DatabaseHeldByAnotherProgramSendsTheClockingToTheDiscardFile)
{
    start();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(folder.file("Quor000.db")).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Refused after the library's five seconds of waiting for the lock.
    EXPECT_EQ(save(kClocking), 1);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(clockingLines("Quor000Discard.txt"), QList<QByteArray>{"5," + kClocking});
    EXPECT_TRUE(filed().isEmpty());
    EXPECT_EQ(save("01000456240131090000"), 0) << "filed again once the lock is gone";
}

TEST_F(Quor000, ListingToolShowsWhatWasFiled)
{
    start();
    ASSERT_EQ(save(kClocking), 0);
    ASSERT_EQ(save("01000456240131090000"), 0);
    QProcess list;
    list.start(QStringLiteral(QUOR000_LIST), {folder.file("Quor000.db"), QStringLiteral("000456")});
    ASSERT_TRUE(list.waitForFinished());
    EXPECT_EQ(list.exitCode(), 0);
    const QList<QByteArray> out = list.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(out.size(), 1);
    EXPECT_TRUE(out[0].endsWith("\t5\t000456\t2024-01-31 09:00\t00\t01000456240131090000")) << out[0].toStdString();
}
