#pragma once

#include "sim_report.h"
#include "wire.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

enum class tDeviceKind { Master, Remote };

// How a device misbehaves on purpose.
struct tDeviceFaults {
    // Master: the port is bound but does not listen, so connections are refused.
    bool refuse = false;
    // Status requests answered before the master falls silent to them; -1: all.
    int statusAnswers = -1;
    // File names refused with their code; "*" stands for every name.
    QMap<QByteArray, int> refusedFiles;
    // The Nth record a connection or call offers goes out, then the call
    // drops before the next request is answered, so the library has the
    // record and the device never hears it was taken; once, 0: never.
    int dropAtRecord = 0;
    // Remote on a pseudo-terminal: the dial is answered BUSY.
    bool busy = false;
};

struct tHeldFile {
    int address = 1;
    QByteArray name;
    int size = 0;
};

// One simulated master or remote as the command line describes it.
struct tDeviceSetup {
    QString name;
    tDeviceKind kind = tDeviceKind::Master;
    // A TCP endpoint on 127.0.0.1 (0: any free port); a master always has one.
    bool tcp = false;
    quint16 port = 0;
    // Remote: a pseudo-terminal with a modem in front.
    bool pty = false;
    QByteArray user = "admin";
    QByteArray password = "admin";
    std::vector<int> heads;
    // Generated clockings per terminal address.
    std::vector<std::pair<int, int>> clockings;
    std::vector<int> serviceRecords;
    std::vector<tHeldFile> heldFiles;
    std::vector<int> offline;
    tDeviceFaults faults;
};

// A clocking in the default layout whose badge is the serial number.
QByteArray GeneratedRecord(int address, int serial);

// Limits a device holds its peers to.
constexpr int kMaxUpload = 4 * 1024 * 1024;
constexpr int kMaxSessions = 4;
constexpr int kIdleSeconds = 60;

class tSimSession;

// The state of one device: its terminals' records, files and clocks. Guarded
// by a lock, so a test may look while the simulator runs on its own thread.
class tSimDevice {
public:
    tSimDevice(tDeviceSetup setup, tSimReport& report, int& badgeSerial);

    const tDeviceSetup& Setup() const { return fSetup; }
    const QString& Name() const { return fSetup.name; }
    tSimReport& Report() const { return fReport; }

    // Records left in the terminal at address, or in all of them (0).
    int RecordsLeft(int address = 0) const;
    std::optional<QByteArray> FileOf(int address, const QByteArray& name) const;
    QByteArray ClockOf(int address) const;

    // One request of a session; nothing when the device stays silent.
    std::optional<vanta::Frame> Answer(tSimSession& session, const vanta::Frame& request);
    void SessionEnded(tSimSession& session);

private:
    struct Record {
        QByteArray id;
        int flag = 0;
        QByteArray record;
    };
    struct Terminal {
        bool offline = false;
        std::deque<Record> records;
        std::map<QByteArray, QByteArray> files;
        QByteArray clock;
    };

    vanta::Frame Reply(const vanta::Frame& request, const QByteArray& verb, QList<QByteArray> fields = {}) const;
    vanta::Frame Error(const vanta::Frame& request, int code, const char* reason) const;
    std::optional<vanta::Frame> AnswerLocked(tSimSession& session, const vanta::Frame& request);
    QByteArray Status() const;
    std::optional<vanta::Frame> ReceiveFile(tSimSession& session, Terminal& terminal, const vanta::Frame& request);
    QByteArray NextId();

    const tDeviceSetup fSetup;
    tSimReport& fReport;
    mutable std::mutex fLock;
    std::map<int, Terminal> fTerminals;
    std::set<int> fUploading;
    int fStatusAnswers;
    int fDropAtRecord;
    QByteArray fIdPrefix;
    int fNextId = 0;
};

// One connection or call: the lines it received and the state of a file it
// is uploading.
class tSimSession {
public:
    enum class End { No, Goodbye, Drop };
    struct Output {
        QByteArray bytes;
        End end = End::No;
    };

    explicit tSimSession(tSimDevice& device);
    ~tSimSession();
    tSimSession(const tSimSession&) = delete;
    tSimSession& operator=(const tSimSession&) = delete;

    Output Feed(QByteArrayView bytes);

    // Filled by the device.
    bool loggedIn = false;
    int recordsOffered = 0;
    bool dropOnNextRequest = false;
    int idleSeconds = kIdleSeconds;
    struct Upload {
        int address = 0;
        QByteArray name;
        qint64 size = 0;
        QByteArray data;
    };
    std::optional<Upload> upload;
    End end = End::No;

private:
    tSimDevice& fDevice;
    vanta::LineSplitter fLines;
};
