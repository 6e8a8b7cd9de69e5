#pragma once

#ifndef QUORVIN_NO_PROTOTYPES
#define QUORVIN_NO_PROTOTYPES
#endif
#include "quorvin/communication_library.h"

#include <cstdint>

// The entries of the communication library "RvCommDll.dll", bound all or nothing.
struct tRvComEntries {
    RvComCreateFn rvcom_create = nullptr;
    RvComDestroyFn rvcom_destroy = nullptr;
    RvComSetConfigFn rvcom_setConfig = nullptr;
    RvComSetLogsFn rvcom_setLogs = nullptr;
    RvComCreateModemFn rvcom_createModem = nullptr;
    RvComDestroyModemFn rvcom_destroyModem = nullptr;
    RvComConnectFn rvcom_connect = nullptr;
    RvComSetHeadFn rvcom_setHead = nullptr;
    RvComUnsetHeadFn rvcom_unsetHead = nullptr;
    RvComSendFileFn rvcom_sendFile = nullptr;
    RvComGetFileFn rvcom_getFile = nullptr;
    RvComExecCommandFn rvcom_execCommand = nullptr;
    RvComGetVersionFn rvcom_getVersion = nullptr;
    RvComFreeAnswerFn rvcom_freeAnswer = nullptr;
    RvComSendDataTimeFn rvcom_sendDataTime = nullptr;
    RvComDownloadStampsFn rvcom_downloadStamps = nullptr;
    RvComAbortDownloadFn rvcom_abortDownload = nullptr;
    RvComAbortFn rvcom_abort = nullptr;
    RvComAskStatusFn rvcom_askStatus = nullptr;
};

// Start-up: loads "RvCommDll.dll" from the program folder with every entry
// and creates its instance. Without the file the dial-up remotes have no
// library (their calls fail when they open the line). False, after the
// operator was told, when the library lacks an entry.
bool LoadCommDriver();
// Shutdown: destroys the instance and unloads the library.
void UnloadCommDriver();

bool CommDriverLoaded();
// While loaded: the entries and the instance they serve.
const tRvComEntries& RvCom();
RvComLibrary CommDriverHandle();

// At acquisition start and before every command of a remote: the remotes
// as they are now (the identity document).
void ConfigureCommDriver();

// The clocking callback of a download.
uint8_t CommStampArrived(int32_t number, const char* buffer, int32_t count);
