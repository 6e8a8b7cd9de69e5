#pragma once

#ifndef QUORVIN_NO_PROTOTYPES
#define QUORVIN_NO_PROTOTYPES
#endif
#include "quorvin/driver_manager.h"

#include <cstdint>

// The entries of the driver manager "RvConvDll.dll", bound all or nothing.
struct tRvConvEntries {
    RvCreateRotaviaManagerFn CreateRotaviaManager = nullptr;
    RvDestroyRotaviaManagerFn DestroyRotaviaManager = nullptr;
    RvSetTerminalsFn SetTerminals = nullptr;
    RvStartAllFn StartAll = nullptr;
    RvStopAllFn StopAll = nullptr;
    RvSetLogsFn SetLogs = nullptr;
    RvCreateSenderFn CreateSender = nullptr;
    RvCloseSenderFn CloseSender = nullptr;
    RvSendFileFn SendFile = nullptr;
    RvSendBufferFn SendBuffer = nullptr;
    RvWaitFilesSentFn WaitFilesSent = nullptr;
    RvSetStampCallbackFn SetStampCallback = nullptr;
    RvStartAcquisitionFn StartAcquisition = nullptr;
    RvStopAcquisitionFn StopAcquisition = nullptr;
    RvSendDatetimeFn SendDatetime = nullptr;
    RvGetTerminalStatusFn GetTerminalStatus = nullptr;
    RvGetFileFn GetFile = nullptr;
    RvFreeAnswerFn FreeAnswer = nullptr;
    RvGetTerminalVersionFn GetTerminalVersion = nullptr;
    RvExecCommandFn ExecCommand = nullptr;
};

// Start-up: loads "RvConvDll.dll" from the program folder with every entry,
// then the configuration library, and creates the manager. Without the file
// the network terminals of the family are disabled for this run (the
// operator is told when there are any). False, after the operator was told,
// when the library lacks an entry: the program must not start.
bool LoadDriverManager();
// Shutdown: waits for the workers, destroys the manager, unloads the
// configuration library and the manager's.
void UnloadDriverManager();

bool DriverManagerLoaded();
// The manager was started with acquisition and not stopped since.
bool DriverAcquiring();
// While loaded: the entries and the manager they serve.
const tRvConvEntries& RvConv();
RvManager DriverManagerHandle();

// Acquisition start and stop, when the root holds network masters.
void StartDriverManager();
void StopDriverManager();
// Minutes between a network master's status checks for its TESTINTERVAL,
// 0 for none: options PollTimer1 and PollTimer2 of section "Xml", which the
// XML terminals share, as they were when acquisition started.
int StatusCheckMinutes(int testInterval);
// Before every driver command: the terminals as they are now.
void ReconfigureDriverManager();

// The clocking callback the manager is given.
uint8_t StampArrived(int32_t number, const char* buffer, int32_t count, uint8_t flag);
