// The simulators of the campaign transports, and what each one's line looks
// like in the structure and options files.

#include "campaign_site.h"
#include "sim_report_reader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>

#include <csignal>

namespace campaign {

namespace {

// id fills both the header and the 'T' description, since %1 appears twice. subs go in before END,
// so the sub-terminals nest inside this terminal's block.
QByteArray Terminal(int id, int address, const char* kind, bool compressed, const QByteArray& subs = {})
{
    return QStringLiteral("    %1 %2\n      DESCR 'T%1'\n      ADDRESS %3\n      TYPE 0\n      PROGRAMMABLE FALSE\n"
                          "      COMPRESSED %4\n      IDMODE 0\n      IDLENGTH 0\n      IDVALUE ''\n")
               .arg(id)
               .arg(QLatin1String(kind))
               .arg(address)
               .arg(compressed ? QLatin1String("TRUE") : QLatin1String("FALSE"))
               .toLatin1()
        + subs + "    END\n";
}

// Terminal 1, terminal 2 with compressed payloads and concentrator 3 with
// sub-terminals 1 and 2: elements 10 * base + address, sub-terminals
// 10 * (10 * base + 3) + sub.
QByteArray BusTerminals(int base)
{
    // For base 1 this gives elements 11, 12 and the concentrator 13, whose sub-terminals are 131
    // and 132.
    const int head = 10 * base + 3;
    return Terminal(10 * base + 1, 1, "RM5100", false) + Terminal(10 * base + 2, 2, "RM5100", true)
        + Terminal(head, 3, "TALON", false,
                   Terminal(10 * head + 1, 1, "RM5100", false) + Terminal(10 * head + 2, 2, "RM5100", false));
}

// Goes down into each terminal's "subs", so a concentrator's sub-terminals are counted as well. A
// missing "remaining" counts as 0.
int SumRemaining(const QJsonArray& terminals)
{
    int sum = 0;
    for (const QJsonValue& value : terminals)
        sum += value.toObject()["remaining"].toInt() + SumRemaining(value.toObject()["subs"].toArray());
    return sum;
}

// Port 0 asks the system for any free port. The probe closes when it goes out of scope, so the
// port is free again but not held. The result is 0 when listening fails.
quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// A loopback port below 10000 that nothing listens on now, for a line that
// keeps its port in four digits.
quint16 FreeLowPort()
{
    // Ports 9000 to 9999 are tried once each, starting at an offset taken from the process id, so
    // that campaigns running side by side tend to try different ports first. Pid 12345 starts at
    // 9345 and goes up, wrapping past 9999 to 9000; 0 means none was free.
    constexpr int kFirst = 9000;
    constexpr int kSpan = 1000;
    const int start = static_cast<int>(QCoreApplication::applicationPid() % kSpan);
    for (int tried = 0; tried < kSpan; ++tried) {
        const auto port = static_cast<quint16>(kFirst + (start + tried) % kSpan);
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

// A simulator in a process of its own, ended by SIGTERM so that it closes
// its report, whose report is one JSON event a line.
class tProcessSimulator : public tSimulator {
public:
    // Destroying the simulator ends its process too.
    ~tProcessSimulator() override { End(); }

    // Waits up to ten seconds after SIGTERM and does nothing more if the process is still there.
    void End() override
    {
        if (fProcess.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(fProcess.processId()), SIGTERM);
        fProcess.waitForFinished(10000);
    }

    void Read() override
    {
        // fReport exists only after Launch has seen the ready line, so before that Read takes
        // nothing.
        if (fReport) {
            for (const QJsonObject& event : fReport->ReadNew())
                Take(event);
        }
    }

protected:
    // Starts program with the report in folder, and returns the lines it
    // announces up to and with the one that ready accepts; empty when it
    // does not start or announce that in time, with the reason in error.
    QStringList Launch(const QString& program, const QStringList& arguments, const QString& reportFile,
                       const std::function<bool(const QString& line)>& ready, QString& error)
    {
        // The program's standard error goes to a file next to its report, which is shown as the
        // reason when it fails to start.
        fProcess.setStandardErrorFile(reportFile + QStringLiteral(".err"));
        fProcess.start(program, arguments);
        QStringList lines;
        // The ten seconds cover the whole announcement, not each line.
        QDeadlineTimer deadline(10000);
        if (fProcess.waitForStarted()) {
            while (!deadline.hasExpired()) {
                if (!fProcess.canReadLine()) {
                    // Without a full line it waits 200 ms for more. It gives up early only once
                    // the process has ended.
                    if (!fProcess.waitForReadyRead(200) && fProcess.state() == QProcess::NotRunning)
                        break;
                    continue;
                }
                lines << QString::fromLocal8Bit(fProcess.readLine()).trimmed();
                if (ready(lines.back())) {
                    // The report is opened only once the program has said it is ready.
                    fReport = std::make_unique<tReportLines>(reportFile);
                    return lines;
                }
            }
        }
        QFile errors(reportFile + QStringLiteral(".err"));
        errors.open(QIODevice::ReadOnly);
        error = QStringLiteral("%1 did not start: %2").arg(program, QString::fromLocal8Bit(errors.readAll()));
        return {};
    }

    // Called for each new report event, in the order the events were written.
    virtual void Take(const QJsonObject& event) = 0;

private:
    QProcess fProcess;
    std::unique_ptr<tReportLines> fReport;
};

// How a bus of term-sim terminals is reached: the program that plays it,
// with term-sim's options for the bus, and the line the monitor polls it on.
struct tBusReach {
    // The program's name inside the bin folder.
    QString program;
    // Builds that program's command line from term-sim's bus options, the folder and the line id.
    std::function<QStringList(const QStringList& bus, const QString& folder, int lineId)> arguments;
    // Both take the endpoint the program announces on its first line. line gives the structure
    // block and ports gives the [Ports] entries.
    std::function<QByteArray(int lineId, const QString& endpoint)> line;
    std::function<QByteArray(int lineId, const QString& endpoint)> ports;
    int programSecondMs = 0;
};

// Five terminals of term-sim's bus (BusTerminals) on one line, the first
// line of whose program's output is the endpoint to reach them at.
class tBusSimulator final : public tProcessSimulator {
public:
    tBusSimulator(int lineId, tBusReach reach) : fLineId(lineId), fReach(std::move(reach)) {}

    bool Start(const QString& bin, const QString& folder, const tLoad& load, QString& error) override
    {
        const QString report = QStringLiteral("%1/line%2-sim.jsonl").arg(folder).arg(fLineId);
        const QString each = QString::number(load.preloaded);
        // Each terminal starts with the same preloaded count. "3:%1/1:%1/2:%1" gives the
        // concentrator and both of its sub-terminals that count, for example "3:5/1:5/2:5" for
        // five. The ":c" matches the compressed terminal 2 of BusTerminals.
        const QStringList bus{QStringLiteral("--terminal"), QStringLiteral("1:%1").arg(each),
                              QStringLiteral("--terminal"), QStringLiteral("2:%1:c").arg(each),
                              QStringLiteral("--terminal"), QStringLiteral("3:%1/1:%1/2:%1").arg(each),
                              QStringLiteral("--report"), report,
                              QStringLiteral("--first-badge"), QString::number(load.firstBadge),
                              QStringLiteral("--live-ms"), QString::number(load.liveMs),
                              QStringLiteral("--live-count"), QString::number(load.liveCount)};
        fLiveCount = load.liveCount;
        // Every line counts as ready, so Launch returns just the first line, the endpoint.
        const QStringList announced = Launch(bin + u'/' + fReach.program, fReach.arguments(bus, folder, fLineId),
                                             report, [](const QString&) { return true; }, error);
        if (announced.isEmpty())
            return false;
        programSecondMs = fReach.programSecondMs;
        structure = fReach.line(fLineId, announced.front());
        ports = fReach.ports(fLineId, announced.front());
        return true;
    }

    bool Done() const override
    {
        // Needs the start event, every live addition, and an acknowledgement for every clocking
        // made.
        return fStarted && fAdded >= fLiveCount && made == static_cast<int>(acknowledged.size());
    }

private:
    void Take(const QJsonObject& event) override
    {
        const QString kind = event["event"].toString();
        if (kind == u"start") {
            fStarted = true;
            // The start event tells how many clockings the terminals hold, sub-terminals included.
            fPreloaded = SumRemaining(event["terminals"].toArray());
        } else if (kind == u"added") {
            ++fAdded;
        } else if (kind == u"clocking") {
            const int terminal = 10 * fLineId + event["terminal"].toInt();
            const int sub = event["sub"].toInt(-1);
            acknowledged[event["record"].toString().toLatin1()] = sub < 0 ? terminal : 10 * terminal + sub;
        }
        // made is worked out again after every event: what was preloaded plus the live clockings
        // added so far.
        made = fPreloaded + fAdded;
    }

    int fLineId;
    tBusReach fReach;
    int fLiveCount = 0;
    bool fStarted = false;
    int fPreloaded = 0;
    int fAdded = 0;
};

QByteArray SerialLine(int lineId, const QString&)
{
    return QStringLiteral("  %1 COM\n    DESCR 'Bus'\n    LINE %2\n    SPEED 9600\n    PARITY N\n    BITS 8\n"
                          "    STOPBITS 1\n    PAUSETIME 5\n    DATATIME 300\n    EOTTIME 150\n    INTERVAL 100\n")
               .arg(lineId)
               .arg(lineId - 1)
               .toLatin1()
        + BusTerminals(lineId) + "  END\n";
}

QByteArray SerialPort(int lineId, const QString& device)
{
    // The endpoint names the device the program opens, under the key Com followed by the line id.
    return QStringLiteral("Com%1=%2\r\n").arg(lineId).arg(device).toLocal8Bit();
}

QByteArray TServerLine(int lineId, const QString& endpoint)
{
    // The port is the part of the endpoint after its first colon, so "host:4321" gives 4321.
    return QStringLiteral("  %1 TSERVER\n    DESCR 'Server'\n    ADDRESS '127.0.0.1'\n    PORT '%2'\n"
                          "    PAUSETIME 10\n    DATATIME 500\n    EOTTIME 500\n    INTERVAL 100\n"
                          "    RETRYDELAY 1000\n")
               .arg(lineId)
               .arg(endpoint.section(u':', 1))
               .toLatin1()
        + BusTerminals(lineId) + "  END\n";
}

// A modem line's entry calls at every minute of the program's clock, and
// the start of acquisition drops a call planned before it: a minute of three
// seconds lets each round reach a call.
constexpr int kModemSecondMs = 50;

// The number the modem line's entry dials; the entry is element
// 10 * lineId + 9 and calls every minute.
const QString kSiteNumber = QStringLiteral("5550100");

// A modem line whose one entry calls at every minute and reaches terminals.
QByteArray ModemLine(int lineId, const QByteArray& terminals)
{
    QByteArray text = QStringLiteral("  %1 MODEM\n    DESCR 'Dial-up'\n    LINE %2\n    SPEED 9600\n    PARITY N\n"
                                     "    BITS 8\n    STOPBITS 1\n    PAUSETIME 5\n    DATATIME 300\n    EOTTIME 150\n"
                                     "    INTERVAL 100\n    TONE TRUE\n    MODEMINITSTRING 'ATE0V1'\n"
                                     "    MODEMRETRIES 3\n    MODEMTIMEOUT 30\n    MODEMINTERVAL 5\n"
                                     "    %3 TELEPHON\n      DESCR 'Branch'\n      NUMBER '%4'\n      MODALINT TRUE\n")
                          .arg(lineId)
                          .arg(lineId - 1)
                          .arg(10 * lineId + 9)
                          .arg(kSiteNumber)
                          .toLatin1();
    for (int key = 1; key <= 36; ++key) {
        // The keys are padded to two digits, H01 to H36. H01 and H04 get 0 and every other key
        // gets -1.
        text += QStringLiteral("      H%1 = %2\n")
                    .arg(key, 2, 10, QLatin1Char('0'))
                    .arg(key == 1 || key == 4 ? 0 : -1)
                    .toLatin1();
    }
    return text + terminals + "    END\n  END\n";
}

QByteArray BusModemLine(int lineId, const QString&)
{
    // The modem program's announced endpoint is not used in the block; SerialPort puts it under
    // [Ports].
    return ModemLine(lineId, BusTerminals(lineId));
}

// HTTP/XML terminals posting to the program's web server: a single terminal
// (element 10 * lineId + 1) and a device with heads 0, 1 and 2 named in the
// data (10 * lineId + 2, its heads 10 * (10 * lineId + 2) + head).
class tXmlSimulator final : public tProcessSimulator {
public:
    explicit tXmlSimulator(int lineId) : fLineId(lineId) {}

    bool Start(const QString& bin, const QString& folder, const tLoad& load, QString& error) override
    {
        // The simulator posts to this port, and the [Xml] section below tells the program to serve
        // on the same one. The port is only probed free, not held.
        const quint16 port = FreePort();
        const QString report = QStringLiteral("%1/line%2-sim.jsonl").arg(folder).arg(fLineId);
        // The device with heads posts for three terminals: it gets their
        // share of the clockings and clocks three times as often, so that
        // each head is paced as a bus terminal would clock.
        const int live = load.liveCount / 4;
        // With liveCount 400 and liveMs 20, each of the four terminals gets 100 live clockings at
        // 80 ms. The device posts 3 × (preloaded + 100) clockings every 80 / 3 = 26 ms.
        const int intervalMs = 4 * load.liveMs;
        const QStringList arguments{
            QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("--sys"), QStringLiteral("S1"),
            QStringLiteral("--retry-ms"), QStringLiteral("200"),
            QStringLiteral("--interval-ms"), QString::number(intervalMs),
            QStringLiteral("--first-badge"), QString::number(load.firstBadge),
            QStringLiteral("--report"), report,
            QStringLiteral("--terminal"), QStringLiteral("name=%1,count=%2").arg(Name(1)).arg(load.preloaded + live),
            QStringLiteral("--terminal"),
            QStringLiteral("name=%1,count=%2,heads=0/1/2,by=data,interval=%3")
                .arg(Name(2))
                .arg(3 * (load.preloaded + live))
                .arg(intervalMs / 3)};
        // Only the literal line "ready" ends the wait; the lines before it are dropped.
        if (Launch(bin + QStringLiteral("/xml-term-sim"), arguments, report,
                   [](const QString& line) { return line == u"ready"; }, error)
                .isEmpty())
            return false;
        // Device 1 is single and has no heads; device 2 carries heads 0, 1 and 2.
        structure = Device(1, {}) + Device(2, {0, 1, 2});
        sections = "[Xml]\r\nServizio=" + QByteArray::number(port) + "\r\nSystemId=S1\r\n";
        return true;
    }

    // made comes from the start event, so nothing is done until that event arrives.
    bool Done() const override { return fStarted && made == static_cast<int>(acknowledged.size()); }

private:
    QString Name(int device) const { return QStringLiteral("X%1").arg(10 * fLineId + device); }

    QByteArray Device(int device, const QList<int>& heads) const
    {
        const int id = 10 * fLineId + device;
        // KIND is 0 for the device without heads and 1 for the one with heads. Only the device
        // with heads gets the HEADS line.
        QByteArray text = QStringLiteral("  %1 XMLTERM\n    DESCR '%2'\n    IPADDRESS '10.9.0.%3'\n    TYPE ''\n"
                                         "    NAME '%2'\n    SENT FALSE\n    TESTINTERVAL 0\n    KIND %4\n"
                                         "    XMLMODEL 0\n    XMLSTRING ''\n%5    ISDN FALSE\n    LEVEL 1\n")
                              .arg(id)
                              .arg(Name(device))
                              .arg(device)
                              .arg(heads.isEmpty() ? 0 : 1)
                              .arg(heads.isEmpty() ? QString() : QStringLiteral("    HEADS 4\n"))
                              .toLatin1();
        for (int head : heads)
            text += QStringLiteral("    %1 XTERM\n      DESCR 'Head %2'\n      ADDRESS %2\n      TYPE 1\n"
                                   "      PROGRAMMABLE FALSE\n      COMPRESSED FALSE\n      IDMODE 0\n"
                                   "      IDLENGTH 0\n      IDVALUE ''\n      MODEL 1\n    END\n")
                        .arg(10 * id + head)
                        .arg(head)
                        .toLatin1();
        return text + "  END\n";
    }

    void Take(const QJsonObject& event) override
    {
        const QString kind = event["event"].toString();
        if (kind == u"start") {
            fStarted = true;
            // The counts of all terminals at the start are what the simulator will make in all.
            for (const QJsonValue& terminal : event["terminals"].toArray())
                made += terminal.toObject()["count"].toInt();
        } else if (kind == u"answered") {
            const int device = event["terminal"].toString() == Name(1) ? 1 : 2;
            const int id = 10 * fLineId + device;
            acknowledged[event["record"].toString().toLatin1()] = device == 1 ? id : 10 * id + event["head"].toInt();
        }
    }

    int fLineId;
    bool fStarted = false;
};

// A device of the Vanta family served through the family's libraries:
// terminal address 1 is the device itself (element 10 * lineId), its heads
// are elements 10 * lineId + address - 1. Either a network master with heads
// 2, 3 and 4, or a dial-up remote with head 3 that a modem line's entry
// calls.
class tVantaSimulator final : public tProcessSimulator {
public:
    enum class tReach { Network, DialUp };

    tVantaSimulator(int lineId, tReach reach) : fLineId(lineId), fReach(reach) {}

    bool Start(const QString& bin, const QString& folder, const tLoad& load, QString& error) override
    {
        const QString report = QStringLiteral("%1/line%2-sim.jsonl").arg(folder).arg(fLineId);
        const QString name = QStringLiteral("device%1").arg(fLineId);
        const QList<int> heads = fReach == tReach::Network ? QList<int>{2, 3, 4} : QList<int>{3};
        // The live clockings are shared among the device and its heads. A network device with
        // preloaded 10 and liveCount 400 gives each address 10 + 400 / 4 = 110.
        const int each = load.preloaded + load.liveCount / static_cast<int>(heads.size() + 1);
        // A master's PORT holds four digits.
        const quint16 port = fReach == tReach::Network ? FreeLowPort() : 0;
        QStringList arguments{QStringLiteral("--report"), report, QStringLiteral("--first-badge"),
                              QString::number(load.firstBadge)};
        if (fReach == tReach::Network)
            arguments << QStringLiteral("--master") << name << QStringLiteral("--port") << QString::number(port)
                      << QStringLiteral("--login") << QStringLiteral("admin:secret");
        else
            arguments << QStringLiteral("--remote") << name << QStringLiteral("--pty");
        // Address 1 is the device itself and comes first. --heads lists only the heads, such as
        // "2,3,4". Each address, device included, gets its own --clockings count.
        QStringList addresses{QStringLiteral("1")};
        for (int head : heads)
            addresses << QString::number(head);
        arguments << QStringLiteral("--heads") << addresses.mid(1).join(u',');
        for (const QString& address : addresses)
            arguments << QStringLiteral("--clockings") << QStringLiteral("%1:%2").arg(address).arg(each);
        const QStringList announced = Launch(bin + QStringLiteral("/vanta-sim"), arguments, report,
                                             [](const QString& line) { return line == u"ready"; }, error);
        if (announced.isEmpty())
            return false;
        // made is known from the arguments, here 4 × 110 = 440 for the network example, and is not
        // read from reports.
        made = static_cast<int>(addresses.size()) * each;
        const int device = 10 * fLineId;
        QByteArray slaves;
        for (int head : heads)
            slaves += QStringLiteral("    %1 VANTASLAVE\n      DESCR 'Head %2'\n      TERMADDRESS %2\n"
                                     "      TERMMODEL 0\n      TERMSTRING ''\n    END\n")
                          .arg(device + head - 1)
                          .arg(head)
                          .toLatin1();
        if (fReach == tReach::Network) {
            structure = QStringLiteral("  %1 VANTAMASTER\n    DESCR 'Master'\n    IPADDRESS '127.0.0.1'\n    PORT %2\n"
                                       "    TVRV TRUE\n    USERNAME 'admin'\n    PASSWORD 'secret'\n"
                                       "    TERMMODEL 1\n    TERMSTRING ''\n    TESTINTERVAL 1\n")
                            .arg(device)
                            .arg(port)
                            .toLatin1()
                + slaves + "  END\n";
        } else {
            // Takes the third blank-separated word of the first announced line that contains " pty
            // ", or an empty string when there is none.
            const QString pty = announced.filter(QStringLiteral(" pty ")).value(0).section(u' ', 2);
            // The remote sits inside the modem line's entry, with its heads nested inside it, and
            // ModemLine closes both.
            structure = ModemLine(fLineId, QStringLiteral("    %1 VANTAREMOTE\n      DESCR 'Remote'\n      ADDRESS 1\n"
                                                          "      TYPE 0\n      PROGRAMMABLE FALSE\n"
                                                          "      COMPRESSED FALSE\n      IDMODE 0\n      IDLENGTH 0\n"
                                                          "      IDVALUE ''\n")
                                                   .arg(device)
                                                   .toLatin1()
                                               + slaves + "    END\n");
            // The program opens the pty as the line's port, and the fast clock makes the entry's
            // calls come round quickly.
            ports = SerialPort(fLineId, pty);
            programSecondMs = kModemSecondMs;
        }
        sections = "[RvConvDll]\r\nPollInterval=100\r\nReconnectDelay=300\r\nConnectTimeLimit=1000\r\n"
                   "AnswerTimeLimit=1000\r\n";
        return true;
    }

    // Unlike the other simulators, Done does not wait for a start event, since made is set when
    // the simulator starts.
    bool Done() const override { return made == static_cast<int>(acknowledged.size()); }

private:
    void Take(const QJsonObject& event) override
    {
        if (event["event"].toString() != u"clocking")
            return;
        const int terminal = event["terminal"].toInt();
        acknowledged[event["record"].toString().toLatin1()] = 10 * fLineId + (terminal == 1 ? 0 : terminal - 1);
    }

    int fLineId;
    tReach fReach;
};

// The simulated network card, which lives inside the program: its
// terminals hold what the setup file gives them, so before each start the
// file is written again with what the card had not yet deleted (what it
// held in its buffers goes back to its terminal) and with the clockings
// its terminals made in the meantime. Line 0 holds
// terminals 1 and 2 (compressed), line 1 terminal 1; the card is element
// lineId, its lines 10 * lineId + 1 + line, their terminals
// 10 * (10 * lineId + 1 + line) + address.
class tCardSimulator final : public tSimulator {
public:
    explicit tCardSimulator(int lineId) : fLineId(lineId) {}

    // bin is not used. preloaded rounds over the three terminals: a preloaded count of 10 makes 30
    // clockings.
    bool Start(const QString&, const QString& folder, const tLoad& load, QString& error) override
    {
        fSetupFile = folder + QStringLiteral("/card.txt");
        fReportFile = folder + QStringLiteral("/card.json");
        fLoad = load;
        fBadge = load.firstBadge;
        for (int n = 0; n < load.preloaded; ++n) {
            for (const tCardTerminal& terminal : kTerminals)
                Make(terminal);
        }
        structure = QStringLiteral("  %1 LK8800\n    DESCR 'Card'\n    PORT 0\n").arg(fLineId).toLatin1();
        for (int line = 0; line < 2; ++line) {
            structure += QStringLiteral("    %1 LINE\n      DESCR 'Line %2'\n      LINE %2\n")
                             .arg(LineElement(line))
                             .arg(line)
                             .toLatin1();
            for (const tCardTerminal& terminal : kTerminals) {
                if (terminal.line == line)
                    structure += Terminal(ElementOf(terminal), terminal.address, "GENERIC", terminal.compressed);
            }
            structure += "    END\n";
        }
        structure += "  END\n";
        // The card reads its setup from card.txt in the program folder, the file WriteSetup
        // writes.
        sections = "[Lk8800]\r\nPort=simulated\r\nSetup=@card.txt\r\n";
        // Live clockings become due from this moment until the next BeforeProgramStart.
        fSince.start();
        return WriteSetup(error);
    }

    void BeforeProgramStart() override
    {
        // What the card deleted in the run just ended is taken in before the setup is written
        // again, so those records are not handed back to their terminals.
        Read();
        // The old report is removed so that the next Read sees only what the coming run reports.
        QFile::remove(fReportFile);
        // One clocking is due for each kRateShare × liveMs milliseconds since the last start. With
        // liveMs 20 that is one per 100 ms, so 3000 ms gives 30. The max keeps a liveMs of 0 from
        // dividing by zero.
        const qint64 due = fSince.restart() / (kRateShare * std::max(1, fLoad.liveMs));
        // Stops at liveCount / kRateShare live clockings in all, or at kMostHeld held. The
        // terminals take turns through fLive.
        for (qint64 n = 0; n < due && fLive < fLoad.liveCount / kRateShare && fHeld.size() < kMostHeld; ++n, ++fLive)
            Make(kTerminals[fLive % std::size(kTerminals)]);
        QString error;
        // A failure to write is not reported here.
        WriteSetup(error);
    }

    void Read() override
    {
        QFile file(fReportFile);
        if (!file.open(QIODevice::ReadOnly))
            return;
        // The report is one JSON object whose "deleted" array lists the records the card removed.
        for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll())["deleted"].toArray()) {
            const QByteArray record = value["record"].toString().toLatin1();
            const auto held = fHeld.find(record);
            // A record no longer held was counted already, so reading the same report twice counts
            // it once.
            if (held == fHeld.end())
                continue;
            acknowledged[record] = ElementOf(*held->second);
            fHeld.erase(held);
        }
    }

    bool Done() const override { return fHeld.empty(); }

private:
    struct tCardTerminal {
        int line;
        int address;
        bool compressed;
    };
    // Each entry is a line, an address on that line, and whether that terminal is compressed.
    static constexpr tCardTerminal kTerminals[] = {{0, 1, false}, {0, 2, true}, {1, 1, false}};
    // The card hands clockings over one command at a time, about ten a
    // second: its terminals clock at a fifth of the load's rate.
    static constexpr int kRateShare = 5;
    // The setup file is read up to 64 KB.
    static constexpr std::size_t kMostHeld = 1500;

    int LineElement(int line) const { return 10 * fLineId + 1 + line; }
    int ElementOf(const tCardTerminal& terminal) const { return 10 * LineElement(terminal.line) + terminal.address; }

    void Make(const tCardTerminal& terminal)
    {
        const int badge = fBadge++;
        const QByteArray record = QString::asprintf("%02d%06d240309%02d%02d01", terminal.line * 16 + terminal.address,
                                                    badge % 1000000, 8 + badge / 60 % 10, badge % 60)
                                      .toLatin1();
        fHeld.emplace(record, &terminal);
        ++made;
    }

    bool WriteSetup(QString& error) const
    {
        // Each terminal is listed with its line and address, ":c" marks a compressed one, and
        // every held record follows on a clocking line under its terminal.
        QByteArray setup = "clock=real\nreport=" + fReportFile.toLocal8Bit() + "\n";
        for (const tCardTerminal& terminal : kTerminals)
            setup += QStringLiteral("terminal=%1/%2:0%3\n")
                         .arg(terminal.line)
                         .arg(terminal.address)
                         .arg(terminal.compressed ? QStringLiteral(":c") : QString())
                         .toLatin1();
        for (const auto& [record, terminal] : fHeld)
            setup += QStringLiteral("clocking=%1/%2:").arg(terminal->line).arg(terminal->address).toLatin1() + record
                + "\n";
        QFile file(fSetupFile);
        // Truncate replaces the whole file, and a short write counts as a failure.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(setup) != setup.size()) {
            error = QStringLiteral("cannot write %1").arg(fSetupFile);
            return false;
        }
        return true;
    }

    int fLineId;
    QString fSetupFile;
    QString fReportFile;
    tLoad fLoad;
    // The badge the next Make uses.
    int fBadge = 1;
    // The live clockings made so far, across all starts.
    int fLive = 0;
    // Time since Start or since the last BeforeProgramStart.
    QElapsedTimer fSince;
    // record -> the terminal that holds it
    std::map<QByteArray, const tCardTerminal*> fHeld;
};

template <class tKind>
std::function<std::unique_ptr<tSimulator>(int)> Make()
{
    // A factory for simulators that take only the line id.
    return [](int lineId) { return std::make_unique<tKind>(lineId); };
}

std::function<std::unique_ptr<tSimulator>(int)> Bus(tBusReach reach)
{
    // Each simulator made gets its own copy of reach.
    return [reach](int lineId) { return std::make_unique<tBusSimulator>(lineId, reach); };
}

std::function<std::unique_ptr<tSimulator>(int)> Vanta(tVantaSimulator::tReach reach)
{
    return [reach](int lineId) { return std::make_unique<tVantaSimulator>(lineId, reach); };
}

} // namespace

const std::vector<tTransport>& Transports()
{
    // These locals are used only when the static vector is built, on the first call; every later
    // call returns the same vector.
    const QStringList vantaLibraries{QStringLiteral("RvConvDll.so"), QStringLiteral("RvCommDll.so"),
                                      QStringLiteral("mirto.so")};
    const auto termSim = [](const QStringList& bus, const QString&, int) { return bus; };
    const auto noPorts = [](int, const QString&) { return QByteArray(); };
    static const std::vector<tTransport> transports{
        {QStringLiteral("serial"), 1, Bus({QStringLiteral("term-sim"), termSim, &SerialLine, &SerialPort}), {}},
        {QStringLiteral("tcp"), 2,
         Bus({QStringLiteral("term-sim"),
              [](const QStringList& bus, const QString&, int) {
                  // The tcp line runs the same bus as the serial one, with --tcp 0 added to
                  // term-sim's options.
                  return bus + QStringList{QStringLiteral("--tcp"), QStringLiteral("0")};
              },
              &TServerLine, noPorts}),
         {}},
        {QStringLiteral("modem"), 3,
         Bus({QStringLiteral("modem-sim"),
              [](const QStringList& bus, const QString& folder, int lineId) {
                  // The whole term-sim bus is passed as one blank-joined argument. The modem
                  // program writes its own report, line<id>-modem.jsonl, next to the simulator's.
                  return QStringList{QStringLiteral("--dial-ms"), QStringLiteral("50"), QStringLiteral("--number"),
                                     kSiteNumber + QStringLiteral("=connect:9600"), QStringLiteral("--site"),
                                     kSiteNumber, bus.join(u' '), QStringLiteral("--report"),
                                     QStringLiteral("%1/line%2-modem.jsonl").arg(folder).arg(lineId)};
              },
              &BusModemLine, &SerialPort, kModemSecondMs}),
         {}},
        {QStringLiteral("xml"), 4, Make<tXmlSimulator>(), {}},
        {QStringLiteral("card"), 5, Make<tCardSimulator>(), {QStringLiteral("Lk8800Sim.so")}},
        {QStringLiteral("vanta"), 6, Vanta(tVantaSimulator::tReach::Network), vantaLibraries},
        {QStringLiteral("vanta-dialup"), 7, Vanta(tVantaSimulator::tReach::DialUp), vantaLibraries},
    };
    return transports;
}

} // namespace campaign
