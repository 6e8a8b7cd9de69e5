#pragma once

// One installation of the real program for the reliability campaigns: a
// program folder of its own, terminal simulators producing clockings on each
// transport the program serves, and the monitor started headless, killed,
// ended and started again. What the simulators handed over is then compared
// with what the reference library filed and with its backup file.

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace campaign {

// What a simulator is asked to produce: each terminal holds preloaded
// clockings at the start, then liveCount more come, one every liveMs across
// the terminals; badges are numbered from firstBadge.
struct tLoad {
    int preloaded = 0;
    int liveMs = 20;
    int liveCount = 0;
    int firstBadge = 1;
};

// One transport's simulated terminals as a site drives them: started once,
// read while the program runs, ended at the end. Each knows the elements of
// its terminals, so that what it reports as handed over can be compared with
// what was filed under them.
class tSimulator {
public:
    virtual ~tSimulator() = default;

    // Starts the simulator with its files in folder and the programs of bin;
    // then Structure, Ports and Sections describe its line. False with the
    // reason in error.
    virtual bool Start(const QString& bin, const QString& folder, const tLoad& load, QString& error) = 0;
    // Just before each start of the program (a simulator that lives inside
    // the program is set up again from what it still holds).
    virtual void BeforeProgramStart() {}
    // Takes in what the simulator reported since the last call.
    virtual void Read() = 0;
    // True once it made every clocking it was asked for and holds none.
    virtual bool Done() const = 0;
    virtual void End() {}

    // The line's block in the structure file, its entries under [Ports], and
    // whole sections of the options file it needs.
    QByteArray structure;
    QByteArray ports;
    QByteArray sections;
    // The program's clock runs one second every programSecondMs real
    // milliseconds from each start (0: it is the real clock), for lines
    // that do their work at planned minutes.
    int programSecondMs = 0;
    // Clockings made so far, and record -> element of the terminal that
    // handed it over.
    int made = 0;
    std::map<QByteArray, int> acknowledged;
};

// A transport the program serves terminals over, numbered lineId in the
// structure file (its elements are numbered from 10 * lineId); another line
// of the same transport is the same row with another lineId.
struct tTransport {
    QString name;
    int lineId;
    std::function<std::unique_ptr<tSimulator>(int lineId)> simulator;
    // Libraries of the program folder the transport needs beyond the
    // reference library.
    QStringList libraries;
};

// The transports the program serves terminals over today.
const std::vector<tTransport>& Transports();
const tTransport* FindTransport(const QString& name);

// Reads the campaign programs' options: "--keep" alone, every other as
// "--name value" handed to take, which accepts it or not. False with the
// reason in error.
bool ReadOptions(const QStringList& arguments, bool& keep,
                 const std::function<bool(const QString& option, const QString& value)>& take, QString& error);

// What one transport's run came to.
struct tTally {
    int rounds = 0;
    int acknowledged = 0;     // clockings the terminals gave up
    int filed = 0;            // rows in the database
    int lost = 0;             // acknowledged but not filed
    int misfiled = 0;         // filed under another element, or never sent by a terminal
    int duplicates = 0;       // rows beyond the first of one clocking
    int suppressed = 0;       // clockings sent again that the library filed only once
    int backupMissing = 0;    // rows without their backup line
    int backupDoubled = 0;    // backup lines beyond one per row, or of no row
    int failedStarts = 0;     // runs that ended by themselves before they were stopped
    int logsSetAside = 0;     // circular logs found damaged at a start
    bool drained = false;     // every clocking handed over before the final stop
    bool stoppedCleanly = false;

    bool Sound() const
    {
        return drained && stoppedCleanly && lost == 0 && misfiled == 0 && duplicates == 0 && backupMissing == 0
            && backupDoubled == 0 && failedStarts == 0;
    }
};

QString TallyHeader();
QString TallyRow(const QString& transport, const tTally& tally);

// The sizes of a running process, read from /proc.
struct tProcessSample {
    qint64 rssKb = 0;
    int descriptors = 0;
    int threads = 0;
    qint64 cpuTicks = 0;  // user and system time, in clock ticks
};
bool SampleProcess(qint64 pid, tProcessSample& sample);

class tSite {
public:
    // binDir holds the program, term-sim, quor000_list, Quor000.so,
    // QuorHTTP.so and the catalogues. The folder is removed at the end unless
    // keep is set.
    tSite(QString binDir, bool keep);
    ~tSite();
    tSite(const tSite&) = delete;
    tSite& operator=(const tSite&) = delete;

    QString Folder() const { return fFolder.path(); }
    // Leaves the folder behind for a look at what went wrong.
    void KeepFolder() { fFolder.setAutoRemove(false); }

    // Starts a simulator for each transport, each with the load given and
    // its share of the badges, and writes the structure and options files
    // for them. False with the reason in error.
    bool Prepare(const std::vector<const tTransport*>& transports, const tLoad& load, QString& error);

    // The monitor, headless and acquiring; its output is appended to
    // monitor.out and monitor.err in the folder.
    bool StartMonitor();
    QProcess& Monitor() { return fMonitor; }
    // SIGKILL, then waits for it.
    void KillMonitor();
    // SIGTERM; true when it ended by itself with status 0 within the time.
    bool StopMonitor(int waitMs);
    // The monitor was ended by SIGTERM's default action.
    bool EndedBySigterm() const;
    // The last lines the monitor wrote on standard error.
    QString MonitorErrors() const;

    // True once every simulator has made all its clockings and handed them over.
    bool AllHandedOver();
    // The clockings the monitor acknowledged so far.
    int HandedOver();
    // Runs the monitor until the terminals hold nothing and make no more;
    // false when it stops making headway for two and a half minutes.
    bool Drain();
    // The simulators' counts as they stand: made and still held (made and
    // not handed over).
    int Made() const;
    int Held() const;
    void EndSimulators();

    // Compares what the simulators handed over with the database and the
    // backup file (rounds, starts and the clean stop are the caller's).
    tTally Compare();

private:
    void ReadReports();
    QByteArray RunList(const QStringList& arguments) const;

    QString fBin;
    QTemporaryDir fFolder;
    std::vector<std::unique_ptr<tSimulator>> fSimulators;
    QProcess fMonitor;
};

} // namespace campaign
