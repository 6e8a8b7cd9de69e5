#pragma once

// One installation of the real program for the reliability campaigns: a
// program folder of its own, terminal simulators producing clockings on each
// transport the program serves, and the monitor started headless, killed,
// ended and started again. What the simulators handed over is then compared
// with what the reference library filed and with its backup file.

#include "sim_report_reader.h"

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

// A transport the program polls terminals over, and how a simulator plays its
// terminals: terminal 1, terminal 2 with compressed payloads and concentrator 3
// with sub-terminals 1 and 2, on line lineId (elements 10 * lineId + address,
// sub-terminals 10 * (10 * lineId + 3) + sub).
struct tTransport {
    QString name;
    int lineId;
    // The simulator's options beyond the terminals (e.g. "--tcp 0").
    QStringList simulatorOptions;
    // The line's head in the structure file, and what the options file needs
    // (section [Ports]), for the simulator reached at endpoint; another line
    // of the same transport is the same row with another lineId.
    std::function<QByteArray(int lineId, const QString& endpoint)> lineHead;
    std::function<QByteArray(int lineId, const QString& endpoint)> ports;
};

// The transports on which the program polls terminals today.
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

    // Starts a simulator for each transport (each terminal holding preloaded
    // clockings, liveCount more coming every liveMs across the bus) and
    // writes the structure and options files for them. False with the reason
    // in error.
    bool Prepare(const std::vector<const tTransport*>& transports, int preloaded, int liveMs, int liveCount,
                 QString& error);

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
    // false when it stops making headway for a minute.
    bool Drain();
    // The simulators' counts as they stand: made and still held.
    int Made() const;
    int Held() const;
    void EndSimulators();

    // Compares what the simulators handed over with the database and the
    // backup file (rounds, starts and the clean stop are the caller's).
    tTally Compare();

private:
    struct tSimulator {
        const tTransport* transport;
        std::unique_ptr<QProcess> process;
        std::unique_ptr<tReportLines> report;
        bool started = false;
        int preloaded = 0;
        int added = 0;
        // record -> element it was acknowledged by
        std::map<QByteArray, int> acknowledged;
    };
    void ReadReports();
    QByteArray RunList(const QStringList& arguments) const;

    QString fBin;
    QTemporaryDir fFolder;
    int fLiveCount = 0;
    std::vector<tSimulator> fSimulators;
    QProcess fMonitor;
};

} // namespace campaign
