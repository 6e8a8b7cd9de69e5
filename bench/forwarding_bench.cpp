// How fast the reference library's forwarder files spooled clockings into a
// PostgreSQL server on loopback, batched, beside the same server's rate of
// single-row durable commits measured in the same run. The forwarder must
// keep up with 20 sites at the serial line's wire-bound rate, and drain a
// spool after an outage several times faster than that intake.
#include "clocking_store.h"
#include "forwarder.h"
#include "postgres_server.h"
#include "sqlite_spool.h"
#include "support/postgres_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kSpooled = 20000;
constexpr int kSingleRows = 400;
constexpr int kSites = 20;
// One clocking exchange (poll, data frame, acknowledgement) is 35 bytes on
// the wire; at 9600 baud, 10 bits a byte.
constexpr double kWireBoundPerLine = 9600.0 / 10.0 / 35.0;

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Each row its own transaction, as a site filing straight into the server
// would commit it.
double singleRowCommitsPerSecond(const PostgresInstance& server)
{
    PGconn* connection = PQconnectdb(server.Uri().toUtf8().constData());
    PQclear(PQexec(connection, "CREATE TABLE single_rows(n INTEGER PRIMARY KEY, record TEXT NOT NULL)"));
    const auto start = SteadyClock::now();
    for (int i = 0; i < kSingleRows; ++i) {
        const std::string n = std::to_string(i);
        const char* values[] = {n.c_str()};
        PQclear(PQexecParams(connection, "INSERT INTO single_rows VALUES($1::integer, '01000123240131080012')", 1,
                             nullptr, values, nullptr, nullptr, 0));
    }
    const double rate = kSingleRows / secondsSince(start);
    PQfinish(connection);
    return rate;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PostgresInstance server;
    if (!server.Start()) {
        std::printf("forwarding: no PostgreSQL server: %s\n", qPrintable(server.Unavailable()));
        return 1;
    }
    const double singleRows = singleRowCommitsPerSecond(server);

    // The spool is filled on a memory file system when there is one: what is
    // measured is the forwarding, not the local disk's sync rate.
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    QTemporaryDir local((memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath())
                        + QStringLiteral("/forwarding-XXXXXX"));
    const std::string database = (local.path() + QStringLiteral("/Quor000.db")).toStdString();
    quor000::ClockingStore store;
    if (!store.Open(database)) {
        std::printf("forwarding: the local database cannot be made\n");
        return 1;
    }
    store.SetSpooling(true);
    const quor000::RecordLayout layout;
    for (int i = 0; i < kSpooled; ++i) {
        char record[32];
        std::snprintf(record, sizeof record, "01%06d2401310800%02d", i, i % 100);
        store.File(11, record, *layout.Read(record), quor000::Origin::Terminal);
    }

    quor000::SqliteSpool spool(database);
    quor000::PostgresServer postgres(server.Uri().toStdString(), "bench");
    quor000::Forwarder forwarder(spool, postgres, {}, {});
    const auto start = SteadyClock::now();
    for (auto now = start; forwarder.Step(now) <= now && forwarder.SentUpTo() < kSpooled;)
        now = SteadyClock::now();
    const double seconds = secondsSince(start);
    if (forwarder.SentUpTo() < kSpooled)
        std::printf("forwarding: stopped at %lld: %s\n", static_cast<long long>(forwarder.SentUpTo()), postgres.LastError().c_str());
    const QStringList stored = server.Rows("SELECT count(*) FROM clockings");
    const double forwarded = kSpooled / seconds;
    const double intake = kSites * kWireBoundPerLine;

    std::printf("forwarding: %d spooled clockings in %.2f s = %.0f/s (%s on the server)\n", kSpooled, seconds,
                forwarded, stored.isEmpty() ? "?" : qPrintable(stored.first()));
    std::printf("  single-row durable commits on the same server: %.0f/s\n", singleRows);
    std::printf("  limit: %d sites at the wire-bound rate of a 9600-baud line (%.1f/s each) = %.0f/s\n", kSites,
                kWireBoundPerLine, intake);
    std::printf("  an outage's spool drains at %.1f times that intake\n", forwarded / intake);
    return forwarder.SentUpTo() == kSpooled && forwarded >= intake ? 0 : 1;
}
