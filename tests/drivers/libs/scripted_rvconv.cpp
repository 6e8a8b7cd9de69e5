// A driver manager for tests: it records every call with its arguments in a
// text the test reads back through TestCalls(), answers from what the test
// set, and hands clockings to the monitor's callback on a thread of its own,
// as the real driver does. Built in a variant without one entry (the build
// renames it) to show that a library lacking one is refused.
#include "quorvin/driver_manager.h"

#include "call_log.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::map<std::string, int32_t> results;
std::map<std::string, std::string> texts;
int sendCode = 0;
int sendValue = 0;
RvStampFn stamp = nullptr;
RvLogFn logSink = nullptr;
RvSendDoneFn sendDone = nullptr;
void* sendUser = nullptr;
RvSender sendHandle = 0;

int32_t result(const char* entry)
{
    std::lock_guard guard(lock);
    const auto it = results.find(entry);
    return it == results.end() ? 1 : it->second;
}

char* answer(const char* entry)
{
    std::lock_guard guard(lock);
    const auto it = texts.find(entry);
    return it == texts.end() ? nullptr : strdup(it->second.c_str());
}

} // namespace

// What an entry answers: its result (1 unless set), or, for the entries that
// answer texts (GetTerminalStatus, ExecCommand, GetTerminalVersion), its text.
EXPORT void TestSetResult(const char* entry, int32_t value)
{
    std::lock_guard guard(lock);
    results[entry] = value;
}

EXPORT void TestSetText(const char* entry, const char* value)
{
    std::lock_guard guard(lock);
    texts[entry] = value;
}

// The completion of the next transfers; a code below 0: none comes.
EXPORT void TestSetSendResult(int code, int value)
{
    std::lock_guard guard(lock);
    sendCode = code;
    sendValue = value;
}

// Hands a record to the monitor's clocking callback on another thread.
EXPORT uint8_t TestStamp(int32_t number, const char* buffer, uint8_t flag)
{
    uint8_t taken = 0;
    std::thread([&] { taken = stamp(number, buffer, static_cast<int32_t>(strlen(buffer)), flag); }).join();
    return taken;
}

EXPORT void TestLog(uint8_t level, const char* line)
{
    logSink(level, line);
}

EXPORT RvManager CreateRotaviaManager(void)
{
    record("CreateRotaviaManager");
    return 7;
}

EXPORT void DestroyRotaviaManager(RvManager manager)
{
    record("DestroyRotaviaManager " + std::to_string(manager));
}

EXPORT int32_t SetTerminals(RvManager, const char* xml)
{
    record("SetTerminals");
    keep(xml);
    return result("SetTerminals");
}

EXPORT int32_t StartAll(RvManager)
{
    record("StartAll");
    return result("StartAll");
}

EXPORT int32_t StopAll(RvManager)
{
    record("StopAll");
    return result("StopAll");
}

EXPORT void SetLogs(int32_t traceFrames, RvLogFn log)
{
    record("SetLogs " + std::to_string(traceFrames));
    logSink = log;
}

EXPORT RvSender CreateSender(RvManager, int32_t terminalNo, int32_t blockSeconds, RvSendDoneFn done)
{
    record("CreateSender " + std::to_string(terminalNo) + " " + std::to_string(blockSeconds));
    if (result("CreateSender") == 0)
        return 0;
    sendDone = done;
    sendHandle = 3;
    return sendHandle;
}

EXPORT void CloseSender(RvManager, RvSender)
{
    record("CloseSender");
}

EXPORT int32_t SendFile(RvSender, const char* path, const char* targetName, void* userValue)
{
    record("SendFile " + text(path) + " " + text(targetName));
    sendUser = userValue;
    return result("SendFile");
}

EXPORT int32_t SendBuffer(RvSender, const void*, uint32_t, const char*, void*)
{
    record("SendBuffer");
    return 0;
}

EXPORT void WaitFilesSent(RvSender, uint32_t milliseconds)
{
    record("WaitFilesSent " + std::to_string(milliseconds));
    int code = 0;
    int value = 0;
    {
        std::lock_guard guard(lock);
        code = sendCode;
        value = sendValue;
    }
    if (code >= 0)
        sendDone(sendUser, sendHandle, 0, static_cast<uint8_t>(code), static_cast<uint16_t>(value));
}

EXPORT void SetStampCallback(RvManager, RvStampFn callback)
{
    record("SetStampCallback");
    stamp = callback;
}

EXPORT int32_t StartAcquisition(RvManager)
{
    record("StartAcquisition");
    return result("StartAcquisition");
}

EXPORT int32_t StopAcquisition(RvManager)
{
    record("StopAcquisition");
    return result("StopAcquisition");
}

EXPORT int32_t SendDatetime(RvManager, int32_t masterNo, const RvDateTime* local, int32_t seconds)
{
    char when[64];
    snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u", local->year, local->month, local->day, local->hour,
             local->minute, local->second);
    record("SendDatetime " + std::to_string(masterNo) + " " + when + " " + std::to_string(seconds));
    return result("SendDatetime");
}

EXPORT int32_t GetTerminalStatus(RvManager, int32_t masterNo, char* status)
{
    record("GetTerminalStatus " + std::to_string(masterNo));
    char* text = answer("GetTerminalStatus");
    if (!text || result("GetTerminalStatus") == 0) {
        free(text);
        return 0;
    }
    snprintf(status, RV_STATUS_SIZE, "%s", text);
    free(text);
    return 1;
}

EXPORT int32_t GetFile(RvManager, int32_t terminalNo, const char* localPath, const char* remoteName, int32_t seconds)
{
    record("GetFile " + std::to_string(terminalNo) + " " + text(localPath) + " " + text(remoteName) + " "
           + std::to_string(seconds));
    return result("GetFile");
}

EXPORT void FreeAnswer(char* text)
{
    record("FreeAnswer");
    free(text);
}

EXPORT char* GetTerminalVersion(RvManager, int32_t terminalNo, int32_t seconds)
{
    record("GetTerminalVersion " + std::to_string(terminalNo) + " " + std::to_string(seconds));
    return answer("GetTerminalVersion");
}

EXPORT char* ExecCommand(RvManager, int32_t terminalNo, const char* command, int32_t seconds)
{
    record("ExecCommand " + std::to_string(terminalNo) + " " + text(command) + " " + std::to_string(seconds));
    return answer("ExecCommand");
}
