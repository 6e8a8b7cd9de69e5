// Lists what the reference interface library has filed:
//   quor000_list DATABASE [BADGE]
// one clocking per line: when it was filed, element, badge, date and time,
// cause, and the record as the terminal sent it;
//   quor000_list --figures DATABASE
// the library's counts, one "name<TAB>value" per line (the clockings offered
// again that were already filed, from terminals and from recoveries).
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

namespace {

// Columns of text separated by tabs, one row a line.
bool printRows(sqlite3_stmt* rows)
{
    int rc;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(rows);
        for (int i = 0; i < columns; ++i) {
            const unsigned char* text = sqlite3_column_text(rows, i);
            std::printf("%s%s", i > 0 ? "\t" : "", text ? reinterpret_cast<const char*>(text) : "");
        }
        std::printf("\n");
    }
    return rc == SQLITE_DONE;
}

bool hasTable(sqlite3* db, const char* name)
{
    sqlite3_stmt* query = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &query,
                           nullptr)
        == SQLITE_OK) {
        sqlite3_bind_text(query, 1, name, -1, SQLITE_STATIC);
        found = sqlite3_step(query) == SQLITE_ROW;
    }
    sqlite3_finalize(query);
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    const bool figures = argc == 3 && std::strcmp(argv[1], "--figures") == 0;
    if (argc < 2 || argc > 3 || (!figures && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: %s DATABASE [BADGE]\n       %s --figures DATABASE\n", argv[0], argv[0]);
        return 2;
    }
    const char* path = figures ? argv[2] : argv[1];
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", path, db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return 1;
    }
    sqlite3_busy_timeout(db, 5000);
    // A database the library has not opened since it began counting has no
    // figures yet: nothing to show rather than an error.
    if (figures && !hasTable(db, "figures")) {
        sqlite3_close(db);
        return 0;
    }
    sqlite3_stmt* rows = nullptr;
    const char* sql = figures ? "SELECT name, value FROM figures ORDER BY name"
                              : "SELECT filed, element, badge, stamp, cause, record FROM clockings"
                                " WHERE ?1 IS NULL OR badge = ?1 ORDER BY filed, element, record";
    if (sqlite3_prepare_v2(db, sql, -1, &rows, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", path, sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    if (!figures && argc == 3)
        sqlite3_bind_text(rows, 1, argv[2], -1, SQLITE_STATIC);
    const bool ok = printRows(rows);
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", path, sqlite3_errmsg(db));
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return ok ? 0 : 1;
}
