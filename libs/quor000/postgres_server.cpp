#include "postgres_server.h"

#include <string_view>

namespace quor000 {
namespace {

// The site's clockings as the local database holds them, with its name in
// the key: element numbers repeat from one site to the next.
constexpr const char* kTable =
    "CREATE TABLE IF NOT EXISTS clockings("
    " site TEXT NOT NULL,"
    " element INTEGER NOT NULL,"
    " record TEXT NOT NULL,"
    " terminal TEXT NOT NULL,"
    " badge TEXT NOT NULL,"
    " stamp TEXT NOT NULL,"
    " cause TEXT NOT NULL,"
    " filed TEXT NOT NULL,"
    " received TIMESTAMPTZ NOT NULL DEFAULT now(),"
    " PRIMARY KEY(site, element, record))";

constexpr int kColumns = 8;

std::string insertFor(std::size_t rows)
{
    std::string sql = "INSERT INTO clockings(site, element, record, terminal, badge, stamp, cause, filed) VALUES";
    int parameter = 1;
    for (std::size_t row = 0; row < rows; ++row) {
        sql += row == 0 ? "(" : ",(";
        for (int column = 0; column < kColumns; ++column) {
            sql += (column == 0 ? "$" : ",$") + std::to_string(parameter++);
            if (column == 1)
                sql += "::integer";
        }
        sql += ")";
    }
    return sql + " ON CONFLICT (site, element, record) DO NOTHING";
}

} // namespace

bool IsServerDatabase(const std::string& database)
{
    const std::string_view value(database);
    return value.starts_with("postgresql://") || value.starts_with("postgres://");
}

PostgresServer::PostgresServer(std::string uri, std::string site)
    : fUri(std::move(uri)), fSite(std::move(site))
{
}

PostgresServer::~PostgresServer()
{
    Disconnect();
}

bool PostgresServer::Connect()
{
    Disconnect();
    // Bounds on every wait, so that a server gone silent costs a retry
    // rather than a forwarder stuck until the kernel gives up; what the URI
    // sets itself comes after them and wins.
    const char* const keywords[] = {"connect_timeout", "tcp_user_timeout", "keepalives_idle", "dbname", nullptr};
    const char* const values[] = {"5", "15000", "10", fUri.c_str(), nullptr};
    fConnection = PQconnectdbParams(keywords, values, 1);
    if (!fConnection || PQstatus(fConnection) != CONNECTION_OK) {
        failed("connect");
        return false;
    }
    // Records are bytes from terminals: read as Latin-1 every byte is a
    // character, so no clocking can be refused for its encoding. A batch
    // counts as sent only once its commit is on the server's disk.
    if (PQsetClientEncoding(fConnection, "LATIN1") != 0) {
        failed("set the client encoding");
        return false;
    }
    if (!execute("SET synchronous_commit TO on", "set synchronous_commit"))
        return false;
    // Looked for first: an account that may only insert still finds the
    // table that an administrator made.
    PGresult* found = PQexec(fConnection, "SELECT to_regclass('clockings') IS NOT NULL");
    const bool queried = PQresultStatus(found) == PGRES_TUPLES_OK && PQntuples(found) == 1;
    const bool exists = queried && std::string_view(PQgetvalue(found, 0, 0)) == "t";
    PQclear(found);
    if (!queried) {
        failed("look for the table");
        return false;
    }
    return exists || execute(kTable, "create the table");
}

bool PostgresServer::execute(const char* sql, const char* what)
{
    PGresult* result = PQexec(fConnection, sql);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok)
        failed(what);
    return ok;
}

bool PostgresServer::Send(const std::vector<SpooledClocking>& batch)
{
    if (!fConnection) {
        fError = "not connected";
        return false;
    }
    if (batch.empty())
        return true;
    std::vector<std::string> elements;
    elements.reserve(batch.size());
    std::vector<const char*> values;
    values.reserve(batch.size() * kColumns);
    for (const SpooledClocking& c : batch) {
        elements.push_back(std::to_string(c.elementNo));
        const std::string* const fields[kColumns] = {&fSite,     &elements.back(), &c.record, &c.terminal,
                                                     &c.badge,   &c.stamp,         &c.cause,  &c.filed};
        for (const std::string* field : fields)
            values.push_back(field->c_str());
    }
    // One statement is one transaction: the whole batch or none of it.
    PGresult* result = PQexecParams(fConnection, insertFor(batch.size()).c_str(), static_cast<int>(values.size()),
                                    nullptr, values.data(), nullptr, nullptr, 0);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok)
        failed("insert");
    return ok;
}

void PostgresServer::Disconnect()
{
    if (fConnection)
        PQfinish(fConnection);
    fConnection = nullptr;
}

void PostgresServer::failed(const char* what)
{
    std::string message = fConnection ? PQerrorMessage(fConnection) : "out of memory";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    fError = std::string(what) + ": " + message;
}

} // namespace quor000
