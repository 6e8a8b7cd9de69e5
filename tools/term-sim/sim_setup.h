#pragma once

#include <QDateTime>

#include "sim_bus.h"

#include <QString>
#include <QStringList>

#include <vector>

// What the command line asks the simulator to play.
struct tSimSetup {
    tBusSetup bus;
    QString reportFile;
    // Listen as a terminal server on this loopback port (0: any free one)
    // instead of opening a pseudo-terminal.
    bool tcp = false;
    quint16 port = 0;
    int refuseMs = 0;
};

// A clocking in the default layout whose badge is the serial number, so that
// every generated clocking is told apart from every other. Without madeAt it
// carries a fixed day, the same in every run.
QByteArray GeneratedRecord(int terminalAddress, int serial, const QDateTime* madeAt = nullptr);

// Fills setup from the arguments (without the program name); false with the
// reason in error when they do not describe a bus.
//   --terminal ADDR:COUNT[:c][/SUB:COUNT[:f]]...   a terminal with COUNT
//        generated clockings; c: compressed payloads; each /SUB adds a
//        sub-terminal (a concentrator), f: reported as not working
//   --clockings FILE   lines "ADDR RECORD" or "ADDR/SUB RECORD", added to
//        the terminals declared with --terminal
//   --report FILE      what the bus received, one JSON line per event
//   --bad-check N, --no-reply N, --garbage N, --late N --late-ms MS
//        every Nth answer goes wrong that way
//   --stale N          every Nth data frame comes --late-ms later even when
//                      the monitor has spoken since; its terminal hears
//                      nothing until it has gone
//   --no-reply-burst K the answers withheld by --no-reply come K in a row
//   --short N          every Nth data frame loses its middle (six bytes left)
//   --flood N          every Nth answer comes after a frame of 20000 bytes
//                      that never ends
//   --lose-byte N      every Nth data or status frame loses one byte
//   --busy N           messages are answered "g" N times first (-1: always)
//   --status-z N       concentrators answer "z" (no status now) to their
//                      first N status requests (-1: to all)
//   --row-codes LIST   text frames whose first byte is one of these codes
//                      (decimal, "2,3,40-49") are file rows, the others
//                      display messages
//   --tcp PORT         a terminal server on 127.0.0.1:PORT (0: any free port)
//   --refuse-ms MS     the terminal server refuses connections for MS first
//   --drop N           every Nth data frame is broken off with the connection
//   --mute 1           accepts and hears, never answers
//   --first-badge N    generated badges start at N (several simulators apart)
//   --live-ms MS       every MS one more clocking, terminal after terminal
//   --live-count N     no more than N of those
//   --clock real       those carry the PC's date and time (a terminal whose
//                      clock is right); without it, a fixed day
bool ParseSetup(const QStringList& arguments, tSimSetup& setup, QString& error);
