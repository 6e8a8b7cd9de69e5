#pragma once

#include <QString>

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

// What the engine needs of whoever runs acquisition: the application's
// controller implements it and installs it while it lives.
class tAcquisitionContext {
public:
    virtual ~tAcquisitionContext() = default;
    virtual bool IsAcquiring() const = 0;
    // Ends the program through its orderly shutdown without asking anybody.
    virtual void EndProgram() = 0;
};

// nullptr removes the context; the engine then runs as if nothing acquired.
void SetAcquisitionContext(tAcquisitionContext* context);
bool IsAcquiring();
// Does nothing without a context.
void EndProgram();

// Set once the program is ending after a fatal error; late replies are then
// ignored. Only tests clear it.
bool Terminating();
void SetTerminating(bool on);
