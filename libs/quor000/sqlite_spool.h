#pragma once

#include "clocking_spool.h"

#include <sqlite3.h>

#include <string>

namespace quor000 {

// The spool of the library's own database, read on a connection of its own.
// It only reads, one statement at a time: in write-ahead-log mode a reader
// never holds up a filing.
class SqliteSpool : public ClockingSpool {
public:
    explicit SqliteSpool(std::string path);
    ~SqliteSpool() override;
    SqliteSpool(const SqliteSpool&) = delete;
    SqliteSpool& operator=(const SqliteSpool&) = delete;

    std::vector<SpooledClocking> After(int64_t seq, std::size_t most) override;
    SpoolSummary Summary(int64_t afterSeq) override;

private:
    bool open();
    void close();

    std::string fPath;
    sqlite3* fDb = nullptr;
    sqlite3_stmt* fAfter = nullptr;
    sqlite3_stmt* fSummary = nullptr;
};

} // namespace quor000
