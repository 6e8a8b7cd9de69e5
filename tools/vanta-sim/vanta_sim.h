#pragma once

#include "sim_device.h"
#include "sim_report.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QThread;
class tSimTcpEndpoint;
class tSimPtyModem;

// What the command line asks the simulator to play.
struct tSimSetup {
    std::vector<tDeviceSetup> devices;
    QString reportFile;
    int firstBadge = 0;
};

// Fills setup from the arguments (without the program name); false with the
// reason in error when they do not describe devices.
//   --report FILE          append one JSON line per event (sim_report.h)
//   --first-badge N        generated badges start after N
//   --master NAME          a network master; the options up to the next
//   --remote NAME          device are its own; a dial-up remote
//     --port N             TCP endpoint on 127.0.0.1:N (0: any free port);
//                          a master always has one, a remote on request
//     --pty                remote: a pseudo-terminal with a modem in front
//                          (the default for a remote without --port)
//     --login USER:PASS    master: the login it accepts (admin:admin)
//     --heads A,B,...      heads at driver addresses 2..32
//     --clockings A:N      N generated clockings on terminal A (1: itself)
//     --service A          one service record (not a clocking) on terminal A
//     --hold A:NAME:SIZE   terminal A holds a file of SIZE bytes to fetch
//     --offline A          head A is known and does not answer
//   faults:
//     --refuse             master: connections are refused
//     --mute-status N      master: after N status answers, no more
//     --refuse-file NAME:CODE  files named NAME ("*": any) refused with CODE
//     --drop-at N          the connection or call drops when the Nth record
//                          it offered is acknowledged, before the device
//                          hears of it; once
//     --busy               remote on the pseudo-terminal: the dial is BUSY
bool ParseSimSetup(const QStringList& arguments, tSimSetup& setup, QString& error);

// The devices of one setup with their endpoints, on the thread that made it.
class tVantaSim {
public:
    explicit tVantaSim(tSimSetup setup);
    ~tVantaSim();

    // Opens every endpoint; false with the reason when one cannot be opened.
    bool Start(QString& error);
    // "NAME tcp 127.0.0.1:PORT" and "NAME pty /dev/pts/N", one per endpoint.
    QStringList Endpoints() const;
    std::shared_ptr<tSimDevice> Device(const QString& name) const;

private:
    tSimSetup fSetup;
    tSimReport fReport;
    std::vector<std::shared_ptr<tSimDevice>> fDevices;
    std::vector<std::unique_ptr<tSimTcpEndpoint>> fTcp;
    std::vector<std::unique_ptr<tSimPtyModem>> fPty;
    QStringList fEndpoints;
};

// The simulator on a thread of its own, for tests that drive a library from
// theirs; the devices may be looked at from any thread.
class tSimThread {
public:
    explicit tSimThread(tSimSetup setup);
    ~tSimThread();

    bool Started() const { return fError.isEmpty(); }
    const QString& Error() const { return fError; }
    // The endpoint of a device: "127.0.0.1:PORT" or the pseudo-terminal's path.
    QString Endpoint(const QString& device, const QString& kind) const;
    std::shared_ptr<tSimDevice> Device(const QString& name) const;

private:
    std::unique_ptr<QThread> fThread;
    QObject* fContext; // lives on the thread; deleted there
    std::unique_ptr<tVantaSim> fSim;
    QString fError;
    QStringList fEndpoints;
};
