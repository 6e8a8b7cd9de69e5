// Lists what the reference interface library has filed:
//   quor000_list DATABASE [BADGE]
// one clocking per line: when it was filed, element, badge, date and time,
// cause, and the record as the terminal sent it.
#include <sqlite3.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s DATABASE [BADGE]\n", argv[0]);
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", argv[1], db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return 1;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* rows = nullptr;
    const char* sql = "SELECT filed, element, badge, stamp, cause, record FROM clockings"
                      " WHERE ?1 IS NULL OR badge = ?1 ORDER BY filed, element, record";
    if (sqlite3_prepare_v2(db, sql, -1, &rows, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", argv[1], sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    if (argc == 3)
        sqlite3_bind_text(rows, 1, argv[2], -1, SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        std::printf("%s\t%d\t%s\t%s\t%s\t%s\n", sqlite3_column_text(rows, 0), sqlite3_column_int(rows, 1),
                    sqlite3_column_text(rows, 2), sqlite3_column_text(rows, 3), sqlite3_column_text(rows, 4),
                    sqlite3_column_text(rows, 5));
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", argv[1], sqlite3_errmsg(db));
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return ok ? 0 : 1;
}
