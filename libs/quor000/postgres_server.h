#pragma once

#include "clocking_server.h"

#include <libpq-fe.h>

#include <string>

namespace quor000 {

// Whether a Database setting names a database server (a libpq connection
// URI) rather than an SQLite file.
bool IsServerDatabase(const std::string& database);

// A PostgreSQL server reached through libpq. The clockings of every site go
// into one table keyed by site, element and record, the local database's key
// plus the site.
class PostgresServer : public ClockingServer {
public:
    PostgresServer(std::string uri, std::string site);
    ~PostgresServer() override;
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool Connect() override;
    bool Send(const std::vector<SpooledClocking>& batch) override;
    void Disconnect() override;
    std::string LastError() const override { return fError; }

private:
    bool execute(const char* sql, const char* what);
    void failed(const char* what);

    std::string fUri;
    std::string fSite;
    PGconn* fConnection = nullptr;
    std::string fError;
};

} // namespace quor000
