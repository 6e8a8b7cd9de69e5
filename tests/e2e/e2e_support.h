#pragma once

#include "support/channel_client.h"
#include "support/free_port.h"
#include "support/temp_program_folder.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

// Starts the real program headless in a program folder that is ready as it
// is; env is the one it starts from, the test's own unless given.
inline bool StartHeadlessIn(QProcess& program, const QString& home, const QStringList& arguments,
                            QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    env.insert("QUORVIN_HOME", home);
    env.insert("QUORVIN_HEADLESS", "1");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home);
    program.start(QStringLiteral(QUORVIN_EXECUTABLE), arguments);
    return program.waitForStarted();
}

// The same in a test's program folder, which gets the HTTP library the
// program cannot start without.
inline bool StartHeadless(QProcess& program, const TempProgramFolder& folder, const QStringList& arguments,
                          QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    folder.installDelivered("QuorHTTP.so");
    return StartHeadlessIn(program, folder.path(), arguments, std::move(env));
}

// Connects to the program's command channel as soon as it listens.
inline bool ReachChannel(QProcess& program, const TempProgramFolder& folder, ChannelClient& client)
{
    const QString socketPath = folder.file("Quorvin.sock");
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && program.state() == QProcess::Running) {
        if (QFileInfo::exists(socketPath) && client.Connect(socketPath))
            return true;
        program.waitForFinished(50);
    }
    return false;
}

// Asks over the channel until acquisition runs (the auto-start takes two
// seconds).
inline bool AwaitAcquiring(QProcess& program, ChannelClient& client)
{
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        client.SendLines({"ISREADY"});
        if (client.NextLines() == QStringList{"ISREADY", "OK"})
            return true;
        program.waitForFinished(100);
    }
    return false;
}

// A program folder with the delivered catalogue and reference library for
// the real program, which is killed should a test leave it running.
class HeadlessProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered("Quorvin.Msg");
        folder.installDelivered("Quor000.so");
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    TempProgramFolder folder;
    QProcess program;
};

// A terminal's block in the structure file: an RM5100 numbered id at address.
inline QByteArray Terminal(int id, int address)
{
    return QStringLiteral("    %1 RM5100\n      DESCR 'T%1'\n      ADDRESS %2\n      TYPE 0\n      PROGRAMMABLE FALSE\n"
                          "      COMPRESSED FALSE\n      IDMODE 0\n      IDLENGTH 0\n      IDVALUE ''\n    END\n")
        .arg(id)
        .arg(address)
        .toLatin1();
}

// A serial line numbered id on COM1 with terminals 1 and 2 (elements
// 10 * id + address).
inline QByteArray ComLine(int id)
{
    return QStringLiteral("  %1 COM\n    DESCR 'Bus'\n    LINE 0\n    SPEED 9600\n    PARITY N\n    BITS 8\n"
                          "    STOPBITS 1\n    PAUSETIME 5\n    DATATIME 300\n    EOTTIME 150\n    INTERVAL 100\n")
               .arg(id)
               .toLatin1()
        + Terminal(10 * id + 1, 1) + Terminal(10 * id + 2, 2) + "  END\n";
}

// A terminal-server line numbered id with terminals 1 and 2 (elements
// 10 * id + address) reached at the simulator's "127.0.0.1:port".
inline QByteArray TServerLine(int id, const QString& endpoint)
{
    const QString port = endpoint.section(u':', 1);
    return QStringLiteral("  %1 TSERVER\n    DESCR 'Server %1'\n    ADDRESS '127.0.0.1'\n    PORT '%2'\n"
                          "    PAUSETIME 20\n    DATATIME 500\n    EOTTIME 500\n    INTERVAL 100\n    RETRYDELAY 1000\n")
               .arg(id)
               .arg(port)
               .toLatin1()
        + Terminal(10 * id + 1, 1) + Terminal(10 * id + 2, 2) + "  END\n";
}

// Runs SQL on a database of the reference library; row, when given, gets
// each row of the result.
inline int Sql(const QString& database, const char* sql, int (*row)(void*, int, char**, char**) = nullptr,
               void* data = nullptr)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open(QFile::encodeName(database).constData(), &db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql, row, data, nullptr);
    sqlite3_close(db);
    return rc;
}

// The reference library's table of answers, made before the library first
// opens its database: a badge's clockings are answered with a relay command
// and a message for the display.
inline constexpr const char* kAnswersTable =
    "CREATE TABLE IF NOT EXISTS answers(badge TEXT PRIMARY KEY, relay TEXT NOT NULL DEFAULT '0',"
    " relay_state TEXT NOT NULL DEFAULT '0', message_no INTEGER NOT NULL DEFAULT 0,"
    " message TEXT NOT NULL DEFAULT '');";

// What the reference library filed in a database: record -> element numbers
// it was filed under.
inline std::map<QString, QStringList> FiledRecords(const QString& database)
{
    QProcess list;
    list.start(QStringLiteral(QUORVIN_PROGRAM_DIR "/quor000_list"), {database});
    list.waitForFinished(20000);
    std::map<QString, QStringList> records;
    for (const QByteArray& row : list.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = row.split('\t');
        if (fields.size() == 6)
            records[QString::fromLatin1(fields[5])] << QString::fromLatin1(fields[1]);
    }
    return records;
}

inline std::map<QString, QStringList> FiledRecords(const TempProgramFolder& folder)
{
    return FiledRecords(folder.file("Quor000.db"));
}

// The delivered catalogue's text of a key, empty when it has none.
inline QString CatalogueText(const TempProgramFolder& folder, const char* key)
{
    const QByteArray catalogue = folder.read("Quorvin.Msg");
    const QByteArray prefix = QByteArray("\n") + key + "=";
    const qsizetype at = catalogue.indexOf(prefix);
    if (at < 0)
        return {};
    const qsizetype from = at + prefix.size();
    return QString::fromUtf8(catalogue.mid(from, catalogue.indexOf('\r', from) - from)).trimmed();
}

// One GET to the monitor's status endpoint: the body, empty when there was
// no whole answer.
inline QByteArray HttpGet(quint16 port, const QByteArray& path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // Read up to the length the head announces; a server that keeps the
    // connection open would otherwise cost the whole wait.
    QByteArray answer;
    const auto complete = [&answer] {
        const qsizetype body = answer.indexOf("\r\n\r\n");
        if (body < 0)
            return false;
        static const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = length.match(QString::fromLatin1(answer.left(body)));
        return match.hasMatch() && answer.size() - body - 4 >= match.captured(1).toLongLong();
    };
    while (!complete() && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    const qsizetype body = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.1 200") || body < 0)
        return {};
    return answer.mid(body + 4);
}
