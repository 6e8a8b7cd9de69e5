/*
 * Loads the interface library into a temporary program folder, as the monitor would, and checks
 * what the monitor's calls (save, reload, discard, setup, config, log) leave in the ini file, the
 * SQLite database, the backup and discard files and the log. The fixture constructor copies the
 * library and initialises the options; start optionally writes the ini, reads the options and
 * loads the library, and the destructor frees it. A test that restarts therefore calls
 * FreeInterfaceLibrary and then start again. Helpers open the database directly with sqlite3 and
 * read the text files line by line. Parameterised suites cover a stop between filing and backing
 * up, older database layouts, and layout settings out of range.
 */
#include "config/messages.h"
#include "config/options.h"
#include "config/profile_file.h"
#include "delivery/interface_library.h"
#define QUORVIN_NO_PROTOTYPES
#include "quorvin/interface_library.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

// GoogleTest picks up this overload to print QString values in quotes in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Every save and reload passes this element, which is why backup and discard lines begin with
// "5,".
constexpr int32_t kTerminal = 5;
// The database splits this record into badge 000123, stamp 2024-01-31 08:00 and cause 12.
const QByteArray kClocking = "01000123240131080012";

// An installation with the reference library, started as the monitor starts it.
class Quor000 : public ::testing::Test {
protected:
    Quor000()
    {
        // The library must sit in the folder before options are read and the library is loaded in
        // start.
        QFile::copy(QStringLiteral(QUORVIN_PROGRAM_DIR "/Quor000.so"), folder.file(QStringLiteral("Quor000.so")));
        InitOptions();
    }
    ~Quor000() override { FreeInterfaceLibrary(); }

    void start(const QByteArray& ini = {})
    {
        if (!ini.isEmpty())
            folder.write("Quorvin.Ini", ini);
        ReadOptions();
        // On failure, the operator's messages joined by '|' show why the load failed.
        ASSERT_TRUE(LoadInterfaceLibrary()) << op->messages.join(u'|').toStdString();
    }

    int32_t save(const QByteArray& record, QByteArray* answerOut = nullptr)
    {
        // The id goes in as a variable, so each call gets a fresh kTerminal.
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
        // A relative name such as "second.db" is resolved inside the folder; if opening or
        // preparing fails the result is an empty list. A test also passes an INSERT with
        // RETURNING, which yields one row when the insert succeeds.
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

    // Statements run as another program would run them on the database.
    bool execute(const QByteArray& sql) const
    {
        sqlite3* db = nullptr;
        // The statements run only if the open succeeded, and the handle is closed either way.
        const bool ok = sqlite3_open(QFile::encodeName(folder.file("Quor000.db")).constData(), &db) == SQLITE_OK
            && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    // The library's own save entry, called as a program other than the
    // monitor would call it.
    int32_t saveDirectly(const char* record) const
    {
        // RTLD_NOLOAD returns a handle only if the library is already loaded, so the call reaches
        // the same instance the monitor loaded, and otherwise the result is -1.
        void* handle = dlopen(QFile::encodeName(folder.file("Quor000.so")).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return -1;
        auto entry = reinterpret_cast<QuorvinSaveFn>(dlsym(handle, "Save"));
        int32_t id = kTerminal;
        char answer[QUORVIN_SAVE_ANSWER_SIZE];
        const int32_t r = entry ? entry(&id, record, answer) : -1;
        // This drops only the reference taken above; the library stays loaded.
        dlclose(handle);
        return r;
    }

    QStringList logLines(const char* containing) const
    {
        QStringList found;
        for (const QByteArray& line : lines("Quor000.log")) {
            if (line.contains(containing))
                found << QString::fromLatin1(line);
        }
        return found;
    }

    QStringList filed() const
    {
        return query("SELECT element || ',' || record FROM clockings ORDER BY filed, element, record");
    }

    QList<QByteArray> lines(const char* name) const
    {
        // Splitting on '\n' leaves an empty last entry when the file ends with a newline, and that
        // entry is dropped; any '\r' stays part of its line.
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
    // The existing key is written as "validitydays" under "[quor000]", in other cases than the
    // library's own spelling.
    start("; installation notes\r\n[Interface]\r\nDllName=Quor000.dll\r\n\r\n"
          "[quor000]\r\nvaliditydays = 7\r\n; kept\r\n\r\n[Other]\r\nX=\"1\"\r\n");
    const QByteArray ini = folder.read("Quorvin.Ini");
    // Missing keys are added after the section's existing key and before its comment line, and
    // everything else stays as it was.
    EXPECT_TRUE(ini.startsWith("; installation notes\r\n[Interface]\r\nDllName=Quor000.dll\r\n\r\n[quor000]\r\n"
                               "validitydays = 7\r\nDatabase=Quor000.db\r\n"))
        << ini.toStdString();
    EXPECT_TRUE(ini.endsWith("\r\n; kept\r\n\r\n[Other]\r\nX=\"1\"\r\n")) << ini.toStdString();
    for (const char* key : {"BackupFile", "GarbageFile", "LogFile", "DeleteTime", "LastDelete", "Site"})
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
    // Backup lines are the element, a comma and the record.
    EXPECT_EQ(lines("Quor000Backup.txt"), QList<QByteArray>{"5,01000123240131080012"});
    EXPECT_FALSE(QFileInfo::exists(folder.file("Quor000Discard.txt")));
}

TEST_F(Quor000, RecordsItCannotAcceptGoToTheDiscardFile)
{
    start();
    // Each record is refused with result 2 because of its length or an impossible date or time.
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
    // Refused records reach the discard file in the order they were saved; comment lines are
    // ignored.
    EXPECT_EQ(clockingLines("Quor000Discard.txt"), expected);
    EXPECT_EQ(filed().size(), 1);
}

TEST_F(Quor000, UnwritableDatabaseSendsTheClockingToTheDiscardFileWithResultOne)
{
    // Root writes anywhere, but nobody creates a file below a regular file.
    folder.write("blocked", "a file, not a folder");
    // The database path lies below a regular file, so it can never be created.
    start("[Quor000]\r\nDatabase=blocked/Quor000.db\r\n");
    EXPECT_EQ(save(kClocking), 1);
    EXPECT_EQ(clockingLines("Quor000Discard.txt"), QList<QByteArray>{"5," + kClocking});
    EXPECT_FALSE(QFileInfo::exists(folder.file("Quor000Backup.txt")));
}

TEST_F(Quor000, NothingWritableMeansTheTerminalKeepsTheClocking)
{
    folder.write("blocked", "a file, not a folder");
    // With both the database and the discard file under a regular file, nothing can be written,
    // and none of the results 0, 1, 2 or 99 is allowed.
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
    // Each clocking not filed again is counted by who offered it, and logged.
    EXPECT_EQ(query("SELECT name || '=' || value FROM figures ORDER BY name"),
              (QStringList{QStringLiteral("duplicates_reloaded=3"), QStringLiteral("duplicates_saved=1")}));
    // Two of the three reloaded duplicates are kClocking, so two log lines name it.
    EXPECT_EQ(logLines("recovered again, already filed: " + kClocking).size(), 2);
    EXPECT_EQ(logLines("sent again, already filed: " + kClocking).size(), 1);
}

TEST_F(Quor000, AnswersComeFromTheTableByBadge)
{
    start();
    ASSERT_EQ(save(kClocking), 0);
    // query is used to insert because RETURNING gives one row exactly when the insert succeeded.
    ASSERT_TRUE(query("INSERT INTO answers(badge, relay, relay_state, message_no, message)"
                      " VALUES('000456', '2', '1', 7, 'Welcome') RETURNING badge")
                    .size() == 1);
    // Starting from "stale" shows the answer is written over, and cleared for a badge with no row.
    QByteArray answer = "stale";
    EXPECT_EQ(save("01000456240131090000", &answer), 0);
    // The answer is relay '2', relay state '1', message number 7 as "07", then the message text.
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
    // The record's CR LF becomes two blanks, and the comment goes on its own line first, so the
    // file holds two lines.
    DiscardClocking(id, "0100\r\nxx", QStringLiteral("; terminal not found"));
    EXPECT_EQ(lines("Quor000Discard.txt").size(), 2);
    EXPECT_TRUE(lines("Quor000Discard.txt").value(0).startsWith("; terminal not found"));
    EXPECT_EQ(clockingLines("Quor000Discard.txt"), QList<QByteArray>{"5,0100  xx"});

    CallLog(7, QStringLiteral("line opened"));
    EXPECT_TRUE(folder.read("Quor000.log").contains(" 7 line opened\n"));

    // Setup reads the section again: a new database takes the next clocking.
    ProfileFile ini(folder.file("Quorvin.Ini"));
    ini.WriteString(QStringLiteral("Quor000"), QStringLiteral("Database"), QStringLiteral("second.db"));
    // The new database path is read again by setup, so the next save creates and fills second.db.
    CallSetup();
    ASSERT_EQ(save(kClocking), 0);
    EXPECT_EQ(query("SELECT record FROM clockings", QStringLiteral("second.db")), QStringList{QString::fromLatin1(kClocking)});

    // Config writes the settings back, keeping what the monitor wrote meanwhile.
    ini.DeleteKey(QStringLiteral("Quor000"), QStringLiteral("BackupFile"));
    ini.WriteString(QStringLiteral("Quor000"), QStringLiteral("LastDelete"), QStringLiteral("01/02/2024"));
    // BackupFile gets its default back, while the LastDelete value written meanwhile survives.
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
    // After the restart the reload finds the clocking already filed, and the new save is added
    // after it in both the table and the backup file.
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
    // BEGIN IMMEDIATE takes the database's write lock and holds it until the rollback below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Refused after the library's five seconds of waiting for the lock.
    EXPECT_EQ(save(kClocking), 1);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(clockingLines("Quor000Discard.txt"), QList<QByteArray>{"5," + kClocking});
    // The refused clocking never reaches the table; it exists only in the discard file.
    EXPECT_TRUE(filed().isEmpty());
    EXPECT_EQ(save("01000456240131090000"), 0) << "filed again once the lock is gone";
}

TEST_F(Quor000, ListingToolShowsWhatWasFiled)
{
    start();
    ASSERT_EQ(save(kClocking), 0);
    ASSERT_EQ(save("01000456240131090000"), 0);
    QProcess list;
    // QUOR000_LIST names the listing tool; the badge argument restricts output to clockings of
    // badge 000456.
    list.start(QStringLiteral(QUOR000_LIST), {folder.file("Quor000.db"), QStringLiteral("000456")});
    ASSERT_TRUE(list.waitForFinished());
    EXPECT_EQ(list.exitCode(), 0);
    const QList<QByteArray> out = list.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(out.size(), 1);
    // Each line is tab-separated and ends with element, badge, stamp, cause and record.
    EXPECT_TRUE(out[0].endsWith("\t5\t000456\t2024-01-31 09:00\t00\t01000456240131090000")) << out[0].toStdString();

    // This repeated save is the only duplicate, so the figures show saved 1 and reloaded 0.
    ASSERT_EQ(save(kClocking), 0);
    list.start(QStringLiteral(QUOR000_LIST), {QStringLiteral("--figures"), folder.file("Quor000.db")});
    ASSERT_TRUE(list.waitForFinished());
    EXPECT_EQ(list.exitCode(), 0);
    EXPECT_EQ(list.readAllStandardOutput(), "duplicates_reloaded\t0\nduplicates_saved\t1\n");
}

namespace {

// Backup lines are the element, a comma and the record, as the library writes them.
const QByteArray kLine = "5," + kClocking;
const QByteArray kOtherLine = "5,01000456240131090000";

// The backup file as a stop of the program between filing a clocking and
// unmarking its backup line leaves it, and as it must read once the library
// has started again and the terminal, never answered, sent the clocking again.
struct StopCase {
    const char* name;
    // Written over the backup file after the first save, as the stop left it.
    QByteArray backupLeft;
    // The exact backup lines expected after the restart and the clocking sent again.
    QList<QByteArray> backupAfter;
};

class Quor000Stopped : public Quor000, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Quor000Stopped, EveryFiledClockingIsInTheBackupFileOnce)
{
    const StopCase& c = GetParam();
    start();
    ASSERT_EQ(save(kClocking), 0);
    FreeInterfaceLibrary();
    // The clocking's mark, as its filing's commit set it.
    folder.write("Quor000Backup.txt", c.backupLeft);
    // This row is the mark the first filing's commit would have left for a backup line not yet
    // written.
    ASSERT_TRUE(execute("INSERT INTO backup_due(element, record) VALUES(5, '" + kClocking + "')"));

    start();
    EXPECT_EQ(save(kClocking), 0);
    FreeInterfaceLibrary();
    // Whatever the stop left, the clocking's line appears once, earlier and later lines keep their
    // order, and the mark is cleared.
    EXPECT_EQ(lines("Quor000Backup.txt"), c.backupAfter);
    EXPECT_EQ(filed().size(), 1);
    EXPECT_TRUE(query("SELECT record FROM backup_due").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Quor000Stopped,
    ::testing::Values(StopCase{"AfterTheCommit", "", {kLine}},
                      StopCase{"AfterTheCommitWithEarlierLines", kOtherLine + "\n", {kOtherLine, kLine}},
                      StopCase{"AfterTheLine", kLine + "\n", {kLine}},
                      // Only when an unmarking failed can later lines follow.
                      StopCase{"AfterLaterLines", kLine + "\n" + kOtherLine + "\n", {kLine, kOtherLine}},
                      StopCase{"AfterALineCutShort", "5,010004", {"5,010004", kLine}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

} // namespace

TEST_F(Quor000, ClockingSentAgainGetsTheBackupLineItMissed)
{
    folder.write("blocked", "a file, not a folder");
    // The backup path lies below a regular file, so the first save is filed but its backup line
    // fails.
    start("[Quor000]\r\nBackupFile=blocked/backup.txt\r\n");
    ASSERT_EQ(save(kClocking), 0);
    EXPECT_EQ(logLines("the backup file could not be written").size(), 1);

    ProfileFile(folder.file("Quorvin.Ini"))
        .WriteString(QStringLiteral("Quor000"), QStringLiteral("BackupFile"), QStringLiteral("Quor000Backup.txt"));
    // Setup reads the new backup path; of the two saves that follow, only the first adds the
    // missed line.
    CallSetup();
    EXPECT_EQ(save(kClocking), 0);
    EXPECT_EQ(save(kClocking), 0);
    EXPECT_EQ(lines("Quor000Backup.txt"), QList<QByteArray>{kLine});
}

namespace {

struct OlderLayout {
    const char* name;
    // The SQL that creates the older tables, run before the library first starts.
    const char* schema;
};

class Quor000OlderDatabase : public Quor000, public ::testing::WithParamInterface<OlderLayout> {};

// A database and backup file that an earlier version of the library filed a
// clocking in: its clocking counts as backed up, and filing goes on.
TEST_P(Quor000OlderDatabase, KeepsWorking)
{
    // The old tables are created in WAL mode and one clocking is filed directly, with its backup
    // line already in place.
    ASSERT_TRUE(execute(QByteArray("PRAGMA journal_mode=WAL;") + GetParam().schema
                        + "INSERT INTO clockings(element, record, terminal, badge, stamp, cause, filed)"
                          " VALUES(5, '" + kClocking + "', '01', '000123', '2024-01-31 08:00', '12', '2024-01-31 08:00:05');"));
    folder.write("Quor000Backup.txt", kLine + "\n");

    start();
    EXPECT_EQ(reload(kClocking), 0);
    EXPECT_EQ(save(kClocking), 0);
    EXPECT_EQ(save("01000456240131090000"), 0);
    FreeInterfaceLibrary();
    // A second start and stop checks that the converted database opens again without change.
    start();
    FreeInterfaceLibrary();

    EXPECT_EQ(filed(), (QStringList{QString::fromLatin1(kLine), QString::fromLatin1(kOtherLine)}));
    EXPECT_EQ(lines("Quor000Backup.txt"), (QList<QByteArray>{kLine, kOtherLine}));
    // The old clocking counts as backed up, so no mark remains.
    EXPECT_EQ(query("SELECT count(*) FROM backup_due"), QStringList{QStringLiteral("0")});
    // The reload and the repeated save of the old clocking give one duplicate each.
    EXPECT_EQ(query("SELECT name || '=' || value FROM figures ORDER BY name"),
              (QStringList{QStringLiteral("duplicates_reloaded=1"), QStringLiteral("duplicates_saved=1")}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Quor000OlderDatabase,
    ::testing::Values(
        OlderLayout{"RowidWithBadgeIndex",
                    "CREATE TABLE clockings(id INTEGER PRIMARY KEY, element INTEGER NOT NULL, record TEXT NOT NULL,"
                    " terminal TEXT NOT NULL, badge TEXT NOT NULL, stamp TEXT NOT NULL, cause TEXT NOT NULL,"
                    " filed TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime')),"
                    " UNIQUE(element, record));"
                    "CREATE INDEX clockings_badge ON clockings(badge, stamp);"},
        OlderLayout{"WithoutRowid",
                    "CREATE TABLE clockings(element INTEGER NOT NULL, record TEXT NOT NULL, terminal TEXT NOT NULL,"
                    " badge TEXT NOT NULL, stamp TEXT NOT NULL, cause TEXT NOT NULL,"
                    " filed TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now','localtime')),"
                    " PRIMARY KEY(element, record)) WITHOUT ROWID;"
                    "CREATE TABLE answers(badge TEXT PRIMARY KEY, relay TEXT NOT NULL DEFAULT '0',"
                    " relay_state TEXT NOT NULL DEFAULT '0', message_no INTEGER NOT NULL DEFAULT 0,"
                    " message TEXT NOT NULL DEFAULT '');"}),
    [](const ::testing::TestParamInfo<OlderLayout>& info) { return std::string(info.param.name); });

} // namespace

TEST_F(Quor000, RecordLengthZeroTakesRecordsOfAnyLengthAsTheMonitorHandsThemOver)
{
    // The monitor reads any length below 1 as "the whole reply".
    for (const char* length : {"0", "-1"}) {
        SCOPED_TRACE(length);
        // A fresh ini each pass sets TimbLen below 1, so any record length is accepted.
        start(QByteArray("[Timbrature]\r\nTimbLen=") + length + "\r\n");
        EXPECT_EQ(save(kClocking), 0);
        EXPECT_EQ(save(kClocking + "X7"), 0);
        // At 18 characters the record ends before the cause field, so it is refused with result 2.
        EXPECT_EQ(save("010001232401310800"), 2) << "the cause lies past its end";
        FreeInterfaceLibrary();
    }
    // The second pass only repeats the first pass's two records, so two rows remain.
    EXPECT_EQ(filed().size(), 2);
    // Zero and negative lengths are valid settings, so no out-of-range line is logged.
    EXPECT_TRUE(logLines("[Timbrature]").isEmpty());
}

namespace {

struct LayoutValue {
    const char* name;
    const char* key;
    const char* value;
};

class Quor000LayoutValue : public Quor000, public ::testing::WithParamInterface<LayoutValue> {};

TEST_P(Quor000LayoutValue, OutOfRangeTakesTheDefaultAndIsLoggedOnce)
{
    const LayoutValue& v = GetParam();
    start(QByteArray("[Timbrature]\r\n") + v.key + '=' + v.value + "\r\n");
    // Saving still succeeds because the bad value is replaced with the default.
    EXPECT_EQ(save(kClocking), 0);
    CallSetup();
    // Setup reads the section twice more, yet the log line appears only once.
    CallSetup();
    EXPECT_EQ(logLines(QByteArray("[Timbrature] ") + v.key + '=' + v.value + " is not").size(), 1)
        << folder.read("Quor000.log").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Quor000LayoutValue,
    ::testing::Values(LayoutValue{"EmptyBadge", "BadgeLen", "0"}, LayoutValue{"PositionZero", "TermPos", "0"},
                      LayoutValue{"NegativePosition", "DayPos", "-3"},
                      // Twelve digits would overflow while read.
                      LayoutValue{"YearTooLong", "YearLen", "12"}, LayoutValue{"NotANumber", "CausPos", "19a"},
                      LayoutValue{"RecordTooLong", "TimbLen", "5000"},
                      LayoutValue{"BeyondAnyInteger", "MinutesPos", "99999999999999999999"}),
    [](const ::testing::TestParamInfo<LayoutValue>& info) { return std::string(info.param.name); });

} // namespace

TEST_F(Quor000, LineBreaksInARecordAreBlanksInTheDatabaseAndTheBackupFileAlike)
{
    start();
    // As a program that does not blank them would hand the record over.
    ASSERT_EQ(saveDirectly("01\r\n0123240131080012"), 0);
    const QByteArray blanked = "01  0123240131080012";
    EXPECT_EQ(lines("Quor000Backup.txt"), QList<QByteArray>{"5," + blanked});
    EXPECT_EQ(filed(), QStringList{QString::fromLatin1("5," + blanked)});
    // Recovering the backup line finds the clocking filed.
    EXPECT_EQ(reload(blanked), 0);
    EXPECT_EQ(filed().size(), 1);
}

TEST_F(Quor000, WithADatabaseServerEveryClockingIsFiledLocallyAndWaitsInTheSpool)
{
    // Nothing listens on port 1: the server is out of reach from the start.
    start("[Quor000]\r\nDatabase=postgresql://quorvin@127.0.0.1:1/payroll\r\nSite=north\r\n");
    EXPECT_EQ(save(kClocking), 0);
    EXPECT_EQ(save(kClocking), 0);
    // The same clocking saved twice leaves one spool row.
    EXPECT_EQ(query("SELECT element || ',' || record FROM spool"), QStringList{"5," + QString::fromLatin1(kClocking)})
        << "a clocking sent again waits once";
    EXPECT_EQ(filed(), QStringList{"5," + QString::fromLatin1(kClocking)});
    EXPECT_EQ(clockingLines("Quor000Backup.txt"), QList<QByteArray>{"5," + kClocking});
    FreeInterfaceLibrary();
    // The spool row survives the library being freed.
    EXPECT_EQ(query("SELECT count(*) FROM spool"), QStringList{"1"}) << "kept for the next start";

    // Back to a file: a status left by the server setting no longer reads as current.
    folder.write("Quor000.Spool", "[Spool]\r\nDepth=1\r\nOldestUnsent=2026-06-15T08:00:00\r\nLink=down\r\n");
    start("[Quor000]\r\nDatabase=Quor000.db\r\n");
    // Starting with a file database rewrites the status file as empty and its link as off.
    EXPECT_TRUE(folder.read("Quor000.Spool").contains("\r\nDepth=0\r\nOldestUnsent=\r\nLink=off\r\n"));
    EXPECT_EQ(save("01000124240131080012"), 0);
    // The one row is the clocking filed under the server setting; the new clocking is not spooled.
    EXPECT_EQ(query("SELECT count(*) FROM spool"), QStringList{"1"}) << "only what was filed for a server waits";
}
