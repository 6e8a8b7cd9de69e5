/*
 * Runs one campaign installation in a temporary folder. Prepare copies the needed libraries from
 * the bin folder, starts one simulator per transport and writes the structure and options files
 * from the blocks each one supplies. StartMonitor launches the program headless with that folder
 * as its home. While it runs, Drain, HandedOver and AllHandedOver read the simulators' reports.
 * Compare sets the acknowledged records against the database rows listed by quor000_list and
 * against the backup file. The simulators stay in fSimulators from Prepare until the destructor,
 * which first kills a monitor that is still running and then ends them.
 */
#include "campaign_site.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcessEnvironment>

#include <csignal>
#include <unistd.h>

namespace campaign {

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same to callers.
QByteArray ReadFile(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Matches the whole name, with case. The pointer points into the static vector that Transports
// keeps, so it stays valid for the rest of the program.
const tTransport* FindTransport(const QString& name)
{
    for (const tTransport& transport : Transports()) {
        if (transport.name == name)
            return &transport;
    }
    return nullptr;
}

// "--keep" takes no value; every other argument takes the next one as its value, even when that
// looks like an option. For example, "--rounds --keep" hands "--keep" to take as the value of
// --rounds. keep is only ever set to true, never cleared. An empty list succeeds.
bool ReadOptions(const QStringList& arguments, bool& keep,
                 const std::function<bool(const QString& option, const QString& value)>& take, QString& error)
{
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        const QString option = arguments[at];
        if (option == u"--keep") {
            keep = true;
            continue;
        }
        // An option in last place has no value left to take.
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
    // Each arg fills the lowest placeholder still left, so the twelve calls fill %1 to %12 in
    // order. The negative width left-aligns the transport name. The widths are the same as in
    // TallyRow, so the columns line up.
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12")
        .arg(QStringLiteral("transport"), -12)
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
                      .arg(transport, -12)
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
    // The two flags go after the columns, so a run that is not sound stands out at the end of its
    // row.
    if (!tally.drained)
        row += QStringLiteral("  NOT DRAINED");
    if (!tally.stoppedCleanly)
        row += QStringLiteral("  NO CLEAN STOP");
    return row;
}

bool SampleProcess(qint64 pid, tProcessSample& sample)
{
    // Both files must read back non-empty, otherwise the process is taken as gone. Fields whose
    // line is absent keep whatever value the sample already held.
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
    // After ") " the first field is the process state, field 3 of /proc/pid/stat. Index 11 is then
    // utime (field 14) and index 12 is stime (field 15). A shorter line leaves cpuTicks as it was.
    if (fields.size() > 12)
        sample.cpuTicks = fields[11].toLongLong() + fields[12].toLongLong();
    const QDir descriptors(proc + QStringLiteral("fd"));
    // Each entry of the fd folder is one open descriptor. System keeps the links whose targets are
    // not plain files, such as sockets and pipes, which would otherwise be left out.
    sample.descriptors = static_cast<int>(descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
    return true;
}

tSite::tSite(QString binDir, bool keep) : fBin(std::move(binDir))
{
    // With keep false, the temporary folder and everything in it go when the site is destroyed.
    fFolder.setAutoRemove(!keep);
}

tSite::~tSite()
{
    // The monitor is killed before the simulators are ended.
    if (fMonitor.state() != QProcess::NotRunning)
        KillMonitor();
    EndSimulators();
}

bool tSite::Prepare(const std::vector<const tTransport*>& transports, const tLoad& load, QString& error)
{
    // Every later step writes into the folder, so a folder that could not be made stops everything
    // here.
    if (!fFolder.isValid()) {
        error = QStringLiteral("no temporary folder: %1").arg(fFolder.errorString());
        return false;
    }
    QStringList libraries{QStringLiteral("Quorvin.Msg"), QStringLiteral("Quor000.so"), QStringLiteral("QuorHTTP.so")};
    for (const tTransport* transport : transports)
        libraries += transport->libraries;
    // QFile::copy does not overwrite an existing file, so a library named by two transports would
    // fail its second copy without this step.
    libraries.removeDuplicates();
    for (const QString& name : libraries) {
        if (!QFile::copy(fBin + u'/' + name, fFolder.filePath(name))) {
            error = QStringLiteral("%1 is not in %2").arg(name, fBin);
            return false;
        }
    }
    QByteArray lines;
    QByteArray ports;
    QByteArray sections;
    // Each simulator gets a copy of the load that differs only in firstBadge. With three
    // transports the step is 999999 / 3 = 333333, so the second starts at badge 333334.
    tLoad share = load;
    for (const tTransport* transport : transports) {
        std::unique_ptr<tSimulator> sim = transport->simulator(transport->lineId);
        // A simulator that fails to start is destroyed when this function returns; those started
        // before it stay in fSimulators for the destructor to end.
        if (!sim->Start(fBin, fFolder.path(), share, error)) {
            error = QStringLiteral("%1: %2").arg(transport->name, error);
            return false;
        }
        // Badges have six digits: each simulator gets its share of them.
        share.firstBadge += 999999 / static_cast<int>(transports.size());
        lines += sim->structure;
        ports += sim->ports;
        sections += sim->sections;
        fSimulators.push_back(std::move(sim));
    }
    QFile structure(fFolder.filePath(QStringLiteral("Quorvin.Net")));
    QFile options(fFolder.filePath(QStringLiteral("Quorvin.Ini")));
    if (!structure.open(QIODevice::WriteOnly) || !options.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write the program folder %1").arg(fFolder.path());
        return false;
    }
    // Every simulator's line block is nested under the root element 0, and one END closes the
    // root.
    structure.write("0 PC\n  DESCR 'Plant'\n" + lines + "END\n");
    // Lines end in CR LF. The [Ports] entries come first, then the fixed sections, then each
    // simulator's own sections in transport order.
    options.write("[Ports]\r\n" + ports + "[Generals]\r\nResolution=20\r\n[LogOptions]\r\nLogToScreenLevel=1\r\n"
                  + sections);
    return true;
}

bool tSite::StartMonitor()
{
    // This runs before the program reads its files, so a simulator that rewrites its setup file
    // has done so by the time the program starts.
    for (const std::unique_ptr<tSimulator>& sim : fSimulators)
        sim->BeforeProgramStart();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const std::unique_ptr<tSimulator>& sim : fSimulators) {
        // Every simulator with its own second sets both variables, so the one that comes last in
        // fSimulators decides the rate.
        if (sim->programSecondMs > 0) {
            env.insert(QStringLiteral("QUORVIN_TEST_CLOCK"),
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            env.insert(QStringLiteral("QUORVIN_TEST_SECOND_MS"), QString::number(sim->programSecondMs));
        }
    }
    env.insert(QStringLiteral("QUORVIN_HOME"), fFolder.path());
    env.insert(QStringLiteral("QUORVIN_HEADLESS"), QStringLiteral("1"));
    fMonitor.setProcessEnvironment(env);
    fMonitor.setWorkingDirectory(fFolder.path());
    // Output is appended, so one folder keeps the output of every start across the rounds.
    fMonitor.setStandardOutputFile(fFolder.filePath(QStringLiteral("monitor.out")), QIODevice::Append);
    fMonitor.setStandardErrorFile(fFolder.filePath(QStringLiteral("monitor.err")), QIODevice::Append);
    fMonitor.start(fBin + QStringLiteral("/quorvin"), {QStringLiteral("/A")});
    return fMonitor.waitForStarted();
}

void tSite::KillMonitor()
{
    ::kill(static_cast<pid_t>(fMonitor.processId()), SIGKILL);
    // A wait of -1 has no time limit, so this returns only once the process is gone.
    fMonitor.waitForFinished(-1);
}

bool tSite::StopMonitor(int waitMs)
{
    ::kill(static_cast<pid_t>(fMonitor.processId()), SIGTERM);
    // A process ended by a signal is not a normal exit, so only a program that exits by itself
    // with status 0 within waitMs counts as stopped.
    return fMonitor.waitForFinished(waitMs) && fMonitor.exitStatus() == QProcess::NormalExit
        && fMonitor.exitCode() == 0;
}

bool tSite::EndedBySigterm() const
{
    // The state test keeps a monitor that is still running from counting as ended.
    return fMonitor.state() == QProcess::NotRunning && fMonitor.exitStatus() == QProcess::CrashExit
        && fMonitor.exitCode() == SIGTERM;
}

QString tSite::MonitorErrors() const
{
    const QByteArray errors = ReadFile(fFolder.filePath(QStringLiteral("monitor.err")));
    // Keeps only the last 2000 bytes of the error file.
    return QString::fromLocal8Bit(errors.right(2000));
}

void tSite::ReadReports()
{
    for (const std::unique_ptr<tSimulator>& sim : fSimulators)
        sim->Read();
}

// Made and Held use the counts from the last reading and do not read new reports, unlike
// HandedOver.
int tSite::Made() const
{
    int made = 0;
    for (const std::unique_ptr<tSimulator>& sim : fSimulators)
        made += sim->made;
    return made;
}

int tSite::Held() const
{
    int held = 0;
    for (const std::unique_ptr<tSimulator>& sim : fSimulators)
        held += sim->made - static_cast<int>(sim->acknowledged.size());
    return held;
}

int tSite::HandedOver()
{
    // Takes in new reports first, so the count is current as of this call.
    ReadReports();
    int handedOver = 0;
    for (const std::unique_ptr<tSimulator>& sim : fSimulators)
        handedOver += static_cast<int>(sim->acknowledged.size());
    return handedOver;
}

bool tSite::AllHandedOver()
{
    ReadReports();
    return std::all_of(fSimulators.begin(), fSimulators.end(),
                       [](const std::unique_ptr<tSimulator>& sim) { return sim->Done(); });
}

// Returns true at once when everything is already handed over. It returns false when the monitor
// exits during the wait, or when the handed-over count stays the same for longer than kPatienceMs.
bool tSite::Drain()
{
    // A modem line calls once a minute: a call may end just before the last
    // clockings are made.
    constexpr qint64 kPatienceMs = 150000;
    QElapsedTimer sinceHeadway;
    sinceHeadway.start();
    int handedOver = HandedOver();
    while (!AllHandedOver()) {
        // Each wait lasts at most 200 ms, which sets how often the reports are read. A true result
        // means the monitor has finished.
        if (fMonitor.waitForFinished(200))
            return false;
        // Any change in the count, read again after this wait, restarts the patience timer.
        if (HandedOver() != handedOver) {
            handedOver = HandedOver();
            sinceHeadway.restart();
        } else if (sinceHeadway.elapsed() > kPatienceMs) {
            return false;
        }
    }
    return true;
}

void tSite::EndSimulators()
{
    for (const std::unique_ptr<tSimulator>& sim : fSimulators)
        sim->End();
}

QByteArray tSite::RunList(const QStringList& arguments) const
{
    QProcess list;
    list.start(fBin + QStringLiteral("/quor000_list"), arguments);
    // Waits up to a minute and returns whatever the listing printed by then.
    list.waitForFinished(60000);
    return list.readAllStandardOutput();
}

tTally tSite::Compare()
{
    ReadReports();
    const QString database = fFolder.filePath(QStringLiteral("Quor000.db"));

    // record -> elements it was filed under, one per row
    std::map<QByteArray, std::vector<int>> filed;
    // Only rows of six tab-separated fields count. Field 1 is the element and field 5 the record,
    // and a record filed twice gets two entries.
    for (const QByteArray& row : RunList({database}).split('\n')) {
        const QList<QByteArray> fields = row.split('\t');
        if (fields.size() == 6)
            filed[fields[5]].push_back(fields[1].toInt());
    }
    // "element,record" -> how many times it is written
    std::map<QByteArray, int> backup;
    // The same "element,record" line written twice gets a count of 2.
    for (QByteArray line : ReadFile(fFolder.filePath(QStringLiteral("Quor000Backup.txt"))).split('\n')) {
        line = line.trimmed();
        if (!line.isEmpty())
            ++backup[line];
    }
    tTally tally;
    for (const QByteArray& row : RunList({QStringLiteral("--figures"), database}).split('\n')) {
        const QList<QByteArray> fields = row.split('\t');
        // Only the duplicates_saved figure is read; the others are ignored.
        if (fields.size() == 2 && fields[0] == "duplicates_saved")
            tally.suppressed = fields[1].toInt();
    }
    // The pattern needs at least one character after "Quorvin.Log", so the log in use is not
    // counted, only the copies set aside.
    tally.logsSetAside = static_cast<int>(
        QDir(fFolder.path()).entryList({QStringLiteral("Quorvin.Log?*")}, QDir::Files).size());

    // record -> element of the terminal that handed it over
    std::map<QByteArray, int> acknowledged;
    for (const std::unique_ptr<tSimulator>& sim : fSimulators)
        acknowledged.insert(sim->acknowledged.begin(), sim->acknowledged.end());
    tally.acknowledged = static_cast<int>(acknowledged.size());
    for (const auto& [record, element] : acknowledged) {
        if (!filed.contains(record))
            ++tally.lost;
    }
    // Each filed row uses up one matching backup line. For example, a record filed twice under
    // element 11 with a single backup line gives filed 2, duplicates 1 and backupMissing 1.
    for (const auto& [record, elements] : filed) {
        const auto from = acknowledged.find(record);
        tally.filed += static_cast<int>(elements.size());
        tally.duplicates += static_cast<int>(elements.size()) - 1;
        for (const int element : elements) {
            if (from == acknowledged.end() || from->second != element)
                ++tally.misfiled;
            // operator[] adds a zero entry for a missing line, which adds nothing to backupDoubled
            // later.
            int& written = backup[QByteArray::number(element) + ',' + record];
            if (written == 0)
                ++tally.backupMissing;
            else
                --written;
        }
    }
    // Whatever lines are left after every row has taken its own are extra: repeats, or lines with
    // no row.
    for (const auto& [line, left] : backup)
        tally.backupDoubled += left;
    return tally;
}

} // namespace campaign
