#pragma once

#include "record_layout.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quor000 {

// A clocking as the database keys it, and as its backup line names it.
struct ClockingKey {
    int32_t elementNo = 0;
    std::string record;
};

// Who offered a clocking: a terminal through the save entry, or the
// recovery through the reload entry. Duplicates are counted apart for each.
enum class Origin { Terminal, Recovery };

// The SQLite database the library files clockings in. Every filing is one
// transaction, durable when it returns (write-ahead log, full sync).
//
// A filed clocking's backup line is written after its commit, so the
// database keeps the clockings whose line is not yet known to be written:
// a clocking is marked in its filing's transaction and unmarked in the next
// transaction once its line is written. Whatever a stop interrupts, the marks
// name every clocking whose line may be missing.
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
        // Its backup line is still to be written: a new clocking, or one
        // filed before whose line is not known to be written.
        bool backupDue = false;
    };

    // Opens (creating or completing the tables when needed) the database;
    // false when it cannot.
    bool Open(const std::string& path);
    // Lines written but not yet unmarked stay marked: the next Open finds
    // them at the end of the backup file.
    void Close();
    bool IsOpen() const { return fDb != nullptr; }

    // A clocking already in the database is not filed twice, but counted;
    // either way its badge's answer comes back with it.
    Result File(int32_t elementNo, const std::string& record, const ClockingFields& fields, Origin origin);

    // The clockings still marked as waiting for their backup line.
    std::vector<ClockingKey> BackupDue();
    // The backup line of a clocking is written: its mark goes with the next
    // transaction, which spares every filing a commit of its own.
    void BackupWritten(ClockingKey key);

    // Spooling on: every clocking filed from now on also waits in the spool
    // for the database server.
    void SetSpooling(bool on) { fSpooling = on; }
    // The server has committed the spooled clockings up to this one: they
    // leave the spool with the next transaction. Until then a restart sends
    // them again, which the server's key makes harmless.
    void Sent(int64_t upTo);

    // Applies at once what BackupWritten and Sent were told; false when it
    // could not.
    bool CommitPending();

private:
    bool prepare();
    bool run(sqlite3_stmt* statement);
    bool bindKeyAndRun(sqlite3_stmt* statement, int32_t elementNo, const std::string& record);
    bool applyPending();
    void pendingApplied();
    bool isBackupDue(int32_t elementNo, const std::string& record);
    std::string answerFor(const std::string& badge);

    sqlite3* fDb = nullptr;
    sqlite3_stmt* fBegin = nullptr;
    sqlite3_stmt* fInsert = nullptr;
    sqlite3_stmt* fMarkDue = nullptr;
    sqlite3_stmt* fUnmark = nullptr;
    sqlite3_stmt* fIsDue = nullptr;
    sqlite3_stmt* fSpool = nullptr;
    sqlite3_stmt* fForgetSent = nullptr;
    sqlite3_stmt* fCountDuplicate = nullptr;
    sqlite3_stmt* fAnswer = nullptr;
    sqlite3_stmt* fCommit = nullptr;
    sqlite3_stmt* fRollback = nullptr;
    std::vector<ClockingKey> fWritten;
    bool fSpooling = false;
    int64_t fSentUpTo = 0;
    int64_t fForgottenUpTo = 0;
};

} // namespace quor000
