/*
 * Keeps one process-wide state for the vendor family's driver library: its loaded module, the
 * bound entries, the manager handle, whether acquisition runs and the two poll timers.
 * LoadDriverManager must come first; until it finds the library every other call does nothing, and
 * RvConv and DriverManagerHandle serve null entries and 0. Start and Stop drive acquisition only
 * when the net root holds a network master, and StampArrived is the callback through which
 * clockings come back. UnloadDriverManager waits for the driver workers before it tears the
 * manager down, because they call through the same entries and handle.
 */
#include "drivers/driver_manager.h"

#include "config/files.h"
#include "config/messages.h"
#include "config/profile_file.h"
#include "drivers/configuration_library.h"
#include "drivers/driver_common.h"
#include "drivers/driver_workers.h"
#include "drivers/vanta_master.h"
#include "drivers/vanta_slave.h"
#include "model/net.h"

#include <memory>

namespace {

// The single instance lives in Manager(); the poll timers keep 5 and 30 until StartDriverManager
// reads the options.
struct tDriverManager {
    std::unique_ptr<platform::tLibrary> library;
    tRvConvEntries entries;
    RvManager handle = 0;
    bool acquiring = false;
    // Minutes returned by StatusCheckMinutes for TESTINTERVAL 1 and 2.
    int pollTimer1 = 5;
    int pollTimer2 = 30;
};

tDriverManager& Manager()
{
    // Function-local static: built on first use and shared by every function here.
    static tDriverManager state;
    return state;
}

const QString kFileName = QStringLiteral("RvConvDll.dll");

bool RootHasMaster()
{
    const tNet* root = NetRoot();
    return root && root->HasVantaMaster();
}

QString TerminalsDocument()
{
    // The XML the manager is given through SetTerminals, built from the whole net as it stands.
    return NetRoot()->GetDriverXml(true, false);
}

// Without the library the family's network terminals cannot work: they are
// left out of this run as if the operator had switched them off.
void DisableFamily()
{
    tNet* root = NetRoot();
    if (!root)
        return;
    bool found = false;
    // Walks every element of the net, so masters and slaves at any depth are disabled, and the
    // operator gets one message at most.
    root->ForEach([&found](tElement* element) {
        if (dynamic_cast<tVantaMaster*>(element) || dynamic_cast<tVantaSlave*>(element)) {
            element->fEnabled = false;
            found = true;
        }
    });
    if (found)
        ShowMsg("RvTermsFound");
}

} // namespace

bool LoadDriverManager()
{
    tDriverManager& state = Manager();
    tRvConvEntries& e = state.entries;
    using platform::Entry;
    // complete is false only when the file was found but an entry is missing; a missing file
    // leaves state.library null and still counts as complete.
    const bool complete = LoadFamilyLibrary(
        kFileName,
        {Entry("CreateRotaviaManager", e.CreateRotaviaManager), Entry("DestroyRotaviaManager", e.DestroyRotaviaManager),
         Entry("SetTerminals", e.SetTerminals), Entry("StartAll", e.StartAll), Entry("StopAll", e.StopAll),
         Entry("SetLogs", e.SetLogs), Entry("CreateSender", e.CreateSender), Entry("CloseSender", e.CloseSender),
         Entry("SendFile", e.SendFile), Entry("SendBuffer", e.SendBuffer), Entry("WaitFilesSent", e.WaitFilesSent),
         Entry("SetStampCallback", e.SetStampCallback), Entry("StartAcquisition", e.StartAcquisition),
         Entry("StopAcquisition", e.StopAcquisition), Entry("SendDatetime", e.SendDatetime),
         Entry("GetTerminalStatus", e.GetTerminalStatus), Entry("GetFile", e.GetFile),
         Entry("FreeAnswer", e.FreeAnswer), Entry("GetTerminalVersion", e.GetTerminalVersion),
         Entry("ExecCommand", e.ExecCommand)},
        state.library);
    if (!complete)
        return false;
    // The file is absent: the program runs on without the family.
    if (!state.library) {
        DisableFamily();
        return true;
    }
    // The manager is created only after every entry is bound, and the log callback is set before
    // anything else is asked of it.
    LoadConfigLibrary();
    state.handle = e.CreateRotaviaManager();
    e.SetLogs(0, &LibraryLog);
    return true;
}

void UnloadDriverManager()
{
    tDriverManager& state = Manager();
    if (!state.library)
        return;
    // Workers may still be calling entries on the handle, so they end before the manager is
    // destroyed and the module whose code the entries point into is unloaded.
    JoinDriverWorkers();
    state.entries.DestroyRotaviaManager(state.handle);
    UnloadConfigLibrary();
    state.library.reset();
    // Cleared entries and handle 0 make a later RvConv or DriverManagerHandle show the unloaded
    // state.
    state.entries = {};
    state.handle = 0;
    state.acquiring = false;
}

bool DriverManagerLoaded()
{
    return Manager().library != nullptr;
}

bool DriverAcquiring()
{
    return Manager().acquiring;
}

const tRvConvEntries& RvConv()
{
    return Manager().entries;
}

RvManager DriverManagerHandle()
{
    return Manager().handle;
}

void StartDriverManager()
{
    tDriverManager& state = Manager();
    // The poll timers are read on every start, even without a library or a master, so
    // StatusCheckMinutes always reflects the last start.
    state.acquiring = false;
    const ProfileFile options(OptionsFileName());
    state.pollTimer1 = options.ReadInteger(QStringLiteral("Xml"), QStringLiteral("PollTimer1"), 5);
    state.pollTimer2 = options.ReadInteger(QStringLiteral("Xml"), QStringLiteral("PollTimer2"), 30);
    if (!state.library || !RootHasMaster())
        return;
    // A command still under way would stop the driver behind acquisition's back.
    JoinDriverWorkers();
    const tRvConvEntries& rv = state.entries;
    // Each failing step shows its message and stops, so acquiring stays false; the callback is set
    // before StartAcquisition so no early clocking is lost.
    if (!rv.SetTerminals(state.handle, TerminalsDocument().toUtf8().constData())) {
        ShowMsg("RvConfigRejected");
        return;
    }
    if (!rv.StartAll(state.handle)) {
        ShowMsg("RvStartAllFailed");
        return;
    }
    rv.SetStampCallback(state.handle, &StampArrived);
    if (rv.StartAcquisition(state.handle))
        state.acquiring = true;
    else
        ShowMsg("RvStartAcquisitionFailed");
}

void StopDriverManager()
{
    tDriverManager& state = Manager();
    if (!state.library || !RootHasMaster())
        return;
    const tRvConvEntries& rv = state.entries;
    // When StopAcquisition fails StopAll is not tried and acquiring stays true.
    if (!rv.StopAcquisition(state.handle)) {
        ShowMsg("RvStopAcquisitionFailed");
        return;
    }
    if (rv.StopAll(state.handle))
        state.acquiring = false;
    else
        ShowMsg("RvStopAllFailed");
}

// Example: testInterval 2 with the default options gives 30; any value other than 1 or 2 gives 0.
int StatusCheckMinutes(int testInterval)
{
    switch (testInterval) {
    case 1:
        return Manager().pollTimer1;
    case 2:
        return Manager().pollTimer2;
    default:
        return 0;
    }
}

void ReconfigureDriverManager()
{
    tDriverManager& state = Manager();
    // Does nothing without the library; a rejected document only raises the message.
    if (state.library && !state.entries.SetTerminals(state.handle, TerminalsDocument().toUtf8().constData()))
        ShowMsg("RvConfigRejected");
}

uint8_t StampArrived(int32_t number, const char* buffer, int32_t count, uint8_t flag)
{
    // A service record of the terminal is no clocking: taken and left out.
    if (flag == 1)
        return 1;
    // Any other flag is a clocking; the two keys name the messages for a delivered record and for
    // a terminal number that matches no element.
    return DeliverDriverClocking(number, buffer, count, "RvDataArrived", "RvUnknownElement");
}
