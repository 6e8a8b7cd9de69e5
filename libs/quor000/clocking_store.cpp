#include "clocking_store.h"

#include <algorithm>
#include <cstdio>

namespace quor000 {
namespace {

constexpr const char* kSchema =
    // Every clocking is its own durable commit: small pages keep what each
    // commit writes and syncs small. Applies to databases created from now on.
    "PRAGMA page_size=1024;"
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS clockings("
    " id INTEGER PRIMARY KEY,"
    " element INTEGER NOT NULL,"
    " record TEXT NOT NULL,"
    " terminal TEXT NOT NULL,"
    " badge TEXT NOT NULL,"
    " stamp TEXT NOT NULL,"
    " cause TEXT NOT NULL,"
    " filed TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime')),"
    " UNIQUE(element, record));"
    "CREATE TABLE IF NOT EXISTS answers("
    " badge TEXT PRIMARY KEY,"
    " relay TEXT NOT NULL DEFAULT '0',"
    " relay_state TEXT NOT NULL DEFAULT '0',"
    " message_no INTEGER NOT NULL DEFAULT 0,"
    " message TEXT NOT NULL DEFAULT '');";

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
    char* error = nullptr;
    if (sqlite3_exec(fDb, kSchema, nullptr, nullptr, &error) != SQLITE_OK || !prepare()) {
        sqlite3_free(error);
        Close();
        return false;
    }
    fPath = path;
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
    return wal
        && sqlite3_prepare_v2(fDb,
                              "INSERT INTO clockings(element, record, terminal, badge, stamp, cause)"
                              " VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(element, record) DO NOTHING",
                              -1, &fInsert, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(fDb, "SELECT relay, relay_state, message_no, message FROM answers WHERE badge = ?1",
                              -1, &fAnswer, nullptr) == SQLITE_OK;
}

void ClockingStore::Close()
{
    sqlite3_finalize(fInsert);
    sqlite3_finalize(fAnswer);
    fInsert = nullptr;
    fAnswer = nullptr;
    if (fDb)
        sqlite3_close_v2(fDb);
    fDb = nullptr;
    fPath.clear();
}

ClockingStore::Filed ClockingStore::File(int32_t elementNo, const std::string& record, const ClockingFields& f)
{
    if (!fDb)
        return Filed::Failed;
    sqlite3_reset(fInsert);
    sqlite3_bind_int(fInsert, 1, elementNo);
    sqlite3_bind_text(fInsert, 2, record.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(fInsert, 3, f.terminal.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(fInsert, 4, f.badge.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(fInsert, 5, f.stamp.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(fInsert, 6, f.cause.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(fInsert);
    const int changed = sqlite3_changes(fDb);
    sqlite3_reset(fInsert);
    if (rc != SQLITE_DONE)
        return Filed::Failed;
    return changed > 0 ? Filed::Stored : Filed::AlreadyStored;
}

std::string ClockingStore::AnswerFor(const std::string& badge)
{
    if (!fDb)
        return {};
    sqlite3_reset(fAnswer);
    sqlite3_bind_text(fAnswer, 1, badge.c_str(), -1, SQLITE_TRANSIENT);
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
    return answer;
}

} // namespace quor000
