#pragma once

#include <QString>
#include <QStringList>

// Switches given on the command line by a scheduler that runs the monitor
// unattended. The controller and the line tasks read them.
struct CommandLineSwitches {
    bool AutoStartSwitch = false;
    bool QuitSwitch = false;
    bool LogSwitch = false;
    int SinglePassLimit = 0;   // 0: no single-pass mode
    QString SummaryFile;
    QString FlagFile;
    int ResultOrder = 0;       // 1: summary first, 2: flag file first
};

// The process-wide switches.
CommandLineSwitches& Switches();

// Parses the parameters (without the program name) into Switches(). Shows the
// reason and returns false on the first parameter that cannot be taken.
bool ParseCommandLine(const QStringList& parameters);
