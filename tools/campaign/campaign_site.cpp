#include "campaign_site.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcessEnvironment>

#include <csignal>
#include <unistd.h>

namespace campaign {

namespace {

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

QByteArray Terminals(int lineId)
{
    const int head = 10 * lineId + 3;
    return Terminal(10 * lineId + 1, 1, "RM5100", false) + Terminal(10 * lineId + 2, 2, "RM5100", true)
        + Terminal(head, 3, "TALON", false,
                   Terminal(10 * head + 1, 1, "RM5100", false) + Terminal(10 * head + 2, 2, "RM5100", false));
}

QByteArray SerialLine(int lineId, const QString&)
{
    return QStringLiteral("  %1 COM\n    DESCR 'Bus'\n    LINE %2\n    SPEED 9600\n    PARITY N\n    BITS 8\n"
                          "    STOPBITS 1\n    PAUSETIME 5\n    DATATIME 300\n    EOTTIME 150\n    INTERVAL 100\n")
        .arg(lineId)
        .arg(lineId - 1)
        .toLatin1();
}

QByteArray TServerLine(int lineId, const QString& endpoint)
{
    return QStringLiteral("  %1 TSERVER\n    DESCR 'Server'\n    ADDRESS '127.0.0.1'\n    PORT '%2'\n"
                          "    PAUSETIME 10\n    DATATIME 500\n    EOTTIME 500\n    INTERVAL 100\n"
                          "    RETRYDELAY 1000\n")
        .arg(lineId)
        .arg(endpoint.section(u':', 1))
        .toLatin1();
}

int ElementOf(int lineId, const QJsonObject& clocking)
{
    const int terminal = 10 * lineId + clocking["terminal"].toInt();
    const int sub = clocking["sub"].toInt(-1);
    return sub < 0 ? terminal : 10 * terminal + sub;
}

int SumRemaining(const QJsonArray& terminals)
{
    int sum = 0;
    for (const QJsonValue& value : terminals)
        sum += value.toObject()["remaining"].toInt() + SumRemaining(value.toObject()["subs"].toArray());
    return sum;
}

QByteArray ReadFile(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

const std::vector<tTransport>& Transports()
{
    static const std::vector<tTransport> transports{
        {QStringLiteral("serial"), 1, {}, &SerialLine,
         [](int lineId, const QString& device) {
             return QStringLiteral("Com%1=%2\r\n").arg(lineId).arg(device).toLocal8Bit();
         }},
        {QStringLiteral("tcp"), 2, {QStringLiteral("--tcp"), QStringLiteral("0")}, &TServerLine,
         [](int, const QString&) { return QByteArray(); }},
    };
    return transports;
}

const tTransport* FindTransport(const QString& name)
{
    for (const tTransport& transport : Transports()) {
        if (transport.name == name)
            return &transport;
    }
    return nullptr;
}

bool ReadOptions(const QStringList& arguments, bool& keep,
                 const std::function<bool(const QString& option, const QString& value)>& take, QString& error)
{
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        const QString option = arguments[at];
        if (option == u"--keep") {
            keep = true;
            continue;
        }
        if (at + 1 >= arguments.size()) {
            error = QStringLiteral("%1 needs a value").arg(option);
            return false;
        }
        const QString value = arguments[++at];
        if (!take(option, value)) {
            error = QStringLiteral("unknown option or bad value: %1 %2").arg(option, value);
            return false;
        }
    }
    return true;
}

QString TallyHeader()
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12")
        .arg(QStringLiteral("transport"), -9)
        .arg(QStringLiteral("rounds"), 6)
        .arg(QStringLiteral("acknowledged"), 12)
        .arg(QStringLiteral("filed"), 6)
        .arg(QStringLiteral("lost"), 4)
        .arg(QStringLiteral("misfiled"), 8)
        .arg(QStringLiteral("duplicates"), 10)
        .arg(QStringLiteral("suppressed"), 10)
        .arg(QStringLiteral("backup-missing"), 14)
        .arg(QStringLiteral("backup-doubled"), 14)
        .arg(QStringLiteral("failed-starts"), 13)
        .arg(QStringLiteral("logs-set-aside"), 14);
}

QString TallyRow(const QString& transport, const tTally& tally)
{
    QString row = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12")
                      .arg(transport, -9)
                      .arg(tally.rounds, 6)
                      .arg(tally.acknowledged, 12)
                      .arg(tally.filed, 6)
                      .arg(tally.lost, 4)
                      .arg(tally.misfiled, 8)
                      .arg(tally.duplicates, 10)
                      .arg(tally.suppressed, 10)
                      .arg(tally.backupMissing, 14)
                      .arg(tally.backupDoubled, 14)
                      .arg(tally.failedStarts, 13)
                      .arg(tally.logsSetAside, 14);
    if (!tally.drained)
        row += QStringLiteral("  NOT DRAINED");
    if (!tally.stoppedCleanly)
        row += QStringLiteral("  NO CLEAN STOP");
    return row;
}

bool SampleProcess(qint64 pid, tProcessSample& sample)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    const QByteArray status = ReadFile(proc + QStringLiteral("status"));
    const QByteArray stat = ReadFile(proc + QStringLiteral("stat"));
    if (status.isEmpty() || stat.isEmpty())
        return false;
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("VmRSS:"))
            sample.rssKb = line.mid(6).trimmed().split(' ').front().toLongLong();
        else if (line.startsWith("Threads:"))
            sample.threads = line.mid(8).trimmed().toInt();
    }
    // The command name may hold blanks: the fields are counted after its ")".
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12)
        sample.cpuTicks = fields[11].toLongLong() + fields[12].toLongLong();
    const QDir descriptors(proc + QStringLiteral("fd"));
    sample.descriptors = static_cast<int>(descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
    return true;
}

tSite::tSite(QString binDir, bool keep) : fBin(std::move(binDir))
{
    fFolder.setAutoRemove(!keep);
}

tSite::~tSite()
{
    if (fMonitor.state() != QProcess::NotRunning)
        KillMonitor();
    EndSimulators();
}

bool tSite::Prepare(const std::vector<const tTransport*>& transports, int preloaded, int liveMs, int liveCount,
                    QString& error)
{
    if (!fFolder.isValid()) {
        error = QStringLiteral("no temporary folder: %1").arg(fFolder.errorString());
        return false;
    }
    for (const char* name : {"Quorvin.Msg", "Quor000.so", "QuorHTTP.so"}) {
        if (!QFile::copy(fBin + u'/' + QLatin1String(name), fFolder.filePath(QLatin1String(name)))) {
            error = QStringLiteral("%1 is not in %2").arg(QLatin1String(name), fBin);
            return false;
        }
    }
    fLiveCount = liveCount;
    QByteArray lines;
    QByteArray ports;
    int firstBadge = 1;
    for (const tTransport* transport : transports) {
        tSimulator sim;
        sim.transport = transport;
        sim.process = std::make_unique<QProcess>();
        const QString report = fFolder.filePath(transport->name + QStringLiteral("-sim.jsonl"));
        const QString each = QString::number(preloaded);
        QStringList arguments{QStringLiteral("--terminal"), QStringLiteral("1:%1").arg(each),
                              QStringLiteral("--terminal"), QStringLiteral("2:%1:c").arg(each),
                              QStringLiteral("--terminal"), QStringLiteral("3:%1/1:%1/2:%1").arg(each),
                              QStringLiteral("--first-badge"), QString::number(firstBadge),
                              QStringLiteral("--report"), report};
        if (liveCount > 0)
            arguments << QStringLiteral("--live-ms") << QString::number(liveMs) << QStringLiteral("--live-count")
                      << QString::number(liveCount);
        // Badges have six digits: each simulator gets its share of them.
        firstBadge += 999999 / static_cast<int>(transports.size());
        sim.process->setStandardErrorFile(report + QStringLiteral(".err"));
        sim.process->start(fBin + QStringLiteral("/term-sim"), arguments + transport->simulatorOptions);
        if (!sim.process->waitForStarted() || !sim.process->waitForReadyRead(10000)) {
            error = QStringLiteral("term-sim for %1 did not start: %2")
                        .arg(transport->name, QString::fromLocal8Bit(ReadFile(report + QStringLiteral(".err"))));
            return false;
        }
        const QString endpoint = QString::fromLocal8Bit(sim.process->readLine().trimmed());
        ports += transport->ports(transport->lineId, endpoint);
        lines += transport->lineHead(transport->lineId, endpoint) + Terminals(transport->lineId) + "  END\n";
        sim.report = std::make_unique<tReportLines>(report);
        fSimulators.push_back(std::move(sim));
    }
    QFile structure(fFolder.filePath(QStringLiteral("Quorvin.Net")));
    QFile options(fFolder.filePath(QStringLiteral("Quorvin.Ini")));
    if (!structure.open(QIODevice::WriteOnly) || !options.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write the program folder %1").arg(fFolder.path());
        return false;
    }
    structure.write("0 PC\n  DESCR 'Plant'\n" + lines + "END\n");
    options.write("[Ports]\r\n" + ports + "[Generals]\r\nResolution=20\r\n[LogOptions]\r\nLogToScreenLevel=1\r\n");
    return true;
}

bool tSite::StartMonitor()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVIN_HOME"), fFolder.path());
    env.insert(QStringLiteral("QUORVIN_HEADLESS"), QStringLiteral("1"));
    fMonitor.setProcessEnvironment(env);
    fMonitor.setWorkingDirectory(fFolder.path());
    fMonitor.setStandardOutputFile(fFolder.filePath(QStringLiteral("monitor.out")), QIODevice::Append);
    fMonitor.setStandardErrorFile(fFolder.filePath(QStringLiteral("monitor.err")), QIODevice::Append);
    fMonitor.start(fBin + QStringLiteral("/quorvin"), {QStringLiteral("/A")});
    return fMonitor.waitForStarted();
}

void tSite::KillMonitor()
{
    ::kill(static_cast<pid_t>(fMonitor.processId()), SIGKILL);
    fMonitor.waitForFinished(-1);
}

bool tSite::StopMonitor(int waitMs)
{
    ::kill(static_cast<pid_t>(fMonitor.processId()), SIGTERM);
    return fMonitor.waitForFinished(waitMs) && fMonitor.exitStatus() == QProcess::NormalExit
        && fMonitor.exitCode() == 0;
}

bool tSite::EndedBySigterm() const
{
    return fMonitor.state() == QProcess::NotRunning && fMonitor.exitStatus() == QProcess::CrashExit
        && fMonitor.exitCode() == SIGTERM;
}

QString tSite::MonitorErrors() const
{
    const QByteArray errors = ReadFile(fFolder.filePath(QStringLiteral("monitor.err")));
    return QString::fromLocal8Bit(errors.right(2000));
}

void tSite::ReadReports()
{
    for (tSimulator& sim : fSimulators) {
        for (const QJsonObject& event : sim.report->ReadNew()) {
            const QString kind = event["event"].toString();
            if (kind == u"start") {
                sim.started = true;
                sim.preloaded = SumRemaining(event["terminals"].toArray());
            } else if (kind == u"added") {
                ++sim.added;
            } else if (kind == u"clocking") {
                sim.acknowledged[event["record"].toString().toLatin1()] = ElementOf(sim.transport->lineId, event);
            }
        }
    }
}

int tSite::Made() const
{
    int made = 0;
    for (const tSimulator& sim : fSimulators)
        made += sim.preloaded + sim.added;
    return made;
}

int tSite::Held() const
{
    int held = 0;
    for (const tSimulator& sim : fSimulators)
        held += sim.preloaded + sim.added - static_cast<int>(sim.acknowledged.size());
    return held;
}

int tSite::HandedOver()
{
    ReadReports();
    int handedOver = 0;
    for (const tSimulator& sim : fSimulators)
        handedOver += static_cast<int>(sim.acknowledged.size());
    return handedOver;
}

bool tSite::AllHandedOver()
{
    ReadReports();
    for (const tSimulator& sim : fSimulators) {
        if (!sim.started || sim.added < fLiveCount)
            return false;
    }
    return Held() == 0;
}

bool tSite::Drain()
{
    QElapsedTimer sinceHeadway;
    sinceHeadway.start();
    int handedOver = HandedOver();
    while (!AllHandedOver()) {
        if (fMonitor.waitForFinished(200))
            return false;
        if (HandedOver() != handedOver) {
            handedOver = HandedOver();
            sinceHeadway.restart();
        } else if (sinceHeadway.elapsed() > 60000) {
            return false;
        }
    }
    return true;
}

void tSite::EndSimulators()
{
    for (tSimulator& sim : fSimulators) {
        if (sim.process->state() == QProcess::NotRunning)
            continue;
        ::kill(static_cast<pid_t>(sim.process->processId()), SIGTERM);
        sim.process->waitForFinished(10000);
    }
}

QByteArray tSite::RunList(const QStringList& arguments) const
{
    QProcess list;
    list.start(fBin + QStringLiteral("/quor000_list"), arguments);
    list.waitForFinished(60000);
    return list.readAllStandardOutput();
}

tTally tSite::Compare()
{
    ReadReports();
    const QString database = fFolder.filePath(QStringLiteral("Quor000.db"));

    // record -> elements it was filed under, one per row
    std::map<QByteArray, std::vector<int>> filed;
    for (const QByteArray& row : RunList({database}).split('\n')) {
        const QList<QByteArray> fields = row.split('\t');
        if (fields.size() == 6)
            filed[fields[5]].push_back(fields[1].toInt());
    }
    // "element,record" -> how many times it is written
    std::map<QByteArray, int> backup;
    for (QByteArray line : ReadFile(fFolder.filePath(QStringLiteral("Quor000Backup.txt"))).split('\n')) {
        line = line.trimmed();
        if (!line.isEmpty())
            ++backup[line];
    }
    tTally tally;
    for (const QByteArray& row : RunList({QStringLiteral("--figures"), database}).split('\n')) {
        const QList<QByteArray> fields = row.split('\t');
        if (fields.size() == 2 && fields[0] == "duplicates_saved")
            tally.suppressed = fields[1].toInt();
    }
    tally.logsSetAside = static_cast<int>(
        QDir(fFolder.path()).entryList({QStringLiteral("Quorvin.Log?*")}, QDir::Files).size());

    // record -> element of the terminal that handed it over
    std::map<QByteArray, int> acknowledged;
    for (const tSimulator& sim : fSimulators)
        acknowledged.insert(sim.acknowledged.begin(), sim.acknowledged.end());
    tally.acknowledged = static_cast<int>(acknowledged.size());
    for (const auto& [record, element] : acknowledged) {
        if (!filed.contains(record))
            ++tally.lost;
    }
    for (const auto& [record, elements] : filed) {
        const auto from = acknowledged.find(record);
        tally.filed += static_cast<int>(elements.size());
        tally.duplicates += static_cast<int>(elements.size()) - 1;
        for (const int element : elements) {
            if (from == acknowledged.end() || from->second != element)
                ++tally.misfiled;
            int& written = backup[QByteArray::number(element) + ',' + record];
            if (written == 0)
                ++tally.backupMissing;
            else
                --written;
        }
    }
    for (const auto& [line, left] : backup)
        tally.backupDoubled += left;
    return tally;
}

} // namespace campaign
