/*
 * Tests the status report. CollectStatus builds a snapshot from the net, the delivery counters,
 * the clock watch, the acquisition state, the start time and the forwarder's spool figures.
 * StatusJson and StatusMetrics render that one snapshot, AnswerStatusRequest chooses an answer by
 * method and path, StatusPage builds the HTML page, and tStatusServer serves these over HTTP
 * within a request-size and a connection limit. The fixture freezes the clock, loads the message
 * catalogue and a small structure, and TearDown undoes these steps in reverse order; the server
 * tests add real loopback clients on top.
 */
#include "config/messages.h"
#include "config/options.h"
#include "model/net.h"
#include "model/structure_loader.h"
#include "status/spool_figures.h"
#include "status/status_json.h"
#include "status/status_metrics.h"
#include "status/status_page.h"
#include "status/status_server.h"

#include "support/structure_text.h"
#include "support/temp_program_folder.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Method = QHttpServerRequest::Method;

// Line 1 with terminals 11 (in error) and 12 (disabled), and terminal 13,
// which has a sub-terminal 131; the clock frozen at 9 March 2026, 14:05:30.
class StatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Clock::Freeze(platform::EncodeDateTime({2026, 3, 9}, {14, 5, 30}));
        // The catalogue is installed under its language name and renamed to the name InitMessages
        // reads.
        folder.installDelivered("Quorvin.en.Msg");
        QFile::rename(folder.file("Quorvin.en.Msg"), folder.file("Quorvin.Msg"));
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitModelLists();
        using namespace structure_text;
        const QByteArray hall = Terminal(2, 13, "TALON", "Hall", 3, Terminal(3, 131, "MIRAL", "East", 1));
        const QByteArray text = Root(SerialLine(1, 1, 0, Terminal(2, 11, "RM5100", "Gate \"A\"", 1)
                                                            + Terminal(2, 12, "RM5100", "Canteen", 2) + hall));
        tStructureRead read = ReadStructureLines(QString::fromLatin1(text).split(u'\n'));
        ASSERT_TRUE(read.Ok()) << read.error.code;
        SetNetRoot(std::move(read.root));
        // Stepping the clock back 600 seconds before SetInError dates terminal 11's error to
        // 13:55:30, which the error-since field and the 600 error seconds check.
        platform::Clock::Advance(-600);
        NetRoot()->FindById(11)->SetInError();
        platform::Clock::Advance(600);
        NetRoot()->FindById(12)->fEnabled = false;
        counters = std::make_unique<tDeliveryCounters>(folder.file("Quorvin.Cnt"));
    }

    void TearDown() override
    {
        // The counters go first, then the net, the messages and last the frozen clock.
        counters.reset();
        FreeNetRoot();
        DoneMessages();
        platform::Clock::UseSystemTime();
    }

    tStatusSnapshot snapshot(const QString& acquisition = QStringLiteral("running"))
    {
        // Times are in days, so the start lies 3725 seconds, 1 h 2 min 5 s, before now; the spool
        // file is read on each call, so a file written during a test shows up at the next
        // snapshot.
        return CollectStatus(NetRoot(), counters.get(), &clocks, acquisition, platform::Clock::Now() - 3725.0 / 86400,
                             ReadSpoolFigures(SpoolFileName()));
    }

    QJsonObject json() { return QJsonDocument::fromJson(StatusJson(snapshot())).object(); }

    // Searches the elements by number; an absent number gives an empty object, whose fields then
    // read as null.
    QJsonObject elementOf(const QJsonObject& document, int number)
    {
        for (const QJsonValue& value : document["elements"].toArray()) {
            if (value["number"].toInt() == number)
                return value.toObject();
        }
        return {};
    }

    TempProgramFolder folder;
    std::unique_ptr<tDeliveryCounters> counters;
    // The 120 lies between the offsets of 30 and 270 that the clock test expects inside and past
    // the limit.
    tClockWatch clocks{tRecordLayout{}, 120};
};

// For terminal 131, 2 received against 1 filed and 1 failed leave a difference of 1; no spool file
// exists, so the spool key must be absent.
TEST_F(StatusTest, TheJsonShowsEachElementsStateAndTheDaysReconciliation)
{
    for (tDeliveryOutcome outcome : {tDeliveryOutcome::Received, tDeliveryOutcome::Filed, tDeliveryOutcome::Received,
                                     tDeliveryOutcome::Failed})
        counters->Count(131, outcome);
    const QJsonObject document = json();

    EXPECT_EQ(document["acquisition"].toString(), "running");
    EXPECT_EQ(document["uptimeSeconds"].toInt(), 3725);
    EXPECT_EQ(document["day"].toString(), "2026-03-09");
    EXPECT_FALSE(document.contains("spool")) << "no forwarder file, no figures";

    // The line itself counts as an element that is not a terminal; the sub-terminal 131 reports
    // the number of the line it hangs from.
    const struct {
        int number;
        const char* state;
        bool terminal;
        int line;
    } rows[] = {{1, "polling", false, 1}, {11, "error", true, 1}, {12, "disabled", true, 1},
                {13, "polling", true, 1}, {131, "polling", true, 1}};
    for (const auto& row : rows) {
        const QJsonObject e = elementOf(document, row.number);
        EXPECT_EQ(e["state"].toString(), row.state) << row.number;
        EXPECT_EQ(e["terminal"].toBool(), row.terminal) << row.number;
        EXPECT_EQ(e["lineNumber"].toInt(), row.line) << row.number;
    }
    EXPECT_EQ(elementOf(document, 11)["errorSince"].toString(), "2026-03-09T13:55:30");
    EXPECT_TRUE(elementOf(document, 13)["errorSince"].isNull());
    EXPECT_EQ(elementOf(document, 11)["description"].toString(), "Gate \"A\"");

    const QJsonObject today = elementOf(document, 131)["today"].toObject();
    EXPECT_EQ(today["received"].toInt(), 2);
    EXPECT_EQ(today["filed"].toInt(), 1);
    EXPECT_EQ(today["failed"].toInt(), 1);
    EXPECT_EQ(today["difference"].toInt(), 1);
    EXPECT_EQ(today["lastClocking"].toString(), "2026-03-09T14:05:30");

    // The sub-terminal's clockings count for the line it hangs from.
    const QJsonArray lines = document["lines"].toArray();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0]["number"].toInt(), 1);
    const QJsonArray perMinute = lines[0]["perMinute"].toArray();
    ASSERT_EQ(perMinute.size(), tDeliveryCounters::kChartMinutes);
    // All four clockings fall in the frozen minute, and its last chart entry holds the 2 received.
    EXPECT_EQ(perMinute.last().toInt(), 2);

    // The idle acquisition state shows on element 13, which is otherwise polling.
    EXPECT_EQ(elementOf(QJsonDocument::fromJson(StatusJson(snapshot(QStringLiteral("idle")))).object(), 13)["state"],
              "idle");
}

// The quotes in the description come out escaped in the label; 1 received and 1 discarded leave
// nothing unreconciled, and without a spool file there are no spool metrics.
TEST_F(StatusTest, TheMetricsCarryTheSameFiguresWithTheElementAsLabel)
{
    counters->Count(11, tDeliveryOutcome::Received);
    counters->Count(11, tDeliveryOutcome::Discarded);
    const QByteArray metrics = StatusMetrics(snapshot());
    for (const char* sample : {
             "quorvin_up_seconds 3725\n",
             "quorvin_acquiring 1\n",
             "# TYPE quorvin_clockings_received_total counter\n",
             "quorvin_clockings_received_total{element=\"11\",line=\"1\",description=\"Gate \\\"A\\\"\"} 1\n",
             "quorvin_clockings_discarded_total{element=\"11\",line=\"1\",description=\"Gate \\\"A\\\"\"} 1\n",
             "quorvin_clockings_filed_total{element=\"131\",line=\"1\",description=\"East\"} 0\n",
             "quorvin_clockings_unreconciled{element=\"11\",line=\"1\",description=\"Gate \\\"A\\\"\"} 0\n",
             "quorvin_element_in_error{element=\"11\",line=\"1\",description=\"Gate \\\"A\\\"\"} 1\n",
             "quorvin_element_error_seconds{element=\"11\",line=\"1\",description=\"Gate \\\"A\\\"\"} 600\n",
         })
        EXPECT_TRUE(metrics.contains(sample)) << sample << "\n" << metrics.toStdString();
    EXPECT_FALSE(metrics.contains("quorvin_spool"));
}

TEST_F(StatusTest, EachTerminalsClockOffsetIsInTheJsonAndTheMetrics)
{
    // At 14:05:30 terminal 13 stamps 14:10 (ahead), 131 stamps 14:05.
    clocks.Observe(13, "010001232603091410" "00");
    clocks.Observe(131, "010001232603091405" "00");
    const QJsonObject document = json();
    const struct {
        int number;
        QJsonValue offset;
        bool pastLimit;
    } rows[] = {{13, -270, true}, {131, 30, false}, {11, QJsonValue::Null, false}};
    for (const auto& row : rows) {
        const QJsonObject e = elementOf(document, row.number);
        EXPECT_EQ(e["clockOffsetSeconds"], row.offset) << row.number;
        EXPECT_EQ(e["clockPastLimit"].toBool(), row.pastLimit) << row.number;
    }
    const QByteArray metrics = StatusMetrics(snapshot());
    for (const char* sample : {
             "# TYPE quorvin_terminal_clock_offset_seconds gauge\n",
             "quorvin_terminal_clock_offset_seconds{element=\"13\",line=\"1\",description=\"Hall\"} -270\n",
             "quorvin_terminal_clock_offset_seconds{element=\"131\",line=\"1\",description=\"East\"} 30\n",
         })
        EXPECT_TRUE(metrics.contains(sample)) << sample << "\n" << metrics.toStdString();
    EXPECT_FALSE(metrics.contains("quorvin_terminal_clock_offset_seconds{element=\"11\""));
}

TEST_F(StatusTest, TheForwardersSpoolFileIsShownWhereItExists)
{
    // Now is 14:05:30, so the oldest unsent entry at 14:00:30 is 300 seconds old, and a link that
    // is down reads as 0.
    folder.write("Quor000.Spool", "[Spool]\r\nDepth=42\r\nOldestUnsent=2026-03-09T14:00:30\r\nLink=down\r\n"
                                  "Updated=2026-03-09T14:05:25\r\n");
    const QJsonObject spool = json()["spool"].toObject();
    EXPECT_EQ(spool["depth"].toInt(), 42);
    EXPECT_EQ(spool["oldestUnsent"].toString(), "2026-03-09T14:00:30");
    EXPECT_EQ(spool["link"].toString(), "down");
    EXPECT_EQ(spool["updated"].toString(), "2026-03-09T14:05:25");
    const QByteArray metrics = StatusMetrics(snapshot());
    for (const char* sample : {"quorvin_spool_depth 42\n", "quorvin_spool_oldest_unsent_seconds 300\n",
                               "quorvin_spool_link_up 0\n"})
        EXPECT_TRUE(metrics.contains(sample)) << sample << "\n" << metrics.toStdString();

    // Nothing waiting, link up; a depth that is no number reads as none.
    folder.write("Quor000.Spool", "[Spool]\r\nDepth=many\r\nOldestUnsent=\r\nLink=UP\r\n");
    const QJsonObject calm = json()["spool"].toObject();
    EXPECT_EQ(calm["depth"].toInt(), 0);
    EXPECT_TRUE(calm["oldestUnsent"].isNull());
    EXPECT_EQ(calm["link"].toString(), "up");
    EXPECT_TRUE(StatusMetrics(snapshot()).contains("quorvin_spool_oldest_unsent_seconds 0\n"));
}

// The page takes no snapshot and each figure path takes exactly one; other methods get 405, and a
// deeper path or one stepping to the parent folder gets 404.
TEST_F(StatusTest, OnlyGetOfTheThreePathsIsAnsweredAndOnlyTheFiguresTakeASnapshot)
{
    int snapshots = 0;
    const tSnapshotSource source = [&] {
        ++snapshots;
        return snapshot();
    };
    const struct {
        Method method;
        const char* path;
        int status;
        const char* contentType;
        int snapshots;
    } cases[] = {
        {Method::Get, "/", 200, "text/html; charset=utf-8", 0},
        {Method::Get, "/status.json", 200, "application/json", 1},
        {Method::Get, "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", 1},
        {Method::Post, "/status.json", 405, "text/plain; charset=utf-8", 0},
        {Method::Delete, "/", 405, "text/plain; charset=utf-8", 0},
        {Method::Get, "/status.json/x", 404, "text/plain; charset=utf-8", 0},
        {Method::Get, "/../Quorvin.Ini", 404, "text/plain; charset=utf-8", 0},
    };
    for (const auto& c : cases) {
        snapshots = 0;
        const tStatusAnswer answer = AnswerStatusRequest(c.method, QString::fromLatin1(c.path), source);
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_EQ(answer.contentType, c.contentType) << c.path;
        EXPECT_EQ(snapshots, c.snapshots) << c.path;
    }
}

// The placeholder must be replaced by catalogue texts, and the page may point at no outside
// resource.
TEST_F(StatusTest, ThePageIsSelfContainedAndTakesItsTextsFromTheCatalogue)
{
    const QByteArray page = StatusPage();
    EXPECT_TRUE(page.contains(Msg("StatusReceived").toUtf8()));
    EXPECT_TRUE(page.contains(Msg("StatusDifference").toUtf8()));
    EXPECT_TRUE(page.contains(Msg("StatusClock").toUtf8()));
    EXPECT_FALSE(page.contains("/*LABELS*/"));
    for (const char* outside : {"src=", "href=", "@import", "url("})
        EXPECT_FALSE(page.contains(outside)) << outside;
}

// A client of the real server on the loopback address.
class StatusServerTest : public StatusTest {
protected:
    void SetUp() override
    {
        StatusTest::SetUp();
        server = std::make_unique<tStatusServer>([this] { return snapshot(); });
        // Port 0 lets the system choose a free port, which Port() reports.
        ASSERT_TRUE(server->Listen(QHostAddress::LocalHost, 0));
    }

    void TearDown() override
    {
        // Clients close before the server they are connected to is destroyed.
        clients.clear();
        server.reset();
        StatusTest::TearDown();
    }

    QTcpSocket& connectClient()
    {
        clients.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket& client = *clients.back();
        client.connectToHost(QHostAddress::LocalHost, server->Port());
        // A refused connection may be closed again by the time this looks.
        EXPECT_TRUE(waitFor([&] { return client.state() != QAbstractSocket::ConnectingState
                                      && client.state() != QAbstractSocket::HostLookupState; }));
        return client;
    }

    // Runs the event loop, which the server answers from, until done.
    // The deadline only keeps a broken run from hanging the suite.
    static bool waitFor(const std::function<bool()>& done)
    {
        // The 20 ms timer posts events so processEvents, which otherwise sleeps until something
        // happens, returns often enough to check done and the deadline; the last call of done
        // decides the result.
        QDeadlineTimer deadline(20000);
        QTimer wakeUp;
        wakeUp.start(20);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return done();
    }

    // Everything the server sent until it closed or a whole answer came.
    static QByteArray answerTo(QTcpSocket& client, const QByteArray& request)
    {
        client.write(request);
        QByteArray received;
        waitFor([&] {
            received += client.readAll();
            // Without a header end the answer is whole only if the server closed. The 15 skipped
            // bytes are the length of the content-length name, so a header ending at byte 100 with
            // a length of 2 is whole at 106 bytes.
            const qsizetype end = received.indexOf("\r\n\r\n");
            if (end < 0)
                return client.state() == QAbstractSocket::UnconnectedState;
            const QByteArray head = received.left(end).toLower();
            const qsizetype length = head.indexOf("content-length:");
            const qsizetype body =
                length < 0 ? 0 : head.mid(length + 15, head.indexOf('\r', length) - length - 15).trimmed().toLongLong();
            return received.size() >= end + 4 + body || client.state() == QAbstractSocket::UnconnectedState;
        });
        return received;
    }

    std::unique_ptr<tStatusServer> server;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
};

TEST_F(StatusServerTest, AnswersOverHttpAndRefusesWhatItDoesNotServe)
{
    QTcpSocket& client = connectClient();
    const QByteArray json = answerTo(client, "GET /status.json HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(json.startsWith("HTTP/1.1 200")) << json.toStdString();
    const QJsonObject document = QJsonDocument::fromJson(json.mid(json.indexOf("\r\n\r\n") + 4)).object();
    // Six elements, one more than the five rows the JSON test checks.
    EXPECT_EQ(document["elements"].toArray().size(), 6);

    // The same connection goes on after a refusal.
    const QByteArray post = answerTo(client, "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab");
    EXPECT_TRUE(post.startsWith("HTTP/1.1 405")) << post.toStdString();
    EXPECT_TRUE(post.contains("Allow: GET"));
    EXPECT_TRUE(answerTo(client, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
}

TEST_F(StatusServerTest, ARequestOverTheSizeLimitIsRefusedAndOthersAreStillServed)
{
    QTcpSocket& hog = connectClient();
    // The request is twice the limit and has no header end; the server answers 413 and closes the
    // connection, yet a new client is served.
    const QByteArray huge = "GET / HTTP/1.1\r\nX-Fill: " + QByteArray(tStatusServer::kMaxRequestBytes * 2, 'a');
    const QByteArray refused = answerTo(hog, huge);
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 413")) << refused.left(200).toStdString();
    EXPECT_TRUE(waitFor([&] { return hog.state() == QAbstractSocket::UnconnectedState; }));

    QTcpSocket& other = connectClient();
    EXPECT_TRUE(answerTo(other, "GET / HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
}

TEST_F(StatusServerTest, AConnectionOverTheLimitIsRefusedWithoutTouchingTheOthers)
{
    for (int i = 0; i < tStatusServer::kMaxConnections; ++i)
        connectClient();
    // The server has taken them all before the next one comes.
    ASSERT_TRUE(answerTo(*clients.front(), "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
    QTcpSocket& extra = connectClient();
    const QByteArray refused = answerTo(extra, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 503")) << refused.toStdString();
    EXPECT_TRUE(answerTo(*clients[1], "GET /status.json HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
}

} // namespace
