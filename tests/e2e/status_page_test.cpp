/*
 * Runs the headless program against a simulated serial bus with two terminals of twenty clockings
 * each, its status page on a free loopback port. It checks the page's JSON and metrics against the
 * simulator's acknowledgements and the filed database rows, then renders the page in headless
 * Chromium. SetUp builds the folder, simulator and program, and TearDown stops them. Both tests
 * first call statusOnceEveryClockingIsIn, which waits until the bus is drained and the page counts
 * all forty clockings.
 */
#include "e2e/e2e_support.h"
#include "protocol/sim_process.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>

#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

namespace {

// The real program, headless, polling a simulated bus with terminals 11 and
// 12 (twenty clockings each) into the reference library, its status page on
// a loopback port.
class StatusPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered("Quorvin.Msg");
        folder.installDelivered("Quor000.so");
        folder.write("Quorvin.Net", "0 PC\n  DESCR 'Plant'\n" + ComLine(1) + "END\n");
        // The simulator starts before the options file is written, because Com1 must name the
        // device it opened.
        sim = std::make_unique<SimProcess>(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"),
                                           QStringList{"--terminal", "1:20", "--terminal", "2:20"},
                                           folder.file("report.json"));
        ASSERT_FALSE(sim->Device().isEmpty()) << sim->Errors().toStdString();
        port = FreePort();
        folder.write("Quorvin.Ini", "[Ports]\r\nCom1=" + sim->Device().toLocal8Bit()
                                        + "\r\n[Generals]\r\nResolution=20\r\n[Status]\r\nPort="
                                        + QByteArray::number(port) + "\r\n");
        // A failed assertion here ends SetUp, but TearDown still runs and only signals the program
        // if it is running.
        ASSERT_TRUE(StartHeadless(program, folder, {"/A"}));
    }

    void TearDown() override
    {
        if (program.state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
            program.waitForFinished(20000);
        }
        sim->End();
    }

    // Polls the status JSON until every clocking the bus holds was handed
    // over and the page counts them all.
    QJsonObject statusOnceEveryClockingIsIn()
    {
        QJsonObject status;
        // The loop ends on a 120 s deadline, on the program stopping, or once the bus is drained
        // and the page agrees.
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired() && program.state() == QProcess::Running) {
            // A missing or unreadable report gives -1, which never counts as drained.
            const int remaining = sim->Report()["remaining"].toInt(-1);
            status = QJsonDocument::fromJson(HttpGet(port, "/status.json")).object();
            int64_t received = 0;
            // Sums "today.received" over every element; an element without the field adds 0.
            for (const QJsonValue& e : status["elements"].toArray())
                received += e["today"]["received"].toInteger();
            // 40 is two terminals times twenty clockings.
            if (remaining == 0 && received == 40)
                break;
            // Works as a 200 ms pause that returns early if the program ends. The last status read
            // is returned even on timeout, so callers check the program state themselves.
            program.waitForFinished(200);
        }
        return status;
    }

    TempProgramFolder folder;
    std::unique_ptr<SimProcess> sim;
    QProcess program;
    quint16 port = 0;
};

TEST_F(StatusPage, ReconcilesEveryTerminalWithTheBusAndTheDatabase)
{
    const QJsonObject status = statusOnceEveryClockingIsIn();
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    EXPECT_EQ(status["acquisition"].toString(), "running");

    std::map<int, int> acknowledged;
    // The simulator reports terminals by bus address 1 and 2; adding 10 gives the element numbers
    // 11 and 12 the page uses. Each acknowledgement counts one clocking.
    for (const QJsonValue& a : sim->Report()["acknowledged"].toArray())
        ++acknowledged[10 + a["terminal"].toInt()];
    ASSERT_EQ(acknowledged.size(), 2u);
    int64_t filed = 0;
    for (const QJsonValue& value : status["elements"].toArray()) {
        const QJsonObject e = value.toObject();
        // Skips elements that are not terminals, such as the line itself.
        if (!e["terminal"].toBool())
            continue;
        const QJsonObject today = e["today"].toObject();
        const int number = e["number"].toInt();
        EXPECT_EQ(today["received"].toInteger(), acknowledged[number]) << number;
        EXPECT_EQ(today["filed"].toInteger(), today["received"].toInteger()) << number;
        EXPECT_EQ(today["difference"].toInteger(), 0) << number;
        EXPECT_FALSE(today["lastClocking"].isNull()) << number;
        filed += today["filed"].toInteger();
    }
    size_t rows = 0;
    // Each filed record lists its elements, and the page's filed total must equal that row count.
    for (const auto& [record, elements] : FiledRecords(folder))
        rows += size_t(elements.size());
    EXPECT_EQ(size_t(filed), rows);

    const QByteArray metrics = HttpGet(port, "/metrics");
    for (const auto& [number, count] : acknowledged) {
        // The whole sample line, labels and trailing newline included, must match. For element 11
        // with 20 acknowledged it ends in "description=\"T11\"} 20\n".
        const QByteArray sample = "quorvin_clockings_filed_total{element=\"" + QByteArray::number(number)
            + "\",line=\"1\",description=\"T" + QByteArray::number(number) + "\"} " + QByteArray::number(count) + "\n";
        EXPECT_TRUE(metrics.contains(sample)) << sample.toStdString() << metrics.toStdString();
    }
    EXPECT_TRUE(metrics.contains("quorvin_acquiring 1\n"));

    // The figures outlive a restart of the monitor.
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    // After a clean stop, the counters file must hold the count twice, comma-separated, e.g.
    // "20,20" for element 11.
    EXPECT_TRUE(folder.read("Quorvin.Cnt").contains(QByteArray::number(acknowledged[11]) + ','
                                                    + QByteArray::number(acknowledged[11])));
}

// The page in a real browser: it loads, draws itself from the JSON, and has a
// row per terminal with its reconciliation cells.
TEST_F(StatusPage, DrawsInAHeadlessBrowser)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps --browser installs it): page not checked";
    statusOnceEveryClockingIsIn();
    ASSERT_EQ(program.state(), QProcess::Running);

    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    // The screenshot goes one level above the program directory, outside the temporary folder, and
    // is printed so it can be looked at after the run.
    const QString screenshot = QDir(QStringLiteral(QUORVIN_PROGRAM_DIR "/..")).absoluteFilePath("status-page.png");
    QFile::remove(screenshot);
    // A profile directory inside the temporary folder gives each run a fresh browser profile. The
    // virtual time budget lets the page's scripts run before the capture.
    const QStringList common{"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                             "--user-data-dir=" + folder.file("chromium"), "--window-size=1100,800",
                             "--virtual-time-budget=8000"};
    QProcess browser;
    // Two separate runs: one for the screenshot, one to dump the DOM after scripts have run.
    browser.start(chromium, common + QStringList{"--screenshot=" + screenshot, url});
    ASSERT_TRUE(browser.waitForFinished(90000));
    browser.start(chromium, common + QStringList{"--dump-dom", url});
    ASSERT_TRUE(browser.waitForFinished(90000));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());

    std::cout << "status page screenshot: " << screenshot.toStdString() << std::endl;
    EXPECT_GT(QFileInfo(screenshot).size(), 1000) << browser.readAllStandardError().toStdString();
    EXPECT_TRUE(dom.contains(QStringLiteral("data-refreshed="))) << "the page never drew from the JSON";
    for (const char* number : {"11", "12"}) {
        // The lazy match stops at the row's own closing tag. Without DotMatchesEverythingOption,
        // "." does not cross a line break, so the row must sit on one line of the dump.
        const QRegularExpression row(QStringLiteral("<tr class=\"terminal\"[^>]*data-element=\"%1\"[^>]*>.*?</tr>")
                                         .arg(QLatin1String(number)));
        const QString cells = row.match(dom).captured(0);
        ASSERT_FALSE(cells.isEmpty()) << number << "\n" << dom.toStdString();
        // Each terminal shows 20 received, 20 filed and a difference of 0.
        EXPECT_TRUE(cells.contains(QStringLiteral("<td class=\"n received\">20</td>"))) << cells.toStdString();
        EXPECT_TRUE(cells.contains(QStringLiteral("<td class=\"n filed\">20</td>"))) << cells.toStdString();
        EXPECT_TRUE(cells.contains(QStringLiteral("<td class=\"n diff\">0</td>"))) << cells.toStdString();
    }
    EXPECT_TRUE(dom.contains(QStringLiteral("<svg"))) << "the chart";
}

} // namespace
