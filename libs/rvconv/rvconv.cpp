// The Vanta family's driver manager: C entries over managers and senders
// kept by handle, so a stale handle from the monitor finds nothing instead
// of freed memory.
#include "quorvin/driver_manager.h"

#include "handle_registry.h"
#include "library_env.h"
#include "manager.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace rvconv {
namespace {

// Function-local statics are built on first use, so a registry exists before any entry point
// touches it, whatever the order of static initialisation.
vanta::HandleRegistry<Manager>& managers()
{
    static vanta::HandleRegistry<Manager> registry;
    return registry;
}

vanta::HandleRegistry<FileSender>& senders()
{
    static vanta::HandleRegistry<FileSender> registry;
    return registry;
}

// An operation of the manager a handle names; 0 for a handle that names none.
int32_t managerDoes(RvManager handle, bool (Manager::*operation)())
{
    // Find returns a shared_ptr, so the manager stays alive for the whole call even if another
    // thread destroys its handle meanwhile.
    const std::shared_ptr<Manager> manager = managers().Find(handle);
    return manager && (manager.get()->*operation)() ? 1 : 0;
}

milliseconds secondsLimit(int32_t seconds)
{
    // Clamps to 1..3600 s before converting, so 0 or a negative count becomes 1000 ms and 7200
    // becomes 3600000 ms; 1000LL keeps the product in 64 bits.
    return milliseconds(std::clamp(seconds, 1, 3600) * 1000LL);
}

// A request to one terminal of the manager that needs no more than one answer.
std::optional<vanta::Answer> ask(RvManager handle, int32_t terminalNo, const QByteArray& verb,
                                 const QList<QByteArray>& fields, int32_t seconds)
{
    const std::shared_ptr<Manager> manager = managers().Find(handle);
    // An unknown handle and a terminal the manager does not have both give nothing, which the
    // entries turn into 0 or null.
    const std::optional<Target> target = manager ? manager->FindTerminal(terminalNo) : std::nullopt;
    if (!target)
        return std::nullopt;
    // No wakes are passed, so only the time limit ends the wait.
    return target->link->Request(target->address, verb, fields, secondsLimit(seconds), {});
}

char* answerText(RvManager handle, int32_t terminalNo, const QByteArray& verb, const QList<QByteArray>& fields,
                 int32_t seconds)
{
    const std::optional<vanta::Answer> answer = ask(handle, terminalNo, verb, fields, seconds);
    // Only an exchange that succeeded with verb OK counts. The first field is returned as a copy,
    // and FreeAnswer is the entry that releases it with std::free.
    if (!answer || !answer->Ok() || answer->frame.verb != "OK")
        return nullptr;
    return vanta::AnswerCopy(answer->frame.Field(0));
}

} // namespace
} // namespace rvconv

// Gives each entry C linkage and default visibility, so it can be looked up by its plain name.
#define RVCONV_EXPORT extern "C" __attribute__((visibility("default")))

using namespace rvconv;

RVCONV_EXPORT RvManager CreateRotaviaManager(void)
{
    // The factory ignores the handle number the registry passes; only senders keep theirs.
    return managers().Add([](uint32_t) { return std::make_shared<Manager>(); });
}

RVCONV_EXPORT void DestroyRotaviaManager(RvManager manager)
{
    // Removing from the registry drops its reference, while a call that still holds the manager
    // keeps it until that call returns.
    managers().Take(manager);
}

RVCONV_EXPORT int32_t SetTerminals(RvManager manager, const char* xml)
{
    const std::shared_ptr<Manager> m = managers().Find(manager);
    return m && m->SetTerminals(xml) ? 1 : 0;
}

RVCONV_EXPORT int32_t StartAll(RvManager manager)
{
    return managerDoes(manager, &Manager::StartAll);
}

RVCONV_EXPORT int32_t StopAll(RvManager manager)
{
    return managerDoes(manager, &Manager::StopAll);
}

RVCONV_EXPORT void SetLogs(int32_t traceFrames, RvLogFn log)
{
    vanta::SetLogSink(traceFrames != 0, log);
}

RVCONV_EXPORT RvSender CreateSender(RvManager manager, int32_t terminalNo, int32_t blockSeconds, RvSendDoneFn done)
{
    const std::shared_ptr<Manager> m = managers().Find(manager);
    const std::optional<Target> target = m ? m->FindTerminal(terminalNo) : std::nullopt;
    // An unknown terminal and a missing completion callback both give handle 0.
    if (!target || !done)
        return 0;
    std::shared_ptr<FileSender> made;
    // The factory receives the new handle, so the sender is built knowing its own number, and made
    // keeps it for the manager.
    const RvSender handle = senders().Add([&](uint32_t h) {
        made = std::make_shared<FileSender>(h, target->link, target->address, secondsLimit(blockSeconds), done);
        return made;
    });
    // The manager keeps only a weak_ptr, so the registry holds the owning reference.
    m->AddSender(made);
    return handle;
}

RVCONV_EXPORT void CloseSender(RvManager, RvSender sender)
{
    // Taking the handle out first means no later SendFile or WaitFilesSent finds the sender while
    // it closes.
    if (const std::shared_ptr<FileSender> s = senders().Take(sender))
        s->Close();
}

RVCONV_EXPORT int32_t SendFile(RvSender sender, const char* path, const char* targetName, void* userValue)
{
    const std::shared_ptr<FileSender> s = senders().Find(sender);
    if (!s || !path || !targetName || !*targetName)
        return 0;
    // The path goes through QFile::decodeName to turn local 8-bit bytes into a QString. The empty
    // optional marks a file item, where SendBuffer gives an empty path with bytes.
    s->Queue({QFile::decodeName(path), std::nullopt, QByteArray(targetName), userValue});
    return 1;
}

RVCONV_EXPORT int32_t SendBuffer(RvSender sender, const void* data, uint32_t size, const char* targetName,
                                 void* userValue)
{
    const std::shared_ptr<FileSender> s = senders().Find(sender);
    // A null pointer is accepted only with size 0, so an empty buffer passes.
    if (!s || (!data && size > 0) || !targetName || !*targetName)
        return 0;
    // The bytes are copied into the QByteArray, so the caller may free data as soon as this
    // returns.
    s->Queue({QString(), QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)),
              QByteArray(targetName), userValue});
    return 1;
}

RVCONV_EXPORT void WaitFilesSent(RvSender sender, uint32_t milliseconds)
{
    if (const std::shared_ptr<FileSender> s = senders().Find(sender))
        s->WaitAllSent(rvconv::milliseconds(milliseconds));
}

RVCONV_EXPORT void SetStampCallback(RvManager manager, RvStampFn stamp)
{
    if (const std::shared_ptr<Manager> m = managers().Find(manager))
        m->SetStampCallback(stamp);
}

RVCONV_EXPORT int32_t StartAcquisition(RvManager manager)
{
    return managerDoes(manager, &Manager::StartAcquisition);
}

RVCONV_EXPORT int32_t StopAcquisition(RvManager manager)
{
    return managerDoes(manager, &Manager::StopAcquisition);
}

RVCONV_EXPORT int32_t SendDatetime(RvManager manager, int32_t masterNo, const RvDateTime* local, int32_t seconds)
{
    const std::shared_ptr<Manager> m = managers().Find(manager);
    const std::shared_ptr<MasterLink> link = m ? m->FindMaster(masterNo) : nullptr;
    // A null time, or one TimeText cannot render, gives 0 before any request is made.
    const std::optional<QByteArray> time = local ? vanta::TimeText(*local) : std::nullopt;
    if (!link || !time)
        return 0;
    // Address 1 is the master itself.
    const vanta::Answer answer = link->Request(1, "TIME", {*time}, secondsLimit(seconds), {});
    return answer.Ok() && answer.frame.verb == "OK" ? 1 : 0;
}

RVCONV_EXPORT int32_t GetTerminalStatus(RvManager manager, int32_t masterNo, char* status)
{
    const std::shared_ptr<Manager> m = managers().Find(manager);
    const std::shared_ptr<MasterLink> link = m ? m->FindMaster(masterNo) : nullptr;
    if (!link || !status)
        return 0;
    const vanta::Answer answer = link->Request(1, "STATUS", {}, link->Timing().answerLimit, {});
    const QByteArray text = answer.frame.Field(0);
    // Accepted only when the first field is exactly RV_STATUS_SIZE - 1 characters, each one of the
    // three status characters; otherwise the caller's buffer is left untouched.
    const bool valid = answer.Ok() && answer.frame.verb == "OK" && text.size() == RV_STATUS_SIZE - 1
        && std::all_of(text.begin(), text.end(), [](char c) {
               return c == RV_STATUS_ONLINE || c == RV_STATUS_OFFLINE || c == RV_STATUS_NONE;
           });
    if (!valid)
        return 0;
    // The caller's buffer must hold RV_STATUS_SIZE bytes: the status characters plus the
    // terminating zero.
    std::memcpy(status, text.constData(), RV_STATUS_SIZE - 1);
    status[RV_STATUS_SIZE - 1] = '\0';
    return 1;
}

RVCONV_EXPORT int32_t GetFile(RvManager manager, int32_t terminalNo, const char* localPath, const char* remoteName,
                              int32_t seconds)
{
    const std::shared_ptr<Manager> m = managers().Find(manager);
    const std::optional<Target> target = m ? m->FindTerminal(terminalNo) : std::nullopt;
    if (!target || !localPath || !*localPath || !remoteName || !*remoteName)
        return 0;
    // The requester carries the same limit to every exchange FetchFileData makes, so the limit
    // bounds each answer and not the whole transfer.
    LinkRequester requester(*target->link, secondsLimit(seconds), {});
    const vanta::FetchResult fetched = vanta::FetchFileData(requester, target->address, QByteArray(remoteName));
    QString error;
    if (!fetched.end.Ok())
        return 0;
    // The file is written only after the whole transfer ended well, so a failed fetch leaves
    // localPath as it was.
    if (!vanta::WriteFileWhole(QFile::decodeName(localPath), fetched.data, error)) {
        vanta::Log(vanta::LogLevel::Step, QStringLiteral("%1 cannot be written: %2").arg(QFile::decodeName(localPath), error));
        return 0;
    }
    return 1;
}

RVCONV_EXPORT void FreeAnswer(char* answer)
{
    std::free(answer);
}

RVCONV_EXPORT char* GetTerminalVersion(RvManager manager, int32_t terminalNo, int32_t seconds)
{
    return answerText(manager, terminalNo, "VERSION", {}, seconds);
}

RVCONV_EXPORT char* ExecCommand(RvManager manager, int32_t terminalNo, const char* command, int32_t seconds)
{
    // A null command gives null without any request.
    if (!command)
        return nullptr;
    return answerText(manager, terminalNo, "CMD", {QByteArray(command)}, seconds);
}
