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
};

// "--terminal name=GATE,count=40,heads=0/1/2,by=code" and the options of
// tXmlSimSetup; false with the reason on the first bad one.
bool ParseXmlSimSetup(const QStringList& arguments, tXmlSimSetup& setup, QString& error);
