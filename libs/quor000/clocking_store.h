#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace quor000 {

// What a record holds, read with the clocking layout.
struct ClockingFields {
    std::string terminal;
    std::string badge;
    std::string stamp;   // "yyyy-mm-dd hh:mm"
    std::string cause;
};

// The SQLite database the library files clockings in. Every filing is one
// transaction, durable when it returns (write-ahead log, full sync).
class ClockingStore {
public:
    ClockingStore() = default;
    ~ClockingStore();
    ClockingStore(const ClockingStore&) = delete;
    ClockingStore& operator=(const ClockingStore&) = delete;

    enum class Filed { Stored, AlreadyStored, Failed };
    struct Result {
        Filed filed = Filed::Failed;
        // The badge's answer from the answers table, empty when it has none.
        std::string answer;
    };

    // Opens (creating when needed) the database; false when it cannot.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fDb != nullptr; }
    const std::string& Path() const { return fPath; }

    // A clocking already in the database is not filed twice; either way its
    // badge's answer comes back with it.
    Result File(int32_t elementNo, const std::string& record, const ClockingFields& fields);

private:
    bool prepare();
    bool run(sqlite3_stmt* statement);
    std::string answerFor(const std::string& badge);

    sqlite3* fDb = nullptr;
    sqlite3_stmt* fBegin = nullptr;
    sqlite3_stmt* fInsert = nullptr;
    sqlite3_stmt* fAnswer = nullptr;
    sqlite3_stmt* fCommit = nullptr;
    sqlite3_stmt* fRollback = nullptr;
    std::string fPath;
};

} // namespace quor000
