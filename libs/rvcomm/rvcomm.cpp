// The Vanta family's communication library: C entries over library instances
// and calls kept by handle.
#include "quorvin/communication_library.h"

#include "handle_registry.h"
#include "library_env.h"
#include "modem_call.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace rvcomm {
namespace {

// A call belongs to the instance that made it.
struct Call {
    // Shared, so a call found by handle stays alive while work runs, even if rvcom_destroyModem
    // takes the handle meanwhile.
    std::shared_ptr<ModemCall> call;
    // The library handle that created the call; rvcom_destroyModem ignores a request from any
    // other handle.
    uint32_t instance = 0;
};

vanta::HandleRegistry<Instance>& instances()
{
    // A function-local static, built on first use.
    static vanta::HandleRegistry<Instance> registry;
    return registry;
}

vanta::HandleRegistry<Call>& calls()
{
    static vanta::HandleRegistry<Call> registry;
    return registry;
}

std::shared_ptr<ModemCall> callOf(RvComModem modem)
{
    const std::shared_ptr<Call> found = calls().Find(modem);
    return found ? found->call : nullptr;
}

// What the call a handle names answers to work; RVCOM_PARAM for a handle that
// names none.
template <typename Work>
uint32_t onCall(RvComModem modem, Work work)
{
    const std::shared_ptr<ModemCall> call = callOf(modem);
    // An unknown or already taken handle gives RVCOM_PARAM without calling work.
    return call ? work(*call) : RVCOM_PARAM;
}

} // namespace
} // namespace rvcomm

// Gives these entries C names and default visibility, so they are exported from the shared
// library.
#define RVCOMM_EXPORT extern "C" __attribute__((visibility("default")))

using namespace rvcomm;

RVCOMM_EXPORT RvComLibrary rvcom_create(int32_t contract)
{
    // A caller built for another contract gets handle 0 and no instance.
    if (contract != RVCOM_CONTRACT)
        return 0;
    return instances().Add([](uint32_t) { return std::make_shared<Instance>(); });
}

RVCOMM_EXPORT void rvcom_destroy(RvComLibrary library)
{
    instances().Take(library);
}

RVCOMM_EXPORT int32_t rvcom_setConfig(RvComLibrary library, const char* xml)
{
    const std::shared_ptr<Instance> instance = instances().Find(library);
    return instance && instance->SetConfig(xml) ? 1 : 0;
}

RVCOMM_EXPORT void rvcom_setLogs(int32_t traceFrames, RvLogFn log)
{
    vanta::SetLogSink(traceFrames != 0, log);
}

RVCOMM_EXPORT RvComModem rvcom_createModem(RvComLibrary library, const char* port, int32_t remoteNo)
{
    const std::shared_ptr<Instance> instance = instances().Find(library);
    // Copied out of the instance, so a later rvcom_setConfig does not change a call already made.
    const std::optional<RemoteConfig> remote = instance ? instance->Remote(remoteNo) : std::nullopt;
    if (!remote || !port)
        return 0;
    // Every call to remoteNo on this instance shares one delivered-records store.
    std::shared_ptr<ModemCall> call = ModemCall::Open(QString::fromLatin1(port), *remote, instance->Delivered(remoteNo));
    if (!call)
        return 0;
    // The factory moves the call into the registry entry; 0 is the handle every failure path
    // returns.
    return calls().Add([&](uint32_t) { return std::make_shared<Call>(Call{std::move(call), library}); });
}

RVCOMM_EXPORT void rvcom_destroyModem(RvComLibrary library, RvComModem modem)
{
    const std::shared_ptr<Call> found = calls().Find(modem);
    if (!found || found->instance != library)
        return;
    // Taken first so no new lookup finds the call. The BYE then goes out while found still holds
    // the call, and the port closes when the last holder lets go.
    calls().Take(modem);
    found->call->HangUp();
}

RVCOMM_EXPORT uint32_t rvcom_connect(RvComModem modem, uint16_t seconds)
{
    return onCall(modem, [seconds](ModemCall& call) {
        // Zero seconds becomes one: 0 gives 1000 ms and 90 gives 90000 ms.
        return call.Connect(vanta::milliseconds(std::max<int>(seconds, 1) * 1000LL));
    });
}

RVCOMM_EXPORT uint32_t rvcom_setHead(RvComModem modem, int32_t headNo)
{
    return onCall(modem, [headNo](ModemCall& call) { return call.SetHead(headNo); });
}

RVCOMM_EXPORT void rvcom_unsetHead(RvComModem modem)
{
    if (const std::shared_ptr<ModemCall> call = callOf(modem))
        call->UnsetHead();
}

RVCOMM_EXPORT uint32_t rvcom_sendFile(RvComModem modem, const char* path, const char* targetName)
{
    if (!path || !targetName)
        return RVCOM_PARAM;
    return onCall(modem, [&](ModemCall& call) { return call.SendFile(QFile::decodeName(path), QByteArray(targetName)); });
}

RVCOMM_EXPORT uint32_t rvcom_getFile(RvComModem modem, const char* remoteName, const char* localPath)
{
    if (!remoteName || !localPath)
        return RVCOM_PARAM;
    return onCall(modem, [&](ModemCall& call) { return call.GetFile(QByteArray(remoteName), QFile::decodeName(localPath)); });
}

namespace {

uint32_t answered(RvComModem modem, const QByteArray& verb, const QList<QByteArray>& fields, char** answer)
{
    if (!answer)
        return RVCOM_PARAM;
    *answer = nullptr;
    // The answer pointer is cleared first, so it is null on every failure; on success it holds a
    // copy the caller releases with rvcom_freeAnswer.
    return onCall(modem, [&](ModemCall& call) {
        QByteArray text;
        const uint32_t result = call.Ask(verb, fields, text);
        if (result == RVCOM_OK)
            *answer = vanta::AnswerCopy(text);
        return result;
    });
}

} // namespace

RVCOMM_EXPORT uint32_t rvcom_execCommand(RvComModem modem, const char* command, char** answer)
{
    if (!command)
        return RVCOM_PARAM;
    return answered(modem, "CMD", {QByteArray(command)}, answer);
}

RVCOMM_EXPORT uint32_t rvcom_getVersion(RvComModem modem, char** answer)
{
    return answered(modem, "VERSION", {}, answer);
}

RVCOMM_EXPORT void rvcom_freeAnswer(char* answer)
{
    // Pairs with the answers handed out by rvcom_execCommand and rvcom_getVersion.
    std::free(answer);
}

RVCOMM_EXPORT uint32_t rvcom_sendDataTime(RvComModem modem, const RvDateTime* local)
{
    if (!local)
        return RVCOM_PARAM;
    return onCall(modem, [local](ModemCall& call) { return call.SendTime(*local); });
}

RVCOMM_EXPORT uint32_t rvcom_downloadStamps(RvComModem modem, RvComStampFn stamp)
{
    return onCall(modem, [stamp](ModemCall& call) { return call.Download(stamp); });
}

RVCOMM_EXPORT void rvcom_abortDownload(RvComModem modem)
{
    // An unknown handle is ignored, since there is no result to report.
    if (const std::shared_ptr<ModemCall> call = callOf(modem))
        call->AbortDownload();
}

RVCOMM_EXPORT void rvcom_abort(RvComModem modem)
{
    if (const std::shared_ptr<ModemCall> call = callOf(modem))
        call->Abort();
}

RVCOMM_EXPORT uint32_t rvcom_askStatus(RvComModem modem, char* status)
{
    // status must have room for 33 bytes: 32 characters and a terminator.
    return onCall(modem, [status](ModemCall& call) { return call.AskStatus(status); });
}
