#include "e2e/e2e_support.h"
#include "protocol/sim_process.h"

#include "support/channel_client.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The service manager's end of the notification protocol: a datagram socket
// of the test's own, one message per datagram. A thread of its own reads it
// all the time, as the service manager does: the sender blocks once a few
// datagrams wait unread, and a test busy elsewhere must not freeze the
// monitor's main thread that way.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path)
    {
        fFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path - 1));
        fBound = fFd >= 0 && ::bind(fFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fBound)
            fReader = std::thread([this] { read(); });
    }
    ~NotifySocket()
    {
        fEnding = true;
        if (fReader.joinable())
            fReader.join();
        if (fFd >= 0)
            ::close(fFd);
    }

    bool Bound() const { return fBound; }

    // The next message, none once the deadline has passed.
    std::optional<QByteArray> Next(const QDeadlineTimer& deadline)
    {
        std::unique_lock lock(fLock);
        if (!fArrived.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())),
                               [this] { return !fPending.empty(); }))
            return std::nullopt;
        received.push_back(std::move(fPending.front()));
        fPending.pop_front();
        return received.back();
    }

    // Reads until count messages equal to message have come; false at the deadline.
    bool WaitFor(const QByteArray& message, int count, int deadlineMs)
    {
        const QDeadlineTimer deadline(deadlineMs);
        int seen = 0;
        while (seen < count) {
            const std::optional<QByteArray> next = Next(deadline);
            if (!next)
                return false;
            seen += *next == message ? 1 : 0;
        }
        return true;
    }

    // Reads until a status that contains text has come.
    bool WaitForStatus(const QString& text, int deadlineMs)
    {
        const QDeadlineTimer deadline(deadlineMs);
        while (const std::optional<QByteArray> next = Next(deadline)) {
            if (next->startsWith("STATUS=") && QString::fromUtf8(*next).contains(text))
                return true;
        }
        return false;
    }

    // The messages Next has handed out, in order; only the test's thread
    // touches it.
    std::vector<QByteArray> received;

private:
    void read()
    {
        while (!fEnding) {
            pollfd waiting = {fFd, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            char buffer[4096];
            const ssize_t size = ::recv(fFd, buffer, sizeof buffer, 0);
            if (size < 0)
                continue;
            std::lock_guard lock(fLock);
            fPending.emplace_back(buffer, static_cast<qsizetype>(size));
            fArrived.notify_one();
        }
    }

    int fFd = -1;
    bool fBound = false;
    std::atomic<bool> fEnding{false};
    std::mutex fLock;
    std::condition_variable fArrived;
    std::deque<QByteArray> fPending;
    std::thread fReader;
};

const QString kTermSim = QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim");

// The real program, headless, started as the service manager starts it:
// with a notification socket and a two-second watchdog.
class ServiceEndToEnd : public HeadlessProgramTest {
protected:
    void start(const QByteArray& lines, const QByteArray& options, QProcessEnvironment env = {})
    {
        ASSERT_TRUE(notifications.Bound());
        folder.write("Quorvin.Net", "0 PC\n  DESCR 'Plant'\n" + lines + "END\n");
        folder.write("Quorvin.Ini", options + "[Generals]\r\nResolution=20\r\n[LogOptions]\r\nLogToScreenLevel=1\r\n");
        env.insert(QProcessEnvironment::systemEnvironment());
        env.insert("NOTIFY_SOCKET", folder.file("notify"));
        env.insert("WATCHDOG_USEC", "2000000");
        env.remove("WATCHDOG_PID");
        ASSERT_TRUE(StartHeadless(program, folder, {"/A"}, env));
    }

    void startOnBus(SimProcess& sim, QProcessEnvironment env = {})
    {
        ASSERT_FALSE(sim.Device().isEmpty()) << sim.Errors().toStdString();
        start(ComLine(1), "[Ports]\r\nCom1=" + sim.Device().toLocal8Bit() + "\r\n", std::move(env));
    }

    // The screen log so far.
    QString screen()
    {
        fScreen += QString::fromLocal8Bit(program.readAllStandardOutput());
        return fScreen;
    }

    bool screenShows(const char* key)
    {
        const QString text = CatalogueText(folder, key).section(u'%', 0, 0);
        return RunUntil([&] { return screen().contains(text) || program.state() != QProcess::Running; }, 30000)
            && screen().contains(text);
    }

    int screenCount(const char* key) { return screen().count(CatalogueText(folder, key).section(u'%', 0, 0)); }

    QString socketPath() const { return folder.file("Quorvin.sock"); }

    NotifySocket notifications{folder.file("notify")};

private:
    QString fScreen;
};

TEST_F(ServiceEndToEnd, TheServiceManagerHearsReadyOnceTheLinesRunThenTheWatchdogAndStopping)
{
    SimProcess sim(kTermSim, {"--terminal", "1:5", "--terminal", "2:5"}, folder.file("report.json"));
    startOnBus(sim);
    ASSERT_TRUE(notifications.WaitFor("READY=1", 1, 20000)) << program.readAllStandardError().toStdString();
    // The status that came with it counts the serial line as polling.
    const auto status = std::find_if(notifications.received.rbegin(), notifications.received.rend(),
                                     [](const QByteArray& m) { return m.startsWith("STATUS="); });
    ASSERT_NE(status, notifications.received.rend());
    EXPECT_TRUE(status->startsWith("STATUS=1 ")) << status->toStdString();

    EXPECT_TRUE(notifications.WaitFor("WATCHDOG=1", 3, 8000)) << "a ping every second";
    program.terminate();
    EXPECT_TRUE(notifications.WaitFor("STOPPING=1", 1, 20000));
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(ServiceEndToEnd, AFrozenMainThreadStopsTheWatchdogPings)
{
    SimProcess sim(kTermSim, {"--terminal", "1:5", "--terminal", "2:5"}, folder.file("report.json"));
    QProcessEnvironment env;
    env.insert("QUORVIN_TEST_FREEZE_AFTER_PINGS", "2");
    startOnBus(sim, env);
    ASSERT_TRUE(notifications.WaitFor("READY=1", 1, 20000)) << program.readAllStandardError().toStdString();
    ASSERT_TRUE(notifications.WaitFor("WATCHDOG=1", 2, 8000));
    // Three times the ping period pass without one, and the program has not
    // ended by itself: the service manager would restart it.
    EXPECT_FALSE(notifications.WaitFor("WATCHDOG=1", 1, 3000));
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(ServiceEndToEnd, AWatchingClientHearsATerminalGoDownAndComeBack)
{
    SimProcess sim(kTermSim, {"--terminal", "1:5", "--terminal", "2:5"}, folder.file("report.json"));
    startOnBus(sim);
    ASSERT_TRUE(notifications.WaitFor("READY=1", 1, 20000)) << program.readAllStandardError().toStdString();
    ChannelClient watcher(71);
    ASSERT_TRUE(watcher.Connect(socketPath()));
    watcher.SendLines({"WATCH"});
    ASSERT_TRUE(watcher.WaitUntil([&] { return watcher.answers > 0; }));
    ChannelClient listener(72);
    ASSERT_TRUE(listener.Connect(socketPath()));
    listener.Hello();
    QProcess ctl;
    ctl.start(QStringLiteral(QUORVIN_PROGRAM_DIR "/quorvin-ctl"), {"--home", folder.path(), "watch"});
    ctl.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(ctl.waitForReadyRead(20000)) << "watching";
    // The monitor has read the watch once it answers what the client sent after it.
    ChannelClient asker(73);
    ASSERT_TRUE(asker.Connect(socketPath()));
    asker.SendLines({"CONNECT"});
    ASSERT_FALSE(asker.NextLines().isEmpty());

    const auto stateOf = [&](const char* inError) {
        const QRegularExpression text(QStringLiteral("^TERMSTATE\\|11\\|%1\\|\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\|$")
                                          .arg(QLatin1String(inError)));
        return watcher.WaitUntil(
            [&] {
                return std::any_of(watcher.texts.begin(), watcher.texts.end(), [&](const QStringList& lines) {
                    return lines.size() == 1 && text.match(lines[0]).hasMatch();
                });
            },
            60000);
    };
    sim.Signal(SIGUSR1);
    ASSERT_TRUE(stateOf("1")) << "in error once it stops answering";
    sim.Signal(SIGUSR1);
    ASSERT_TRUE(stateOf("0")) << "out of error once it answers again";
    for (const channel_wire::tCopyDataFrame& frame : watcher.data)
        EXPECT_EQ(frame.kind, static_cast<uint32_t>(channel_wire::tDataKind::Text));

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    ASSERT_TRUE(listener.WaitClosed());
    EXPECT_TRUE(listener.texts.empty()) << "nothing new for a client that did not ask";
    // The event loop that waited for the listener may have seen it end already.
    ASSERT_TRUE(ctl.state() == QProcess::NotRunning || ctl.waitForFinished(20000));
    EXPECT_EQ(ctl.exitCode(), 0);
    const QByteArray printed = ctl.readAllStandardOutput();
    EXPECT_TRUE(printed.contains("TERMSTATE|11|1|") && printed.contains("TERMSTATE|11|0|")) << printed.toStdString();
}

TEST_F(ServiceEndToEnd, ATerminalServerThatNeverAnswersIsReportedStalledOnceAndItsRecoveryOnce)
{
    SimProcess sim(kTermSim, {"--tcp", "0", "--mute", "1", "--terminal", "1:5", "--terminal", "2:5"},
                   folder.file("report.json"));
    ASSERT_FALSE(sim.Device().isEmpty()) << sim.Errors().toStdString();
    const uint16_t statusPort = FreePort();
    start(TServerLine(2, sim.Device()),
          "[DefaultTimeouts]\r\nStallTime=2\r\n[Status]\r\nPort=" + QByteArray::number(statusPort) + "\r\n");
    ASSERT_TRUE(screenShows("LineStalled")) << screen().toStdString();
    EXPECT_TRUE(notifications.WaitForStatus(CatalogueText(folder, "ServiceStalled").section(u'%', 0, 0) + "2", 20000));
    // The line is stalled until term-sim answers again, so the page must say so.
    const QByteArray metrics = HttpGet(statusPort, "/metrics");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("quorvin_line_stalled\\{element=\"2\"[^}]*\\} 1"))
                    .match(QString::fromUtf8(metrics))
                    .hasMatch())
        << metrics.toStdString();
    EXPECT_TRUE(HttpGet(statusPort, "/status.json").contains("\"state\":\"stalled\""));

    sim.Signal(SIGUSR1);
    ASSERT_TRUE(screenShows("LineRecovered")) << screen().toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(screenCount("LineStalled"), 1) << screen().toStdString();
    EXPECT_EQ(screenCount("LineRecovered"), 1);
}

} // namespace
