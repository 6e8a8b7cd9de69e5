#pragma once

#include "hayes_modem.h"

#include <QString>
#include <QStringList>

#include <map>

class tSimScheduler;

// What dialling one number does, as the command line says it.
struct tNumberSetup {
    tDialOutcome outcome = tDialOutcome::NoCarrier;
    int speed = 9600;
    // A connecting number reaches either a bus of terminals (term-sim's own
    // options) or a TCP endpoint.
    QStringList site;
    QString bridgeHost;
    quint16 bridgePort = 0;
};

struct tModemSetup {
    std::map<QString, tNumberSetup> numbers;
    QString reportFile;
    int dialMs = 300;
};

// Fills setup from the arguments (without the program name); false with the
// reason in error when they do not describe a modem.
//   --number NUMBER=OUTCOME   what dialling NUMBER does:
//        connect[:SPEED]      CONNECT SPEED (default 9600), then the bus of
//                             its --site
//        tcp:HOST:PORT[:SPEED] CONNECT, then the call carried on to HOST:PORT
//        busy, no-carrier, no-dialtone, error   that answer
//        silence              no answer at all
//   --site NUMBER OPTIONS     the bus behind a connecting number: term-sim's
//        options in one argument ("--terminal 1:5 --report site.jsonl
//        --drop 3"); its --drop N drops the carrier in the middle of every
//        Nth data frame
//   --dial-ms MS              time from the dial command to its answer (300)
//   --report FILE             every command, answer, dial and hang-up, one
//                             JSON line each
bool ParseModemSetup(const QStringList& arguments, tModemSetup& setup, QString& error);

// The numbers with their peers: each site's bus (with its report), each
// bridge. False with the reason when a site's options are bad or its report
// cannot be written.
bool BuildDialPlan(const tModemSetup& setup, tSimScheduler& scheduler, tDialPlan& plan, QString& error);
