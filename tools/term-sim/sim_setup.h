#pragma once

#include "sim_bus.h"

#include <QString>
#include <QStringList>

#include <vector>

// What the command line asks the simulator to play.
struct tSimSetup {
    std::vector<tSimTerminal> terminals;
    tFaults faults;
    QString reportFile;
};

// Fills setup from the arguments (without the program name); false with the
// reason in error when they do not describe a bus.
//   --terminal ADDR:COUNT[:c][/SUB:COUNT[:f]]...   a terminal with COUNT
//        generated clockings; c: compressed payloads; each /SUB adds a
//        sub-terminal (a concentrator), f: reported as not working
//   --clockings FILE   lines "ADDR RECORD" or "ADDR/SUB RECORD", added to
//        the terminals declared with --terminal
//   --report FILE      JSON report of what the bus received
//   --bad-check N, --no-reply N, --garbage N, --late N --late-ms MS
//        every Nth answer goes wrong that way
//   --no-reply-burst K the answers withheld by --no-reply come K in a row
//   --busy N           messages are answered "g" N times first (-1: always)
bool ParseSetup(const QStringList& arguments, tSimSetup& setup, QString& error);
