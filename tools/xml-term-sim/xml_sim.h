#pragma once

#include "xml_sim_setup.h"

#include <QByteArray>
#include <QJsonObject>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class tSimReport;

// The report is written from every terminal's thread.
class tLockedReport {
public:
    explicit tLockedReport(tSimReport& report) : fReport(report) {}
    void Write(const QString& event, QJsonObject fields = {});

private:
    std::mutex fLock;
    tSimReport& fReport;
};

// Terminals that post their clockings to the monitor's "/timbra", each on a
// thread of its own, one clocking at a time: a clocking is kept until a 200
// with the XML answer came back, and posted again after a pause otherwise.
class tXmlTermSim {
public:
    tXmlTermSim(tXmlSimSetup setup, tLockedReport& report);
    ~tXmlTermSim();
    tXmlTermSim(const tXmlTermSim&) = delete;
    tXmlTermSim& operator=(const tXmlTermSim&) = delete;

    void Start();
    // Ends every terminal's thread; a post under way is cut short.
    void Stop();

    // The n-th clocking of a terminal in the default layout: head address,
    // badge, 31/01/24, a time from the badge, cause 01.
    static QByteArray Record(int head, int badge);
    // Where the clocking's head is said: in the data (code 00) or by the
    // code (4 + address).
    static QByteArray Form(const tXmlSimSetup& setup, const tXmlSimTerminal& terminal, int index,
                           const QByteArray& record, int head);

private:
    void Run(int terminalIndex, int firstBadge);
    // False when the simulator is ending.
    bool Pause(int ms);

    tXmlSimSetup fSetup;
    tLockedReport& fReport;
    std::vector<std::thread> fThreads;
    std::mutex fLock;
    std::condition_variable fWake;
    bool fStopping = false;
};
