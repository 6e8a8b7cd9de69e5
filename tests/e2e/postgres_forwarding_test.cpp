/*
 * Runs three copies of the program headless, each acquiring from two simulated terminals on its
 * own bus and filing clockings into one PostgreSQL server. The test stops the server for twenty
 * seconds, and during that time kills one site and starts it again. It then waits until every site
 * has had all its clockings acknowledged and the server holds that many rows for it. Finally it
 * compares the server's site, element and record rows with the simulators' acknowledged lists,
 * counting missing and doubled clockings. The test is skipped when no server can be started.
 */
#include "e2e/e2e_support.h"
#include "protocol/sim_process.h"
#include "support/postgres_instance.h"

#include <QDeadlineTimer>

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

// Two terminals per site give 2 * 10 + 150 = 170 clockings a site, or 510 for all three.
constexpr int kHeld = 10;   // clockings each terminal holds at the start
constexpr int kLive = 150;  // clockings each bus makes while the run goes on
constexpr int kSites = 3;

// One site: a monitor acquiring from its own simulated bus and filing into
// the shared server.
struct Site {
    QString name;
    TempProgramFolder folder;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<QProcess> program;

    // The first call sets up the folder and the simulator, then writes options naming the
    // simulator's device, the server URI and the site. Later calls reuse both and only start a new
    // process. Returns false when the simulator gives no device or the program does not start.
    bool start(const QString& uri)
    {
        if (!sim) {
            folder.installDelivered("Quorvin.Msg");
            folder.installDelivered("Quor000.so");
            folder.write("Quorvin.Net", "0 PC\n  DESCR 'Site'\n" + ComLine(1) + "END\n");
            sim = std::make_unique<SimProcess>(
                QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"),
                QStringList{"--terminal", QStringLiteral("1:%1").arg(kHeld), "--terminal",
                            QStringLiteral("2:%1").arg(kHeld), "--live-ms", "200", "--live-count",
                            QString::number(kLive)},
                folder.file("report.json"));
            if (sim->Device().isEmpty())
                return false;
            folder.write("Quorvin.Ini", "[Ports]\r\nCom1=" + sim->Device().toLocal8Bit()
                                            + "\r\n[Generals]\r\nResolution=20\r\n[Quor000]\r\nDatabase="
                                            + uri.toUtf8() + "\r\nSite=" + name.toUtf8() + "\r\n");
        }
        // A new QProcess replaces the one that was killed and has finished.
        program = std::make_unique<QProcess>();
        return StartHeadless(*program, folder, {"/A"});
    }

    // Needs start() to have created the simulator.
    int acknowledged() const { return sim->Report()["acknowledged"].toArray().size(); }
};

// Counts the rows filed under site. It gives -1 when the query returns no rows, which never
// satisfies any of the waits.
int ServerCount(const PostgresInstance& server, const QString& site)
{
    const QStringList rows =
        server.Rows(QStringLiteral("SELECT count(*) FROM clockings WHERE site = '%1'").arg(site).toUtf8().constData());
    return rows.isEmpty() ? -1 : rows.first().toInt();
}

} // namespace

// Three sites file into one server; the server goes away for twenty seconds
// while the terminals go on clocking, and one monitor is killed meanwhile and
// started again. Afterwards every clocking a terminal saw acknowledged is on
// the server once, under its site.
TEST(PostgresForwarding, ThreeSitesLoseAndDoubleNothingThroughAnOutageAndAKill)
{
    PostgresInstance server;
    if (!server.Start())
        GTEST_SKIP() << "no PostgreSQL server for this run: " << server.Unavailable().toStdString();

    std::vector<std::unique_ptr<Site>> sites;
    for (int i = 0; i < kSites; ++i) {
        sites.push_back(std::make_unique<Site>());
        sites.back()->name = QStringLiteral("site%1").arg(i + 1);
        ASSERT_TRUE(sites.back()->start(server.Uri())) << sites.back()->name.toStdString();
    }
    auto everySite = [&](const std::function<bool(Site&)>& holds) {
        return std::all_of(sites.begin(), sites.end(), [&](const std::unique_ptr<Site>& s) { return holds(*s); });
    };
    // Filing is checked while the server is up, so the outage that follows is tested against
    // working sites.
    ASSERT_TRUE(RunUntil([&] { return everySite([&](Site& s) { return ServerCount(server, s.name) >= kHeld; }); }))
        << "every site reaches the server";

    ASSERT_TRUE(server.Stop());
    // The timer starts as the server stops, so the kill and restart fall inside the twenty
    // seconds.
    QDeadlineTimer outage(20000);
    Site& killed = *sites[1];
    const int before = killed.acknowledged();
    // Ten more acknowledgements while the server is down show that acquisition goes on without it.
    ASSERT_TRUE(RunUntil([&] { return killed.acknowledged() >= before + 10; }))
        << "clockings are acknowledged while the server is away";
    ::kill(static_cast<pid_t>(killed.program->processId()), SIGKILL);
    ASSERT_TRUE(killed.program->waitForFinished(10000));
    // The restart reuses the same folder and simulator, so the monitor picks up where the killed
    // one left off.
    ASSERT_TRUE(killed.start(server.Uri()));
    // Waits for the rest of the outage; the 30 s deadline exceeds the 20 s timer.
    ASSERT_TRUE(RunUntil([&] { return outage.hasExpired(); }, 30000));
    for (const std::unique_ptr<Site>& s : sites)
        EXPECT_EQ(s->program->state(), QProcess::Running) << s->name.toStdString() << " keeps working without the server";
    ASSERT_TRUE(server.Start()) << server.Unavailable().toStdString();

    // The result is kept rather than asserted so that every process is still ended before the test
    // fails.
    const bool drained = RunUntil(
        [&] {
            return everySite([&](Site& s) {
                const QJsonObject report = s.sim->Report();
                const int acknowledged = report["acknowledged"].toArray().size();
                // Drained means nothing is left on the bus, all 170 clockings are acknowledged,
                // and the server count matches them exactly.
                return report["remaining"].toInt(-1) == 0 && acknowledged == 2 * kHeld + kLive
                    && ServerCount(server, s.name) == acknowledged;
            });
        },
        90000);
    for (const std::unique_ptr<Site>& s : sites) {
        ::kill(static_cast<pid_t>(s->program->processId()), SIGTERM);
        EXPECT_TRUE(s->program->waitForFinished(20000));
        EXPECT_EQ(s->program->exitCode(), 0) << s->program->readAllStandardError().toStdString();
        s->sim->End();
    }
    EXPECT_TRUE(drained);

    // The acknowledged keys below join site, element and record with tabs, in this column order,
    // to match the row text.
    const QStringList rows = server.Rows("SELECT site, element, record FROM clockings");
    std::multiset<QString> onServer(rows.begin(), rows.end());
    std::set<QString> acknowledged;
    for (const std::unique_ptr<Site>& s : sites) {
        for (const QJsonValue& value : s->sim->Report()["acknowledged"].toArray()) {
            const QJsonObject a = value.toObject();
            // Terminal 1 files under element 11 and terminal 2 under element 12.
            acknowledged.insert(s->name + u'\t' + QString::number(10 + a["terminal"].toInt()) + u'\t'
                                + a["record"].toString());
        }
        const QByteArray log = s->folder.read("Quor000.log");
        EXPECT_TRUE(log.contains("database server down")) << s->name.toStdString();
        EXPECT_TRUE(log.contains("database server up")) << s->name.toStdString();
        // Each site must have logged both the outage and the recovery, and its spool must record
        // the link as up.
        EXPECT_TRUE(s->folder.read("Quor000.Spool").contains("\r\nLink=up\r\n")) << s->name.toStdString();
    }
    // Fewer than 510 distinct keys would mean some acknowledged record was listed twice.
    EXPECT_EQ(acknowledged.size(), size_t(kSites * (2 * kHeld + kLive)));
    int missing = 0;
    int doubled = 0;
    for (const QString& clocking : acknowledged) {
        const size_t copies = onServer.count(clocking);
        missing += copies == 0;
        doubled += copies > 1;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(doubled, 0);
    // With nothing missing or doubled, equal sizes leave no room for rows that no terminal handed
    // over.
    EXPECT_EQ(onServer.size(), acknowledged.size()) << "nothing on the server that no terminal handed over";
}
