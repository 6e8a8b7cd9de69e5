#pragma once

#ifndef QUORVIN_NO_PROTOTYPES
#define QUORVIN_NO_PROTOTYPES
#endif
#include "quorvin/communication_library.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// What one call to a dial-up remote does.
enum class tCommMode : uint8_t {
    FullWork = 0, // download the clockings, send the queued files, the date and time
    SendFile = 1,
    GetFile = 2,
    Command = 3,
    Version = 4,
};

struct tCommTaskSetup {
    // The modem line's port: "COM" and this number.
    int portNumber = 1;
    int32_t remoteNumber = 0;
    // Whose queued files a full call sends, in order: the remote's, then its heads'.
    std::vector<int32_t> fileNumbers;
    // The remote itself or one of its heads.
    int32_t targetNumber = 0;
    tCommMode mode = tCommMode::FullWork;
    // File path (send and get file) or command text.
    QString text1;
    // Target name (send file) or the remote's file name (get file).
    QString text2;
    // The modem line's MODEMRETRIES, MODEMTIMEOUT and MODEMINTERVAL.
    int attempts = 1;
    int connectSeconds = 60;
    int pauseSeconds = 120;
};

// How a call ended: success of a get file, command or version request, and
// the answer of a command or version request.
struct tCommTaskResult {
    bool success = false;
    QString answer;
};

// One call to a dial-up remote through the communication library, on a
// thread of its own: open the line, connect (with the modem line's attempts),
// the work of its mode, close. It logs through the thread-safe event log and
// touches the tree only through the clocking callback; done runs on the main
// thread once the thread has ended, never after the task is destroyed.
class tVantaCommTask {
public:
    using tDone = std::function<void(const tCommTaskResult&)>;

    tVantaCommTask(tCommTaskSetup setup, tDone done);
    // Aborts and waits for a thread still running.
    ~tVantaCommTask();
    tVantaCommTask(const tVantaCommTask&) = delete;
    tVantaCommTask& operator=(const tVantaCommTask&) = delete;

    void Start();
    // AbortTask: a download under way is ended, any other call too, and the
    // task ends at its next step. Main thread, while the thread runs.
    void Abort();
    // Returns once the thread has ended.
    void Wait();

private:
    void Run();
    void Work();
    void Connect();
    void FullWork();
    void Download();
    void SendQueuedFiles();
    void SendTime();
    void Command();
    // Opens the line: a modem handle, or the step's error.
    void CreateModem();
    void DestroyModem();
    // Raises "VantaCommInterrupted" once the task was told to abort.
    void CheckAbort() const;
    // Waits the pause between connection attempts, cut short by an abort.
    void Pause();
    void Log(const char* key, const QString& value = {}) const;
    void SetHead(int32_t number);
    void UnsetHead();

    const tCommTaskSetup fSetup;
    tDone fDone;
    std::thread fThread;
    tCommTaskResult fResult;

    // The handle is replaced between attempts while an abort may come from
    // the main thread: both look at it under this lock.
    std::mutex fModemLock;
    RvComModem fModem = 0;
    std::condition_variable fWake;
    std::atomic<bool> fAbort{false};
    std::atomic<bool> fDownloading{false};
    // Whether the task still exists, for the hand-over to the main thread.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};

// Shutdown, before the library goes: every task still running is aborted and
// waited for.
void AbortCommTasks();
