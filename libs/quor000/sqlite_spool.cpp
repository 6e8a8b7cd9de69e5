/*
 * Reads the local database's spool of unsent clockings. Both queries join spool rows to their
 * clockings by element and record and count only sequence numbers above the one given, so the
 * caller's last sent seq decides what still waits. The connection and its two prepared statements
 * are opened lazily by open(). On a failure close() drops all three, so the next call opens them
 * again.
 */
#include "sqlite_spool.h"

namespace quor000 {
namespace {

std::string text(sqlite3_stmt* statement, int index)
{
    const unsigned char* value = sqlite3_column_text(statement, index);
    // A NULL column, such as the oldest filed time of an empty spool, comes back as an empty
    // string.
    return value ? reinterpret_cast<const char*>(value) : std::string();
}

} // namespace

SqliteSpool::SqliteSpool(std::string path)
    : fPath(std::move(path))
{
}

SqliteSpool::~SqliteSpool()
{
    close();
}

// Opened when first needed and again after a failure, so that a database
// that was briefly out of reach is read again once it is back.
bool SqliteSpool::open()
{
    if (fDb)
        return true;
    // With NOMUTEX SQLite does not serialise calls on this connection, so one SqliteSpool must be
    // used from one thread at a time.
    if (sqlite3_open_v2(fPath.c_str(), &fDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        close();
        return false;
    }
    // A step on a locked database waits up to five seconds before it fails.
    sqlite3_busy_timeout(fDb, 5000);
    const auto prepared = [this](const char* sql, sqlite3_stmt** statement) {
        return sqlite3_prepare_v2(fDb, sql, -1, statement, nullptr) == SQLITE_OK;
    };
    // LIMIT ?2 caps a batch at the count the caller asks for, taken in filing order.
    if (!prepared("SELECT s.seq, s.element, s.record, c.terminal, c.badge, c.stamp, c.cause, c.filed"
                  " FROM spool s JOIN clockings c ON c.element = s.element AND c.record = s.record"
                  " WHERE s.seq > ?1 ORDER BY s.seq LIMIT ?2",
                  &fAfter)
        || !prepared("SELECT count(*), (SELECT c.filed FROM spool s JOIN clockings c"
                     " ON c.element = s.element AND c.record = s.record WHERE s.seq > ?1 ORDER BY s.seq LIMIT 1)"
                     " FROM spool WHERE seq > ?1",
                     &fSummary)) {
        close();
        return false;
    }
    return true;
}

void SqliteSpool::close()
{
    sqlite3_finalize(fAfter);
    sqlite3_finalize(fSummary);
    fAfter = fSummary = nullptr;
    if (fDb)
        sqlite3_close_v2(fDb);
    fDb = nullptr;
}

std::vector<SpooledClocking> SqliteSpool::After(int64_t seq, std::size_t most)
{
    std::vector<SpooledClocking> batch;
    if (!open())
        return batch;
    sqlite3_bind_int64(fAfter, 1, seq);
    sqlite3_bind_int64(fAfter, 2, static_cast<sqlite3_int64>(most));
    int rc;
    while ((rc = sqlite3_step(fAfter)) == SQLITE_ROW) {
        batch.push_back({sqlite3_column_int64(fAfter, 0), sqlite3_column_int(fAfter, 1), text(fAfter, 2),
                         text(fAfter, 3), text(fAfter, 4), text(fAfter, 5), text(fAfter, 6), text(fAfter, 7)});
    }
    // Reset at once: a statement left open would keep its snapshot and hold
    // back the copying of the log into the database.
    sqlite3_reset(fAfter);
    // A step that ends in an error drops the rows already read and the connection, so the caller
    // sees an empty batch, just as when nothing waits.
    if (rc != SQLITE_DONE) {
        close();
        batch.clear();
    }
    return batch;
}

SpoolSummary SqliteSpool::Summary(int64_t afterSeq)
{
    SpoolSummary summary;
    if (!open())
        return summary;
    sqlite3_bind_int64(fSummary, 1, afterSeq);
    // count(*) always yields a row. If the step fails, the summary stays at its defaults.
    if (sqlite3_step(fSummary) == SQLITE_ROW) {
        summary.depth = sqlite3_column_int64(fSummary, 0);
        summary.oldestFiled = text(fSummary, 1);
    }
    sqlite3_reset(fSummary);
    return summary;
}

} // namespace quor000
