/*
 * Keeps the communication library's module, bound entries and instance handle in a single
 * function-local static state. LoadCommDriver fills that state, UnloadCommDriver empties it, and
 * the other functions read it. When the file is absent the module is null, the entries are null
 * and the handle is 0, which CommDriverLoaded reports. RvCom, CommDriverHandle and
 * ConfigureCommDriver are meaningful only between a successful load and the unload.
 */
#include "drivers/comm_driver.h"

#include "config/messages.h"
#include "drivers/driver_common.h"
#include "model/net.h"

#include <memory>

namespace {

struct tCommDriver {
    std::unique_ptr<platform::tLibrary> library;
    tRvComEntries entries;
    RvComLibrary handle = 0;
};

tCommDriver& Driver()
{
    static tCommDriver state;
    return state;
}

const QString kFileName = QStringLiteral("RvCommDll.dll");

} // namespace

bool LoadCommDriver()
{
    tCommDriver& state = Driver();
    tRvComEntries& e = state.entries;
    using platform::Entry;
    // LoadFamilyLibrary also returns true when the file is missing or unusable, leaving library
    // empty; only a missing entry gives false.
    const bool complete = LoadFamilyLibrary(
        kFileName,
        {Entry("rvcom_create", e.rvcom_create), Entry("rvcom_destroy", e.rvcom_destroy),
         Entry("rvcom_setConfig", e.rvcom_setConfig), Entry("rvcom_setLogs", e.rvcom_setLogs),
         Entry("rvcom_createModem", e.rvcom_createModem), Entry("rvcom_destroyModem", e.rvcom_destroyModem),
         Entry("rvcom_connect", e.rvcom_connect), Entry("rvcom_setHead", e.rvcom_setHead),
         Entry("rvcom_unsetHead", e.rvcom_unsetHead), Entry("rvcom_sendFile", e.rvcom_sendFile),
         Entry("rvcom_getFile", e.rvcom_getFile), Entry("rvcom_execCommand", e.rvcom_execCommand),
         Entry("rvcom_getVersion", e.rvcom_getVersion), Entry("rvcom_freeAnswer", e.rvcom_freeAnswer),
         Entry("rvcom_sendDataTime", e.rvcom_sendDataTime), Entry("rvcom_downloadStamps", e.rvcom_downloadStamps),
         Entry("rvcom_abortDownload", e.rvcom_abortDownload), Entry("rvcom_abort", e.rvcom_abort),
         Entry("rvcom_askStatus", e.rvcom_askStatus)},
        state.library);
    if (!complete)
        return false;
    // A true result does not mean the library was loaded, so the module is checked before any
    // entry is called.
    if (state.library) {
        // The log callback is set with handle 0, before the instance exists.
        e.rvcom_setLogs(0, &LibraryLog);
        state.handle = e.rvcom_create(RVCOM_CONTRACT);
    }
    return true;
}

void UnloadCommDriver()
{
    tCommDriver& state = Driver();
    if (!state.library)
        return;
    // The instance is destroyed while the module is still loaded. The entries are then cleared so
    // that no pointer into the unloaded module remains.
    state.entries.rvcom_destroy(state.handle);
    state.library.reset();
    state.entries = {};
    state.handle = 0;
}

bool CommDriverLoaded()
{
    return Driver().library != nullptr;
}

const tRvComEntries& RvCom()
{
    return Driver().entries;
}

RvComLibrary CommDriverHandle()
{
    return Driver().handle;
}

void ConfigureCommDriver()
{
    tCommDriver& state = Driver();
    tNet* root = NetRoot();
    if (!state.library || !root)
        return;
    // The identity document is passed as UTF-8; a nonzero result counts as accepted.
    if (state.entries.rvcom_setConfig(state.handle, root->GetDriverIdXml().toUtf8().constData()))
        LogEvent(LogLevel::Detail, 0, Msg("VantaComConfigOk"));
    else
        LogEvent(LogLevel::Error, 0, Msg("VantaComConfigKO"));
}

uint8_t CommStampArrived(int32_t number, const char* buffer, int32_t count)
{
    // The clocking goes to the shared delivery with this library's message keys, and its 1 or 0 is
    // returned.
    return DeliverDriverClocking(number, buffer, count, "VANTADataArrived", "VANTAUnknownElement");
}
