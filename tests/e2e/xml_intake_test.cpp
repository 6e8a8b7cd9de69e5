/*
 * Runs the real program headless as the web server that simulated HTTP/XML terminals post
 * clockings to. It files them through the reference interface library and answers badges from its
 * answers table. install writes the structure and the [Xml] options, and startProgram launches the
 * program and waits until its port accepts connections. In most tests the simulator is started
 * only after that. The tests cover plain and enciphered bodies, refusal pages, repeated SIGKILLs
 * with restarts, and a slow client beside an oversized body.
 */
#include "e2e/e2e_support.h"
#include "e2e/xml_e2e_support.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Six single terminals and four with heads, two of them naming their heads
// in the data and two by the code.
QList<Device> TenDevices()
{
    // Elements follow Device::ElementOf: T1 to T6 are 101 to 106, M1 gives 2010, 2011 and 2012, M4
    // gives 2040 and 2047.
    QList<Device> devices;
    for (int i = 1; i <= 6; ++i)
        devices << Device{100 + i, QStringLiteral("T%1").arg(i), {}};
    devices << Device{201, "M1", {0, 1, 2}} << Device{202, "M2", {0, 3}} << Device{203, "M3", {1, 2}, true}
            << Device{204, "M4", {0, 7}, true};
    return devices;
}

// The reference library answers a badge's clockings with a relay command and
// a message; "1107Welcome": relay 1 on, message 07 "Welcome".
void AnswerBadge(const TempProgramFolder& folder, const char* badge, const std::string& answer)
{
    // The answer is cut by position: "2100" gives '2', '1', the unquoted number 00 and an empty
    // text, since substr(4) at the end is empty; an answer shorter than four characters throws
    // std::out_of_range.
    const std::string sql = std::string(kAnswersTable) + "INSERT INTO answers VALUES('" + badge + "', '"
        + answer.substr(0, 1) + "', '" + answer.substr(1, 1) + "', " + answer.substr(2, 2) + ", '" + answer.substr(4)
        + "');";
    // An assertion failure returns from this helper only; the caller goes on.
    ASSERT_EQ(Sql(folder.file("Quor000.db"), sql.c_str()), SQLITE_OK);
}

// The real program, headless, taking the clockings simulated HTTP/XML
// terminals post to its web server, into the reference interface library.
class XmlIntake : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered("Quorvin.Msg");
        folder.installDelivered("Quor000.so");
    }

    void install(const QList<Device>& devices, const QString& key = {})
    {
        QByteArray blocks;
        for (const Device& device : devices)
            blocks += device.Block();
        folder.write("Quorvin.Net", "0 PC\n  DESCR 'Plant'\n" + blocks + "END\n");
        // Without a key no Critto or Chiave line is written, so the same install serves the plain
        // runs.
        QByteArray cipher = key.isEmpty() ? QByteArray() : "Critto=1\r\nChiave=" + key.toLatin1() + "\r\n";
        folder.write("Quorvin.Ini", "[Xml]\r\nServizio=" + QByteArray::number(port) + "\r\nSystemId=S1\r\n" + cipher
                                        + "[LogOptions]\r\nLogToScreenLevel=1\r\n");
    }

    // Returns once the web server listens, so that the program has its
    // signal handling in place.
    void startProgram()
    {
        // A fresh QProcess for each start lets the kill test restart the program after a SIGKILL.
        program = std::make_unique<QProcess>();
        ASSERT_TRUE(StartHeadless(*program, folder, {"/A"}));
        // Tries a probe connection every 100 ms for up to 20 s; waitFor gives up early if the
        // program exits.
        ASSERT_TRUE(waitFor([this] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(100);
        }, 20000));
    }

    QStringList simArguments(const QList<Device>& devices, int count, const QString& key = {},
                             const char* sys = "S1") const
    {
        // sys defaults to S1, the SystemId that install writes; the refusal test passes S9 to be
        // rejected.
        QStringList arguments{"--server", QStringLiteral("127.0.0.1:%1").arg(port), "--sys", sys, "--retry-ms", "200"};
        if (!key.isEmpty())
            arguments << "--key" << key;
        for (const Device& device : devices)
            arguments << "--terminal" << device.SimTerminal(count);
        return arguments;
    }

    // Waits while the program runs; false when it ended or the time ran out.
    bool waitFor(const std::function<bool()>& done, int ms = 120000)
    {
        QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired() || program->state() != QProcess::Running)
                return false;
            program->waitForFinished(50);
        }
        return true;
    }

    void endProgram()
    {
        ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
        ASSERT_TRUE(program->waitForFinished(20000));
        // NormalExit with code 0 shows the SIGTERM went through the program's shutdown rather than
        // killing it.
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
    }

    // Every clocking answered was filed once, under its terminal or head.
    void expectAnsweredFiledOnce(const QList<Device>& devices, const QJsonArray& answered)
    {
        // Holds pointers into devices, valid for this call only; a duplicate name would keep the
        // last device.
        std::map<QString, const Device*> byName;
        for (const Device& device : devices)
            byName[device.name] = &device;
        const std::map<QString, QStringList> filed = FiledRecords(folder);
        for (const QJsonValue& value : answered) {
            const QJsonObject a = value.toObject();
            const auto it = filed.find(a["record"].toString());
            ASSERT_NE(it, filed.end()) << a["record"].toString().toStdString();
            // A terminal without heads ignores the head, so T1 files under 101, while M2's head 3
            // gives 2023; a missing head field reads as 0.
            const int element = byName.at(a["terminal"].toString())->ElementOf(a["head"].toInt());
            EXPECT_EQ(it->second, QStringList{QString::number(element)}) << it->first.toStdString();
        }
    }

    TempProgramFolder folder;
    uint16_t port = FreePort();
    std::unique_ptr<QProcess> program;
};

class XmlIntakeCipher : public XmlIntake, public ::testing::WithParamInterface<const char*> {};

TEST_P(XmlIntakeCipher, FiveHundredClockingsFromTenTerminalsAreFiledOnceAndAnswered)
{
    const QString key = QString::fromLatin1(GetParam());
    const QList<Device> devices = TenDevices();
    install(devices, key);
    // Badge 1 is T1's first clocking, badge 301 M1's first (at head 0).
    AnswerBadge(folder, "000001", "1107Welcome");
    AnswerBadge(folder, "000301", "2100");
    startProgram();
    // Started after the program listens; posts made before acquisition starts are refused with 500
    // and come back later, as the 500 answered below require.
    XmlSimProcess sim(simArguments(devices, 50, key), folder.file("report.json"));
    ASSERT_TRUE(sim.Ready()) << sim.Errors().toStdString();
    // Waits until every device has finished posting; ten devices of fifty clockings give the 500
    // answered.
    ASSERT_TRUE(waitFor([&] { return sim.Report().done.size() == devices.size(); }))
        << program->readAllStandardError().toStdString();
    endProgram();
    sim.End();
    const tXmlSimReport::Summary& report = sim.Report();
    EXPECT_EQ(report.answered.size(), 500);
    for (const QJsonValue& value : report.refused) {
        EXPECT_EQ(value.toObject()["status"].toInt(), 500) << "only before acquisition started";
        EXPECT_EQ(value.toObject()["page"].toString(), "<html><body><h2>Server unavailable</h2></body></html>\r\n");
    }
    expectAnsweredFiledOnce(devices, report.answered);
    EXPECT_EQ(FiledRecords(folder).size(), 500u);
    int told = 0;
    for (const QJsonValue& value : report.answered) {
        const QJsonObject a = value.toObject();
        // Characters 2 to 7 of a record are its badge; only badges 000001 and 000301 have answers,
        // so every other answered clocking must carry no relay.
        if (a["record"].toString().mid(2, 6) == u"000001") {
            EXPECT_EQ(a["relayOwner"].toString(), "0");
            EXPECT_EQ(a["relay"].toString(), "1:1");
            EXPECT_EQ(a["messageId"].toString(), "07");
            EXPECT_EQ(a["message"].toString(), "Welcome");
            ++told;
        } else if (a["record"].toString().mid(2, 6) == u"000301") {
            EXPECT_EQ(a["relayOwner"].toString(), "0") << "M1's head 0";
            EXPECT_EQ(a["relay"].toString(), "2:1");
            EXPECT_EQ(a["messageId"].toString(), "00");
            EXPECT_EQ(a["message"].toString(), "");
            ++told;
        } else {
            EXPECT_FALSE(a.contains("relay")) << a["record"].toString().toStdString();
        }
    }
    EXPECT_EQ(told, 2);
}

// An empty parameter starts with the terminating null, so that instance is named Plain; the key
// gives Enciphered.
INSTANTIATE_TEST_SUITE_P(Bodies, XmlIntakeCipher, ::testing::Values("", "k3y-of-plant"),
                         [](const auto& info) { return info.param[0] ? "Enciphered" : "Plain"; });

TEST_F(XmlIntake, RefusedClockingsGetTheirPagesAndNothingIsFiled)
{
    // OFF is disabled in the structure; NOBODY's id 301 and M1's head 5 below are not in it.
    QList<Device> devices{Device{101, "T1", {}}, Device{102, "OFF", {}, false, false}, Device{201, "M1", {0, 1}}};
    install(devices);
    startProgram();
    Device unknown{301, "NOBODY", {}};
    Device wrongHead{201, "M1", {5}};
    XmlSimProcess wrongSys(simArguments({devices[0]}, 2, {}, "S9"), folder.file("sys.json"));
    XmlSimProcess others(simArguments({devices[1], unknown, wrongHead}, 2), folder.file("others.json"));
    // wrongSys posts as system S9 against the program's S1.
    ASSERT_TRUE(wrongSys.Ready() && others.Ready());
    // Until acquisition starts every post is "Server unavailable" (500);
    // then each terminal gets its own page with status 200.
    const auto got = [](XmlSimProcess& sim, const char* terminal, const char* text) {
        const QString page = QStringLiteral("<html><body><h2>%1</h2></body></html>\r\n").arg(text);
        for (const QJsonValue& value : sim.Report().refused) {
            const QJsonObject r = value.toObject();
            if (r["terminal"] == terminal && r["page"] == page)
                return r["status"].toInt();
        }
        return 0;
    };
    EXPECT_TRUE(waitFor([&] {
        return got(wrongSys, "T1", "Invalid sys id") && got(others, "OFF", "terminal disabled")
            && got(others, "NOBODY", "Undef terminal") && got(others, "M1", "Undef Id");
    }));
    EXPECT_EQ(got(wrongSys, "T1", "Invalid sys id"), 200);
    EXPECT_EQ(got(others, "OFF", "terminal disabled"), 200);
    // The program ends cleanly while the terminals keep posting.
    endProgram();
    EXPECT_TRUE(wrongSys.Report().answered.isEmpty());
    EXPECT_TRUE(others.Report().answered.isEmpty());
    EXPECT_TRUE(FiledRecords(folder).empty());
}

TEST_F(XmlIntake, KilledMonitorLosesNoAnsweredClockingAndGetsTheRestAfterRestart)
{
    const QList<Device> devices = TenDevices();
    install(devices);
    constexpr int kEach = 40;
    // Ten devices of forty clockings: 400 in all.
    const int total = kEach * static_cast<int>(devices.size());
    XmlSimProcess sim(simArguments(devices, kEach) + QStringList{"--interval-ms", "20"}, folder.file("report.json"));
    ASSERT_TRUE(sim.Ready());
    int duplicates = 0;
    for (int round = 1; round <= 10; ++round) {
        startProgram();
        const int before = static_cast<int>(sim.Report().answered.size());
        // Adds 5 to 19 more answers per round, since the upper bound is excluded.
        const int more = QRandomGenerator::global()->bounded(5, 20);
        ASSERT_TRUE(waitFor([&] { return sim.Report().answered.size() >= before + more; }));
        // Failure counts taken before the kill; a device counts as settled only after one more
        // failed post.
        std::map<QString, int> failedBefore = sim.Report().failed;
        ::kill(static_cast<pid_t>(program->processId()), SIGKILL);
        ASSERT_TRUE(program->waitForFinished(10000));
        // Every terminal still posting has seen its post fail: what it was
        // answered before the kill is all in the report.
        QDeadlineTimer settle(20000);
        const auto settled = [&] {
            const tXmlSimReport::Summary& r = sim.Report();
            for (const Device& device : devices) {
                // A device still posting is not settled while its failures have not passed the
                // count before the kill: one with 3 failures before must reach 4.
                if (!r.done.contains(device.name) && r.failed.count(device.name) != 0
                    && r.failed.at(device.name) <= failedBefore[device.name])
                    return false;
                // A device that is neither done nor has ever failed has not yet posted against the
                // dead program.
                if (!r.done.contains(device.name) && r.failed.count(device.name) == 0)
                    return false;
            }
            return true;
        };
        while (!settled() && !settle.hasExpired())
            QThread::msleep(20);
        ASSERT_TRUE(settled());
        const tXmlSimReport::Summary& report = sim.Report();
        expectAnsweredFiledOnce(devices, report.answered);
        QSet<QString> answered;
        for (const QJsonValue& value : report.answered)
            answered.insert(value.toObject()["record"].toString());
        const std::map<QString, QStringList> filed = FiledRecords(folder);
        int filedUnanswered = 0;
        // A record that was posted and filed but not answered will be posted again after the
        // restart; only such records are counted.
        for (const auto& [record, posts] : report.posts) {
            if (!answered.contains(record) && filed.count(record) != 0)
                ++filedUnanswered;
        }
        std::printf("round %d: %d answered, %d filed but not answered (posted again)\n", round,
                    static_cast<int>(answered.size()), filedUnanswered);
        // Saves go one at a time, but an answer may still be on its way
        // while the next clocking is filed: at most one per terminal posting.
        EXPECT_LE(filedUnanswered, static_cast<int>(devices.size()));
        duplicates += filedUnanswered;
    }
    startProgram();
    // The last run takes whatever the ten kills left over.
    ASSERT_TRUE(waitFor([&] { return sim.Report().done.size() == devices.size(); }));
    endProgram();
    const tXmlSimReport::Summary& report = sim.Report();
    EXPECT_EQ(report.answered.size(), total);
    expectAnsweredFiledOnce(devices, report.answered);
    EXPECT_EQ(FiledRecords(folder).size(), static_cast<std::size_t>(total))
        << "the library files a clocking posted again only once";
    std::printf("10 kills: %d clockings handed to the library twice\n", duplicates);
}

// A client that sends its request one byte a second holds one connection,
// and a body over the limit is refused; the terminals keep being served.
TEST_F(XmlIntake, SlowClientAndOversizedBodyDoNotStopTheOthers)
{
    const QList<Device> devices = TenDevices().mid(0, 4);
    install(devices);
    startProgram();
    std::atomic<bool> stop{false};
    // Retries connect up to 100 times 50 ms apart. Then it sends a header of about sixty bytes one
    // byte a second and never the promised body, holding the connection unless stop is set.
    // MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE.
    std::thread slow([this, &stop] {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        for (int tries = 0; ::connect(s, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 && tries < 100;
             ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string request = "POST /timbra HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\n";
        for (std::size_t i = 0; i < request.size() && !stop; ++i) {
            ::send(s, &request[i], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        ::close(s);
    });
    XmlSimProcess sim(simArguments(devices, 40), folder.file("report.json"));
    ASSERT_TRUE(sim.Ready());

    QProcess curl;
    // curl reads the body from standard input and prints only the HTTP status code.
    curl.start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--data-binary", "@-",
                        QStringLiteral("http://127.0.0.1:%1/timbra").arg(port)});
    curl.waitForStarted();
    // 2 << 20 is 2,097,152 bytes of 'x'.
    curl.write(QByteArray(2 << 20, 'x'));
    curl.closeWriteChannel();
    // served is kept and asserted only after the thread is joined, because returning early with a
    // joinable std::thread would call std::terminate.
    const bool served = waitFor([&] { return sim.Report().done.size() == devices.size(); });
    ASSERT_TRUE(curl.waitForFinished(20000));
    stop = true;
    slow.join();
    ASSERT_TRUE(served) << "the terminals were served while the slow client dribbled";
    EXPECT_EQ(curl.readAllStandardOutput(), "413");
    endProgram();
    // Four devices of forty clockings give 160 records, none from the slow client or the oversized
    // body.
    EXPECT_EQ(FiledRecords(folder).size(), 160u);
}

} // namespace
