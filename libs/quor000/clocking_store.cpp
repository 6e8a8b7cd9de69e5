#include "clocking_store.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace quor000 {
namespace {

constexpr const char* kSchema =
    // Every clocking is its own durable commit, so what a commit writes and
    // syncs is kept small: small pages, and clockings stored in the order of
    // their key, which makes a filing one changed page instead of a table row
    // and an index entry. Both apply to databases created from now on.
    "PRAGMA page_size=1024;"
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    // The log is copied into the database every 4 MB, as with SQLite's usual
    // page size; each copy holds up the clocking whose commit triggers it.
    "PRAGMA wal_autocheckpoint=4000;"
    "CREATE TABLE IF NOT EXISTS clockings("
    " element INTEGER NOT NULL,"
    " record TEXT NOT NULL,"
    " terminal TEXT NOT NULL,"
    " badge TEXT NOT NULL,"
    " stamp TEXT NOT NULL,"
    " cause TEXT NOT NULL,"
    " filed TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now','localtime')),"
    " PRIMARY KEY(element, record)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS answers("
    " badge TEXT PRIMARY KEY,"
    " relay TEXT NOT NULL DEFAULT '0',"
    " relay_state TEXT NOT NULL DEFAULT '0',"
    " message_no INTEGER NOT NULL DEFAULT 0,"
    " message TEXT NOT NULL DEFAULT '');"
    // The clockings whose backup line is not known to be written. A table of
    // its own rather than a column of clockings: it holds a row or two, so a
    // filing changes one more small page instead of a second page of the
    // large table, finding them after a stop reads no clocking, and the
    // clockings of a database made before it, all in the backup file, count
    // as backed up as they are.
    "CREATE TABLE IF NOT EXISTS backup_due("
    " element INTEGER NOT NULL,"
    " record TEXT NOT NULL,"
    " PRIMARY KEY(element, record)) WITHOUT ROWID;"
    // The clockings filed for the database server and not yet known to be
    // there, in the order of filing. Numbers are never used twice, even once
    // the table is empty, so that what the forwarder counts as sent never
    // covers a clocking filed later.
    "CREATE TABLE IF NOT EXISTS spool("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " element INTEGER NOT NULL,"
    " record TEXT NOT NULL);"
    // Counts kept with the clockings they describe: they survive restarts and
    // any program that reads the database sees them.
    "CREATE TABLE IF NOT EXISTS figures("
    " name TEXT PRIMARY KEY,"
    " value INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO figures(name) VALUES('duplicates_saved'), ('duplicates_reloaded');";

// Local time to the millisecond, as the column's default writes it.
std::string filedNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::size_t n = std::strftime(text, sizeof text - 4, "%Y-%m-%d %H:%M:%S", &local);
    const long ms = now.tv_nsec / 1000000;
    text[n++] = '.';
    text[n++] = static_cast<char>('0' + ms / 100);
    text[n++] = static_cast<char>('0' + ms / 10 % 10);
    text[n++] = static_cast<char>('0' + ms % 10);
    return std::string(text, n);
}

std::string column(sqlite3_stmt* statement, int index)
{
    const unsigned char* text = sqlite3_column_text(statement, index);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

} // namespace

ClockingStore::~ClockingStore()
{
    Close();
}

bool ClockingStore::Open(const std::string& path)
{
    Close();
    if (sqlite3_open_v2(path.c_str(), &fDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        Close();
        return false;
    }
    sqlite3_busy_timeout(fDb, 5000);
    // The log keeps its size when the library stops: a log that has to grow
    // again makes every commit also sync the file's new length.
    int persist = 1;
    sqlite3_file_control(fDb, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    char* error = nullptr;
    if (sqlite3_exec(fDb, kSchema, nullptr, nullptr, &error) != SQLITE_OK || !prepare()) {
        sqlite3_free(error);
        Close();
        return false;
    }
    return true;
}

bool ClockingStore::prepare()
{
    // A file system that refuses the write-ahead log would silently change
    // what a filed clocking's durability rests on.
    sqlite3_stmt* mode = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(fDb, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK
        && sqlite3_step(mode) == SQLITE_ROW)
        wal = column(mode, 0) == "wal";
    sqlite3_finalize(mode);
    auto prepared = [this](const char* sql, sqlite3_stmt** statement) {
        return sqlite3_prepare_v2(fDb, sql, -1, statement, nullptr) == SQLITE_OK;
    };
    // The answer is read in the filing's own transaction, which spares every
    // clocking a second round of the database's locks.
    return wal && prepared("BEGIN IMMEDIATE", &fBegin)
        && prepared("INSERT INTO clockings(element, record, terminal, badge, stamp, cause, filed)"
                    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(element, record) DO NOTHING",
                    &fInsert)
        && prepared("INSERT OR IGNORE INTO backup_due(element, record) VALUES(?1, ?2)", &fMarkDue)
        && prepared("DELETE FROM backup_due WHERE element = ?1 AND record = ?2", &fUnmark)
        && prepared("SELECT 1 FROM backup_due WHERE element = ?1 AND record = ?2", &fIsDue)
        && prepared("INSERT INTO spool(element, record) VALUES(?1, ?2)", &fSpool)
        && prepared("DELETE FROM spool WHERE seq <= ?1", &fForgetSent)
        && prepared("UPDATE figures SET value = value + 1 WHERE name = ?1", &fCountDuplicate)
        && prepared("SELECT relay, relay_state, message_no, message FROM answers WHERE badge = ?1", &fAnswer)
        && prepared("COMMIT", &fCommit) && prepared("ROLLBACK", &fRollback);
}

void ClockingStore::Close()
{
    fWritten.clear();
    fSentUpTo = fForgottenUpTo = 0;
    for (sqlite3_stmt** statement : {&fBegin, &fInsert, &fMarkDue, &fUnmark, &fIsDue, &fSpool, &fForgetSent,
                                     &fCountDuplicate, &fAnswer, &fCommit, &fRollback}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    if (fDb)
        sqlite3_close_v2(fDb);
    fDb = nullptr;
}

bool ClockingStore::run(sqlite3_stmt* statement)
{
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    return rc == SQLITE_DONE;
}

bool ClockingStore::bindKeyAndRun(sqlite3_stmt* statement, int32_t elementNo, const std::string& record)
{
    sqlite3_bind_int(statement, 1, elementNo);
    sqlite3_bind_text(statement, 2, record.c_str(), -1, SQLITE_STATIC);
    const bool ok = run(statement);
    sqlite3_clear_bindings(statement);
    return ok;
}

bool ClockingStore::applyPending()
{
    for (const ClockingKey& key : fWritten) {
        if (!bindKeyAndRun(fUnmark, key.elementNo, key.record))
            return false;
    }
    if (fSentUpTo <= fForgottenUpTo)
        return true;
    sqlite3_bind_int64(fForgetSent, 1, fSentUpTo);
    const bool ok = run(fForgetSent);
    sqlite3_clear_bindings(fForgetSent);
    return ok;
}

void ClockingStore::pendingApplied()
{
    fWritten.clear();
    fForgottenUpTo = fSentUpTo;
}

bool ClockingStore::isBackupDue(int32_t elementNo, const std::string& record)
{
    sqlite3_bind_int(fIsDue, 1, elementNo);
    sqlite3_bind_text(fIsDue, 2, record.c_str(), -1, SQLITE_STATIC);
    const bool due = sqlite3_step(fIsDue) == SQLITE_ROW;
    sqlite3_reset(fIsDue);
    sqlite3_clear_bindings(fIsDue);
    return due;
}

ClockingStore::Result ClockingStore::File(int32_t elementNo, const std::string& record, const ClockingFields& f,
                                          Origin origin)
{
    if (!fDb || !run(fBegin))
        return {};
    const std::string filed = filedNow();
    sqlite3_bind_int(fInsert, 1, elementNo);
    sqlite3_bind_text(fInsert, 2, record.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(fInsert, 3, f.terminal.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(fInsert, 4, f.badge.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(fInsert, 5, f.stamp.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(fInsert, 6, f.cause.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(fInsert, 7, filed.c_str(), -1, SQLITE_STATIC);
    // Unmarked first: a terminal sending again the clocking filed just before
    // finds its line written.
    bool ok = applyPending() && run(fInsert);
    sqlite3_clear_bindings(fInsert);
    Result result;
    result.filed = sqlite3_changes(fDb) > 0 ? Filed::Stored : Filed::AlreadyStored;
    if (ok && result.filed == Filed::Stored) {
        ok = bindKeyAndRun(fMarkDue, elementNo, record) && (!fSpooling || bindKeyAndRun(fSpool, elementNo, record));
        result.backupDue = true;
    } else if (ok) {
        result.backupDue = isBackupDue(elementNo, record);
        sqlite3_bind_text(fCountDuplicate, 1, origin == Origin::Terminal ? "duplicates_saved" : "duplicates_reloaded",
                          -1, SQLITE_STATIC);
        ok = run(fCountDuplicate);
        sqlite3_clear_bindings(fCountDuplicate);
    }
    if (ok)
        result.answer = answerFor(f.badge);
    // Durable only once the commit is done.
    if (!ok || !run(fCommit)) {
        if (!sqlite3_get_autocommit(fDb))
            run(fRollback);
        return {};
    }
    pendingApplied();
    return result;
}

std::vector<ClockingKey> ClockingStore::BackupDue()
{
    std::vector<ClockingKey> due;
    sqlite3_stmt* rows = nullptr;
    if (fDb && sqlite3_prepare_v2(fDb, "SELECT element, record FROM backup_due", -1, &rows, nullptr) == SQLITE_OK) {
        while (sqlite3_step(rows) == SQLITE_ROW)
            due.push_back({sqlite3_column_int(rows, 0), column(rows, 1)});
    }
    sqlite3_finalize(rows);
    return due;
}

void ClockingStore::BackupWritten(ClockingKey key)
{
    fWritten.push_back(std::move(key));
}

void ClockingStore::Sent(int64_t upTo)
{
    fSentUpTo = std::max(fSentUpTo, upTo);
}

bool ClockingStore::CommitPending()
{
    if (fWritten.empty() && fSentUpTo <= fForgottenUpTo)
        return true;
    if (!fDb || !run(fBegin))
        return false;
    if (!applyPending() || !run(fCommit)) {
        if (!sqlite3_get_autocommit(fDb))
            run(fRollback);
        return false;
    }
    pendingApplied();
    return true;
}

std::string ClockingStore::answerFor(const std::string& badge)
{
    sqlite3_bind_text(fAnswer, 1, badge.c_str(), -1, SQLITE_STATIC);
    std::string answer;
    if (sqlite3_step(fAnswer) == SQLITE_ROW) {
        const std::string relay = column(fAnswer, 0);
        const std::string state = column(fAnswer, 1);
        char number[16];
        std::snprintf(number, sizeof number, "%02d", std::clamp(sqlite3_column_int(fAnswer, 2), 0, 99));
        answer = (relay.empty() ? std::string("0") : relay.substr(0, 1))
            + (state.empty() ? std::string("0") : state.substr(0, 1)) + number + column(fAnswer, 3);
    }
    sqlite3_reset(fAnswer);
    sqlite3_clear_bindings(fAnswer);
    return answer;
}

} // namespace quor000
