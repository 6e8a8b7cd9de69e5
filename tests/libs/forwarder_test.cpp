/*
 * Checks the Forwarder, which moves spooled clockings to a server in batches, by driving it one
 * Step(now) at a time against an in-memory spool and server. The fixture wires the spool, the
 * server and a collector of reports into one Forwarder and moves the time point by hand, so each
 * Step returns when the forwarder next wants to run. The first tests cover batch order, growing
 * retry pauses while the server refuses, and resending a batch whose commit went unconfirmed.
 * Later tests cover choosing a server database by its URI, a SQLite spool that resumes after a
 * restart, and the layout of the spool status file.
 */
#include "clocking_store.h"
#include "forwarder.h"
#include "postgres_server.h"
#include "spool_status.h"
#include "sqlite_spool.h"

#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using namespace quor000;
using namespace std::chrono_literals;
using Clock = Forwarder::Clock;

// Sequence numbers start at 1 and rise by one with each added row, and rows are never removed, so
// After and Summary always see the whole history.
class MemorySpool : public ClockingSpool {
public:
    void Add(int count)
    {
        for (int i = 0; i < count; ++i) {
            SpooledClocking c;
            // Pre-increment makes the first row seq 1, which the batch expectations depend on.
            c.seq = ++fLastSeq;
            c.elementNo = 5;
            // The suffix keeps the last three digits of 1000 + seq, so seq 7 gives "007" and each
            // record stays distinct while seq is below 1000.
            c.record = "0100012324013108" + std::to_string(1000 + c.seq).substr(1);
            // The second is 10 + seq, so row 1 is filed at "08:00:11.000", the oldest value the
            // unreachable-server test expects.
            c.filed = "2024-01-31 08:00:" + std::to_string(10 + c.seq) + ".000";
            fRows.push_back(c);
        }
    }

    // Scans every row in insertion order and keeps those past seq until the cap is reached, so the
    // batch comes back ascending.
    std::vector<SpooledClocking> After(int64_t seq, std::size_t most) override
    {
        std::vector<SpooledClocking> batch;
        for (const SpooledClocking& c : fRows) {
            if (c.seq > seq && batch.size() < most)
                batch.push_back(c);
        }
        return batch;
    }

    SpoolSummary Summary(int64_t afterSeq) override
    {
        // Using the row count as the cap makes After return everything left, so depth counts all
        // unsent rows and the oldest is the first of them, or empty when none are left.
        const std::vector<SpooledClocking> left = After(afterSeq, fRows.size());
        return {static_cast<int64_t>(left.size()), left.empty() ? std::string() : left.front().filed};
    }

private:
    std::vector<SpooledClocking> fRows;
    int64_t fLastSeq = 0;
};

// A server that keeps what it committed by key, as the real table does.
class MemoryServer : public ClockingServer {
public:
    // Connect, Send and LastError all read this flag, so a test can switch it mid-run to bring the
    // server back.
    bool reachable = true;
    // The next send is committed but its answer is lost on the way back.
    bool loseNextAnswer = false;
    int connects = 0;
    std::vector<std::vector<int64_t>> batches;  // seqs of each committed batch
    // Keyed by element and record, so a resent clocking overwrites its entry instead of adding
    // one; the tests count entries to prove each clocking is stored once.
    std::map<std::pair<int32_t, std::string>, int> stored;

    bool Connect() override
    {
        ++connects;
        // The connection counts as open only if the server was reachable at the time Connect was
        // called.
        fConnected = reachable;
        return reachable;
    }
    bool Send(const std::vector<SpooledClocking>& batch) override
    {
        if (!fConnected || !reachable)
            return false;
        // The batch is recorded and stored before the lost answer is checked, so a false return
        // can still mean the rows were committed.
        batches.emplace_back();
        for (const SpooledClocking& c : batch) {
            batches.back().push_back(c.seq);
            stored[{c.elementNo, c.record}] = 1;
        }
        if (loseNextAnswer) {
            loseNextAnswer = false;
            return false;
        }
        return true;
    }
    void Disconnect() override { fConnected = false; }
    // The error text depends only on reachability, so a refused connection and a lost answer can
    // be told apart in reports.
    std::string LastError() const override { return reachable ? "answer lost" : "connection refused"; }

private:
    bool fConnected = false;
};

class Forwarding : public ::testing::Test {
protected:
    Forwarder::Pace pace()
    {
        Forwarder::Pace p;
        // A batch size of 3 splits seven rows into batches of 3, 3 and 1.
        p.batchSize = 3;
        return p;
    }

    // Steps while there is work due now; returns when it next wants a step.
    Clock::time_point runUntilIdle()
    {
        // Time never advances inside this loop; it stops at the first step that asks for a time
        // after now.
        Clock::time_point next = forwarder.Step(now);
        while (next <= now)
            next = forwarder.Step(now);
        return next;
    }

    MemorySpool spool;
    MemoryServer server;
    std::vector<ForwarderReport> reports;
    // Declared after spool, server and reports, so those members are built before the forwarder
    // that is handed them.
    Forwarder forwarder{spool, server, [this](const ForwarderReport& r) { reports.push_back(r); }, pace()};
    // Starts one hour past the clock's epoch.
    Clock::time_point now = Clock::time_point() + 1h;
};

} // namespace

TEST_F(Forwarding, SendsInOrderInBatchesAndWaitsForTheNextClocking)
{
    spool.Add(7);
    // The link came up with clockings waiting: that the spool drained is
    // told at the next report, and then nothing until a new clocking.
    EXPECT_EQ(runUntilIdle(), now + 5s);
    // Seven rows with a batch size of 3 leave in order as {1,2,3}, {4,5,6}, {7}.
    EXPECT_EQ(server.batches, (std::vector<std::vector<int64_t>>{{1, 2, 3}, {4, 5, 6}, {7}}));
    EXPECT_EQ(forwarder.SentUpTo(), 7);
    EXPECT_EQ(forwarder.Link(), LinkState::Up);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back().spool.depth, 7);
    // Moving to the 5 s the forwarder asked for makes the report of the drained spool due.
    now += 5s;
    EXPECT_EQ(runUntilIdle(), Clock::time_point::max());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back().spool.depth, 0);
    EXPECT_EQ(reports.back().spool.oldestFiled, "");
    // The new row goes out on the connection already open, so the connect count stays at 1.
    spool.Add(1);
    EXPECT_EQ(runUntilIdle(), Clock::time_point::max()) << "a spool that drains at once is not told";
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(server.batches.back(), std::vector<int64_t>{8});
    EXPECT_EQ(server.connects, 1);
}

TEST_F(Forwarding, UnreachableServerIsRetriedWithGrowingPausesAndTheLinkReported)
{
    server.reachable = false;
    spool.Add(4);
    const Clock::time_point start = now;
    std::vector<Clock::duration> attempts;
    // Each pass jumps now to the time the forwarder asked for; 100 steps bounds the loop if fewer
    // than seven attempts ever happen.
    for (int step = 0; step < 100 && attempts.size() < 7; ++step) {
        const int before = server.connects;
        const Clock::time_point next = forwarder.Step(now);
        if (server.connects > before)
            attempts.push_back(now - start);
        ASSERT_GT(next, now) << "nothing to do at once while the server is out of reach";
        now = next;
    }
    // The gaps between attempts are 1, 2, 4 and 8 s, then stay at 10 s.
    EXPECT_EQ(attempts, (std::vector<Clock::duration>{0s, 1s, 3s, 7s, 15s, 25s, 35s}));
    EXPECT_EQ(forwarder.SentUpTo(), 0);

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().link, LinkState::Down);
    EXPECT_TRUE(reports.front().linkChanged);
    EXPECT_EQ(reports.front().error, "connection refused");
    EXPECT_EQ(reports.front().spool.depth, 4);
    EXPECT_EQ(reports.front().spool.oldestFiled, "2024-01-31 08:00:11.000");
    int changes = 0;
    // Starts at the second report, because the first one carries the change to Down.
    for (std::size_t i = 1; i < reports.size(); ++i) {
        changes += reports[i].linkChanged;
        EXPECT_EQ(reports[i].spool.depth, 4);
    }
    EXPECT_EQ(changes, 0) << "each failed attempt is not a change of the link";
    EXPECT_GE(reports.size(), 5u) << "what waits is told every few seconds";

    server.reachable = true;
    reports.clear();
    now = runUntilIdle();
    // The connect limit keeps the loop finite if the link never comes up.
    while (server.connects < 10 && forwarder.Link() != LinkState::Up)
        now = runUntilIdle();
    EXPECT_EQ(forwarder.Link(), LinkState::Up);
    EXPECT_EQ(forwarder.SentUpTo(), 4);
    const auto up = std::find_if(reports.begin(), reports.end(), [](const ForwarderReport& r) { return r.linkChanged; });
    ASSERT_NE(up, reports.end());
    EXPECT_EQ(up->link, LinkState::Up);
    EXPECT_EQ(up->spool.depth, 4) << "told as the link comes back, before the spool drains";
}

TEST_F(Forwarding, BatchWhoseCommitIsNotConfirmedIsSentAgainAndStoredOnce)
{
    spool.Add(5);
    // The first batch {1,2,3} is committed but Send reports failure, so the forwarder must treat
    // the link as lost.
    server.loseNextAnswer = true;
    const Clock::time_point retry = runUntilIdle();
    EXPECT_EQ(forwarder.Link(), LinkState::Down);
    EXPECT_EQ(forwarder.SentUpTo(), 0) << "not marked sent without the server's word";
    EXPECT_EQ(retry, now + 1s) << "the first retry after a lost link comes quickly";
    now = retry;
    runUntilIdle();
    EXPECT_EQ(forwarder.SentUpTo(), 5);
    // {1,2,3} is committed twice, yet stored stays at five entries because the server keys rows by
    // element and record.
    EXPECT_EQ(server.batches, (std::vector<std::vector<int64_t>>{{1, 2, 3}, {1, 2, 3}, {4, 5}}));
    EXPECT_EQ(server.stored.size(), 5u);
}

TEST(ServerDatabase, ChosenByTheConnectionUri)
{
    const std::vector<std::pair<std::string, bool>> cases{
        {"Quor000.db", false},
        {"/var/lib/quorvin/site.db", false},
        {"postgresql://quorvin@db.example/payroll", true},
        {"postgres://127.0.0.1:5433/payroll?sslmode=require", true},
        {"postgresql:relative.db", false},
        {"POSTGRESQL://host/db", false},
        {"", false},
    };
    for (const auto& [database, server] : cases)
        EXPECT_EQ(IsServerDatabase(database), server) << database;
}

// The local side as the library runs it: clockings filed in SQLite wait in
// the spool, what the server committed leaves with the next filing, and a
// new forwarder after a restart starts from what is left.
TEST(LocalSpool, ResumesAfterARestartAndNeverCoversALaterClocking)
{
    TempProgramFolder folder;
    const std::string database = folder.file("Quor000.db").toStdString();
    const RecordLayout layout;
    ClockingStore store;
    ASSERT_TRUE(store.Open(database));
    store.SetSpooling(true);
    // Serial 4 builds "0100" + "1004" + "240131080012"; ASSERT_TRUE inside the lambda only leaves
    // the lambda, not the test.
    auto file = [&](int serial) {
        const std::string record = "0100" + std::to_string(1000 + serial) + "240131080012";
        const auto fields = layout.Read(record);
        ASSERT_TRUE(fields) << record;
        EXPECT_EQ(store.File(7, record, *fields, Origin::Terminal).filed, ClockingStore::Filed::Stored);
    };
    MemoryServer server;
    Forwarder::Pace pace;
    pace.batchSize = 2;
    // A default time point is enough here: each loop steps until the forwarder asks for a later
    // time.
    Clock::time_point now;
    {
        SqliteSpool spool(database);
        Forwarder forwarder(spool, server, {}, pace);
        for (int i = 1; i <= 3; ++i)
            file(i);
        while (forwarder.Step(now) <= now) {
        }
        EXPECT_EQ(forwarder.SentUpTo(), 3);
        EXPECT_EQ(spool.Summary(forwarder.SentUpTo()).depth, 0);
        // Telling the store what was sent and committing removes those rows from the spool.
        store.Sent(forwarder.SentUpTo());
        ASSERT_TRUE(store.CommitPending());
        EXPECT_EQ(spool.Summary(0).depth, 0) << "the spool is empty once the sent rows are forgotten";
        // Numbers go on from where they were, though the spool is empty.
        file(4);
        EXPECT_EQ(spool.Summary(forwarder.SentUpTo()).depth, 1);
        while (forwarder.Step(now) <= now) {
        }
        EXPECT_EQ(forwarder.SentUpTo(), 4);
        // Clocking 4 was sent but never reported to the store, and 5 was filed but not yet sent,
        // so both are still in the spool when this scope ends.
        file(5);
    }
    store.Close();
    ASSERT_TRUE(store.Open(database));
    SqliteSpool spool(database);
    // A new forwarder starts from the spool's content, so 4 and 5 leave together in one batch of
    // 2.
    Forwarder restarted(spool, server, {}, pace);
    const std::size_t before = server.batches.size();
    while (restarted.Step(now) <= now) {
    }
    ASSERT_EQ(server.batches.size(), before + 1);
    EXPECT_EQ(server.batches.back(), (std::vector<int64_t>{4, 5}))
        << "what was sent but not forgotten goes again, what was forgotten does not";
    // Clocking 4 is resent, yet the count stays at five because the server keys rows by element
    // and record.
    EXPECT_EQ(server.stored.size(), 5u);
    const std::vector<SpooledClocking> left = spool.After(0, 10);
    ASSERT_EQ(left.size(), 2u);
    // Clocking 4's record splits into badge "001004", stamp "2024-01-31 08:00" and cause "12", and
    // element 7 comes from the File call.
    EXPECT_EQ(left[0].record, "010010042401310800" "12");
    EXPECT_EQ(left[0].badge, "001004");
    EXPECT_EQ(left[0].stamp, "2024-01-31 08:00");
    EXPECT_EQ(left[0].cause, "12");
    EXPECT_EQ(left[0].elementNo, 7);
}

TEST(SpoolStatus, IsASectionOfKeysReplacedWhole)
{
    TempProgramFolder folder;
    const std::string path = folder.file("Quor000.Spool").toStdString();
    // The oldest filed time is written as "2024-01-31T08:00:12", with a T and without its
    // milliseconds.
    ASSERT_TRUE(WriteSpoolStatus(path, "down", {12, "2024-01-31 08:00:12.345"}));
    const QByteArray status = folder.read("Quor000.Spool");
    EXPECT_TRUE(status.startsWith("[Spool]\r\nDepth=12\r\nOldestUnsent=2024-01-31T08:00:12\r\nLink=down\r\nUpdated="))
        << status.toStdString();
    // An empty summary writes Depth=0 and an empty OldestUnsent.
    ASSERT_TRUE(WriteSpoolStatus(path, "up", {}));
    EXPECT_TRUE(folder.read("Quor000.Spool").startsWith("[Spool]\r\nDepth=0\r\nOldestUnsent=\r\nLink=up\r\n"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"Quor000.Spool"}) << "no temporary file left";
}
