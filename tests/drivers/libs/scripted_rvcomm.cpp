// A communication library for tests: it records every call with its
// arguments in a text the test reads back through TestCalls(), answers each
// modem call from a script of codes the test sets (0 once a script is used
// up), hands the clockings the test gives to the monitor's callback, and can
// hold a download until it is aborted. Built in a variant without one entry.
#include "quorvin/communication_library.h"

#include "call_log.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Signalled on every change of downloading, downloadAborted or aborted. Its waiters use the shared
// lock from call_log.h.
std::condition_variable changed;
// Per entry, a queue of codes used front first. An empty queue answers RVCOM_OK, or handle 5 for
// rvcom_createModem.
std::map<std::string, std::deque<uint32_t>> scripts;
// How often each path was sent since the library was loaded.
std::map<std::string, int> sendings;
// Given back by rvcom_execCommand and rvcom_getVersion when they answer RVCOM_OK.
std::string answerText;
// The clockings the remote holds. A download takes them all and puts back those the callback did
// not take.
std::vector<std::pair<int32_t, std::string>> stamps;
// Every callback answer of every download, in order, read back by TestTaken.
std::vector<uint8_t> stampResults;
bool holdDownload = false;
bool downloading = false;
bool aborted = false;
bool downloadAborted = false;
// What rvcom_setConfig answers; 1 until the test sets another value.
int32_t setConfigResult = 1;

uint32_t next(const char* entry)
{
    std::lock_guard guard(lock);
    // After rvcom_abort every scripted entry answers RVCOM_ABORTED, without using its script,
    // until the next rvcom_createModem.
    if (aborted)
        return RVCOM_ABORTED;
    std::deque<uint32_t>& script = scripts[entry];
    if (script.empty())
        return RVCOM_OK;
    const uint32_t code = script.front();
    script.pop_front();
    return code;
}

std::string handle(RvComModem modem)
{
    // Gives the leading space, so a line reads "rvcom_connect 5 30".
    return " " + std::to_string(modem);
}

} // namespace

// The codes an entry answers next, "7,7,0"; for rvcom_createModem the
// handles it gives (0: the port does not open).
EXPORT void TestScript(const char* entry, const char* codes)
{
    std::lock_guard guard(lock);
    std::deque<uint32_t>& script = scripts[entry];
    // A new script replaces what was left of the old one. For "7,7,0" the entry answers 7, 7 and
    // 0, then RVCOM_OK.
    script.clear();
    std::stringstream list(codes);
    for (std::string code; std::getline(list, code, ',');)
        script.push_back(static_cast<uint32_t>(std::stoul(code)));
}

EXPORT void TestSetConfigResult(int32_t result)
{
    std::lock_guard guard(lock);
    setConfigResult = result;
}

EXPORT void TestAnswer(const char* value)
{
    std::lock_guard guard(lock);
    answerText = value;
}

// A clocking the remote holds for the next download.
EXPORT void TestHold(int32_t number, const char* record)
{
    std::lock_guard guard(lock);
    stamps.emplace_back(number, record);
}

// What the monitor's callback answered in the downloads so far.
EXPORT const char* TestTaken()
{
    static std::string copy;
    std::lock_guard guard(lock);
    copy.clear();
    for (uint8_t taken : stampResults)
        copy += std::to_string(taken);
    return copy.c_str();
}

// The next download waits until it is aborted.
EXPORT void TestHoldDownload()
{
    std::lock_guard guard(lock);
    holdDownload = true;
}

// Returns once a download is under way.
EXPORT void TestWaitDownloading()
{
    std::unique_lock guard(lock);
    changed.wait(guard, [] { return downloading; });
}

EXPORT RvComLibrary rvcom_create(int32_t contract)
{
    // Always handle 9, which rvcom_destroy records.
    record("rvcom_create " + std::to_string(contract));
    return 9;
}

EXPORT void rvcom_destroy(RvComLibrary library)
{
    record("rvcom_destroy " + std::to_string(library));
}

EXPORT int32_t rvcom_setConfig(RvComLibrary, const char* xml)
{
    record("rvcom_setConfig");
    keep(xml);
    std::lock_guard guard(lock);
    return setConfigResult;
}

EXPORT void rvcom_setLogs(int32_t traceFrames, RvLogFn)
{
    record("rvcom_setLogs " + std::to_string(traceFrames));
}

EXPORT RvComModem rvcom_createModem(RvComLibrary, const char* port, int32_t remoteNo)
{
    record("rvcom_createModem " + text(port) + " " + std::to_string(remoteNo));
    std::lock_guard guard(lock);
    // A new modem starts unaborted, so an abort of an earlier modem does not spill over.
    aborted = false;
    std::deque<uint32_t>& script = scripts["rvcom_createModem"];
    if (script.empty())
        return 5;
    const uint32_t modem = script.front();
    script.pop_front();
    return modem;
}

EXPORT void rvcom_destroyModem(RvComLibrary, RvComModem modem)
{
    record("rvcom_destroyModem" + handle(modem));
}

EXPORT uint32_t rvcom_connect(RvComModem modem, uint16_t seconds)
{
    record("rvcom_connect" + handle(modem) + " " + std::to_string(seconds));
    return next("rvcom_connect");
}

EXPORT uint32_t rvcom_setHead(RvComModem modem, int32_t headNo)
{
    record("rvcom_setHead" + handle(modem) + " " + std::to_string(headNo));
    return next("rvcom_setHead");
}

EXPORT void rvcom_unsetHead(RvComModem modem)
{
    record("rvcom_unsetHead" + handle(modem));
}

EXPORT uint32_t rvcom_sendFile(RvComModem modem, const char* path, const char* targetName)
{
    record("rvcom_sendFile" + handle(modem) + " " + text(path) + " " + text(targetName));
    {
        // A caller that sends one file over and over is stopped here.
        std::lock_guard guard(lock);
        // With one path, the first two sends answer from the script; the third and later answer
        // RVCOM_INV_FILE without using the script.
        if (++sendings[text(path)] > 2)
            return RVCOM_INV_FILE;
    }
    return next("rvcom_sendFile");
}

EXPORT uint32_t rvcom_getFile(RvComModem modem, const char* remoteName, const char* localPath)
{
    record("rvcom_getFile" + handle(modem) + " " + text(remoteName) + " " + text(localPath));
    return next("rvcom_getFile");
}

static uint32_t answer(const char* entry, char** out)
{
    // next() takes the lock itself, so it is called before this function locks; the std::mutex is
    // not recursive. The text is a strdup copy for rvcom_freeAnswer to free, and null on any other
    // code.
    const uint32_t code = next(entry);
    std::lock_guard guard(lock);
    *out = code == RVCOM_OK ? strdup(answerText.c_str()) : nullptr;
    return code;
}

EXPORT uint32_t rvcom_execCommand(RvComModem modem, const char* command, char** out)
{
    record("rvcom_execCommand" + handle(modem) + " " + text(command));
    return answer("rvcom_execCommand", out);
}

EXPORT uint32_t rvcom_getVersion(RvComModem modem, char** out)
{
    record("rvcom_getVersion" + handle(modem));
    return answer("rvcom_getVersion", out);
}

EXPORT void rvcom_freeAnswer(char* text)
{
    record("rvcom_freeAnswer");
    free(text);
}

EXPORT uint32_t rvcom_sendDataTime(RvComModem modem, const RvDateTime* local)
{
    // Fields are joined without zero padding, so minute 5 reads "5", and seconds are left out.
    record("rvcom_sendDataTime" + handle(modem) + " " + std::to_string(local->year) + "-" + std::to_string(local->month)
           + "-" + std::to_string(local->day) + " " + std::to_string(local->hour) + ":"
           + std::to_string(local->minute));
    return next("rvcom_sendDataTime");
}

EXPORT uint32_t rvcom_downloadStamps(RvComModem modem, RvComStampFn stamp)
{
    record("rvcom_downloadStamps" + handle(modem));
    std::vector<std::pair<int32_t, std::string>> held;
    {
        std::unique_lock guard(lock);
        downloading = true;
        // A rvcom_abortDownload left over from an earlier download must not end this one.
        downloadAborted = false;
        changed.notify_all();
        if (holdDownload) {
            // A held download keeps its clockings and ends as aborted, whether rvcom_abortDownload
            // or rvcom_abort woke it.
            changed.wait(guard, [] { return downloadAborted || aborted; });
            holdDownload = false;
            downloading = false;
            return RVCOM_ABORTED;
        }
        held.swap(stamps);
    }
    bool kept = false;
    for (const auto& [number, clocking] : held) {
        // The callback runs with the lock released.
        const uint8_t taken = stamp(number, clocking.c_str(), static_cast<int32_t>(clocking.size()));
        std::lock_guard guard(lock);
        stampResults.push_back(taken);
        if (taken != 1) {
            kept = true;
            stamps.emplace_back(number, clocking);
        }
    }
    const uint32_t code = next("rvcom_downloadStamps");
    std::lock_guard guard(lock);
    downloading = false;
    // A scripted code other than RVCOM_OK wins; otherwise any clocking put back gives RVCOM_DATA.
    // For example, answers 1 then 0 leave TestTaken at "10", one clocking held, and RVCOM_DATA.
    return code != RVCOM_OK ? code : kept ? RVCOM_DATA : RVCOM_OK;
}

EXPORT void rvcom_abortDownload(RvComModem modem)
{
    record("rvcom_abortDownload" + handle(modem));
    std::lock_guard guard(lock);
    // This wakes a held download only; rvcom_abort also turns every later scripted answer into
    // RVCOM_ABORTED.
    downloadAborted = true;
    changed.notify_all();
}

EXPORT void rvcom_abort(RvComModem modem)
{
    record("rvcom_abort" + handle(modem));
    std::lock_guard guard(lock);
    aborted = true;
    changed.notify_all();
}

EXPORT uint32_t rvcom_askStatus(RvComModem modem, char*)
{
    record("rvcom_askStatus" + handle(modem));
    // Always fails and leaves the buffer untouched.
    return RVCOM_ERR;
}
