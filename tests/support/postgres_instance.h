/*
 * Builds a throwaway PostgreSQL cluster when constructed and runs it on demand, so that tests can
 * point the program at Uri() and check tables with Rows(). The constructor and Start() record the
 * first failure in fUnavailable instead of throwing. A non-empty reason makes Start() return
 * false, and callers can skip on Unavailable(). The server's programs run through run(), under the
 * postgres account when the process is root. The destructor stops a running server before the
 * temporary folder that holds its data goes.
 */
#pragma once

#include "support/free_port.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

// A PostgreSQL server of its own for a test or a benchmark: a fresh cluster
// in a temporary folder, listening on a free loopback port, trusted for the
// local account "quorvin". Run as root, the server runs under the system's
// "postgres" account, which the server requires.
class PostgresInstance {
public:
    PostgresInstance()
    {
        fBinDir = serverBinDir();
        if (fBinDir.isEmpty()) {
            fUnavailable = QStringLiteral("no PostgreSQL server programs (initdb, pg_ctl) found: install postgresql");
            return;
        }
        fDataDir = fTemp.path() + QStringLiteral("/data");
        if (geteuid() == 0) {
            const passwd* account = getpwnam("postgres");
            if (!account) {
                fUnavailable = QStringLiteral("running as root and there is no postgres account to run the server");
                return;
            }
            fRunAs = QStringLiteral("postgres");
            // The account must own the temporary folder so that initdb, run as postgres, can
            // create the data folder inside it.
            if (::chown(QFile::encodeName(fTemp.path()).constData(), account->pw_uid, account->pw_gid) != 0) {
                fUnavailable = QStringLiteral("the temporary folder cannot be handed to the postgres account");
                return;
            }
        }
        fPort = FreePort();
        if (fPort == 0) {
            fUnavailable = QStringLiteral("no free loopback port");
            return;
        }
        QString output;
        // The superuser is named quorvin and every local connection is trusted without a password;
        // --no-sync skips flushing files to disk, which speeds up creating a cluster that is
        // thrown away.
        if (!run(QStringLiteral("initdb"),
                 {"-D", fDataDir, "-U", "quorvin", "--auth=trust", "-E", "UTF8", "--no-sync", "--locale=C"},
                 &output))
            fUnavailable = QStringLiteral("initdb failed: ") + output;
    }

    ~PostgresInstance()
    {
        if (fRunning)
            Stop();
    }

    PostgresInstance(const PostgresInstance&) = delete;
    PostgresInstance& operator=(const PostgresInstance&) = delete;

    // Why the server cannot run here; empty when it can.
    const QString& Unavailable() const { return fUnavailable; }

    // Starts the server and waits until it accepts connections.
    bool Start()
    {
        if (!fUnavailable.isEmpty())
            return false;
        QString output;
        fRunning = run(QStringLiteral("pg_ctl"),
                       {"-D", fDataDir, "-l", fDataDir + "/server.log", "-w", "-t", "60", "-o",
                        QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 -k %2").arg(fPort).arg(fDataDir),
                        "start"},
                       &output);
        if (!fRunning)
            fUnavailable = QStringLiteral("pg_ctl start failed: ") + output;
        return fRunning;
    }

    // Stops the server at once, as a crash of its host would for its clients;
    // what it committed stays.
    bool Stop()
    {
        // Fast mode disconnects clients and rolls back their open transactions. If pg_ctl fails,
        // fRunning stays true, so the destructor tries again.
        fRunning = !run(QStringLiteral("pg_ctl"), {"-D", fDataDir, "-m", "fast", "-w", "-t", "60", "stop"});
        return !fRunning;
    }

    // postgres is the database initdb creates, reachable through the trusted quorvin account.
    QString Uri() const { return QStringLiteral("postgresql://quorvin@127.0.0.1:%1/postgres").arg(fPort); }

    // The rows of a query, their columns joined by tabs; empty when the
    // server does not answer.
    QStringList Rows(const char* sql) const
    {
        QStringList rows;
        // Each call opens and closes its own connection. PQconnectdb returns an object even when
        // it fails, and PQfinish still has to free it.
        PGconn* connection = PQconnectdb(Uri().toUtf8().constData());
        if (PQstatus(connection) == CONNECTION_OK) {
            PGresult* result = PQexec(connection, sql);
            // Statements that return no rows, and queries that fail, give an empty list; a NULL
            // value shows as an empty column.
            if (PQresultStatus(result) == PGRES_TUPLES_OK) {
                for (int row = 0; row < PQntuples(result); ++row) {
                    QStringList columns;
                    for (int column = 0; column < PQnfields(result); ++column)
                        columns << QString::fromUtf8(PQgetvalue(result, row, column));
                    rows << columns.join(u'\t');
                }
            }
            PQclear(result);
        }
        PQfinish(connection);
        return rows;
    }

private:
    static QString serverBinDir()
    {
        QProcess config;
        config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
        if (config.waitForFinished(10000) && config.exitCode() == 0) {
            const QString dir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
            if (QFileInfo::exists(dir + QStringLiteral("/initdb")))
                return dir;
        }
        // When pg_config gives no usable folder, the subfolders of /usr/lib/postgresql are tried
        // in reverse name order, taking the first whose bin holds initdb.
        const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                                                         QDir::Name | QDir::Reversed);
        for (const QString& version : versions) {
            const QString dir = QStringLiteral("/usr/lib/postgresql/") + version + QStringLiteral("/bin");
            if (QFileInfo::exists(dir + QStringLiteral("/initdb")))
                return dir;
        }
        return {};
    }

    bool run(const QString& program, const QStringList& arguments, QString* output = nullptr) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(fTemp.path());
        const QString path = fBinDir + u'/' + program;
        // With fRunAs set, the program starts through runuser under that account; the program's
        // path is absolute either way.
        if (fRunAs.isEmpty())
            process.start(path, arguments);
        else
            process.start(QStringLiteral("runuser"), QStringList{"-u", fRunAs, "--", path} + arguments);
        // Success needs a normal exit with code 0 within two minutes. The output, stdout and
        // stderr merged, is kept even on failure so that the reason can be reported.
        const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        if (output)
            *output = QString::fromLocal8Bit(process.readAll());
        return ok;
    }

    // Declared first, so it is destroyed last, after the destructor has stopped the server that
    // uses the folder.
    QTemporaryDir fTemp;
    QString fBinDir;
    QString fDataDir;
    QString fRunAs;
    QString fUnavailable;
    quint16 fPort = 0;
    bool fRunning = false;
};
