#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What one simulated HTTP/XML terminal is and does.
struct tXmlSimTerminal {
    QString name;        // the NAME it posts as
    int count = 0;       // clockings it posts
    QList<int> heads;    // head addresses, in turn; none: a single terminal
    bool headByCode = false; // heads named by the code after "&dati=" instead of the data
    int intervalMs = -1;     // pause after an answered clocking; -1: the simulator's

    // The terminal's own side, where the monitor reaches it: its HTTP and
    // UDP services listen at this address (none when empty).
    QString address;
    QList<int> faultyHeads;  // heads the state reply says are not working
    bool udpOff = false;     // state requests never answered
    int udpSilent = 0;       // the first N state requests not answered
    bool httpRefused = false; // nothing listens for HTTP
    enum class Files { Accept, Refuse, NoRc } files = Files::Accept;
    int slowMs = 0;          // every HTTP answer this late
};

// The whole simulator: every terminal, where they post, how they cipher.
struct tXmlSimSetup {
    QString server;        // "host:port" of the monitor's web server
    QString sysId;
    QString key;           // body cipher key; empty: plain bodies
    int firstBadge = 1;
    int retryMs = 500;     // pause before a clocking is posted again
    int intervalMs = 0;    // pause after an answered clocking
    bool keepAlive = true;
    QString reportFile;
    QList<tXmlSimTerminal> terminals;
    int httpPort = 1500;   // the terminals' HTTP port
    int udpPort = 666;     // their UDP state port
};

// "--terminal name=GATE,count=40,heads=0/1/2,by=code,address=127.0.0.7" and
// the options of tXmlSimSetup; false with the reason on the first bad one.
bool ParseXmlSimSetup(const QStringList& arguments, tXmlSimSetup& setup, QString& error);
