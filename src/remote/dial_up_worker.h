#pragma once

#include <functional>
#include <memory>

class tModem;
class tTelephon;

// The seam between a modem line and the dial-up worker of the remote-driver
// terminals (the drivers folder's tVantaCommTask, which calls through the
// vendor's communication library). A telephone entry whose terminal is such a
// terminal is not dialled by the modem line: the line hands it to a worker
// with its own port closed, since the library opens the serial device itself,
// and waits for the worker to end; the line's next call opens the port again.
//
// The drivers folder, which sits above this one, implements tDialUpWorkers
// and installs it at start-up. Until one is installed, an entry of that kind
// is a call that cannot be made: it is logged ("VantaCommOpenError") as the
// worker would log a library that cannot open the line, and the modem line
// goes on with its next due entry.

// One running worker: the drivers' tVantaCommTask.
class tDialUpWork {
public:
    virtual ~tDialUpWork() = default;
    // AbortTask: tells the worker to end (aborting a download under way) and
    // blocks until its thread has ended. Main thread only.
    virtual void AbortTask() = 0;
};

class tDialUpWorkers {
public:
    virtual ~tDialUpWorkers() = default;
    // StartFullWork: creates and starts the worker for the entry's first
    // terminal, in full-work mode (download, queued files, time), with the
    // modem line's MODEMRETRIES as attempts, MODEMTIMEOUT as connect time-out
    // and MODEMINTERVAL as pause, on the modem line's port number.
    //
    // done runs on the main thread once the worker's thread has ended, also
    // after AbortTask; it never runs once the returned object is destroyed,
    // and destroying it first aborts and waits for a worker still running.
    virtual std::unique_ptr<tDialUpWork> StartFullWork(tModem& modem, tTelephon& entry,
                                                       std::function<void()> done) = 0;
};

// Installs the workers and returns the ones replaced; nullptr: none.
std::unique_ptr<tDialUpWorkers> InstallDialUpWorkers(std::unique_ptr<tDialUpWorkers> workers);
// nullptr while none is installed.
tDialUpWorkers* DialUpWorkers();
