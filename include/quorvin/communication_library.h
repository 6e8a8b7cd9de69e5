/* Contract of the Vanta family's communication library ("RvCommDll.so").
 *
 * The communication library serves the family's dial-up remote terminals:
 * on a serial port with a Hayes modem it dials the remote's number, then
 * downloads its clockings, sends files and the date and time, fetches files
 * and runs commands, on the remote itself or on one of its heads, and hangs
 * up. One modem handle is one call; the monitor makes one per attempt.
 *
 * Every entry may be called from any thread; the calls on one modem handle
 * come from one thread at a time, except rvcom_abort and rvcom_abortDownload,
 * which may come from another thread while a call is in progress.
 *
 * The identity document (rvcom_setConfig):
 *
 *   <?xml version="1.0"?>
 *   <terminals>
 *     <terminal quorvin_id="40" rv_id="1">
 *       <phonenumber>0123456</phonenumber>
 *       <serial_setup>9600,8N1</serial_setup>
 *       <modem_init>ATE0</modem_init>
 *       <tvrv_timeout>10</tvrv_timeout>
 *       <idle_retries>3</idle_retries>
 *       <idle_timeout></idle_timeout>
 *       <head quorvin_id="41" rv_id="2" />
 *     </terminal>
 *   </terminals>
 *
 * tvrv_timeout: seconds to wait for each answer of the remote once connected;
 * idle_retries: how often a request that got no answer is repeated;
 * idle_timeout: seconds after which a connected call that sees no request
 * is hung up, empty for never. serial_setup is speed, data bits, parity
 * (N, E, O) and stop bits. The port "COMn" of rvcom_createModem is the device
 * of key "Comn" in section [Ports] of the options file "Quorvin.Ini" in the
 * program folder (QUORVIN_HOME, else the library's folder), /dev/ttyS<n-1>
 * without one. */
#ifndef QUORVIN_COMMUNICATION_LIBRARY_H
#define QUORVIN_COMMUNICATION_LIBRARY_H

#include "quorvin/vanta_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of the modem calls. */
#define RVCOM_OK 0
#define RVCOM_ERR 1          /* the modem or the remote answered with an error */
#define RVCOM_BUSY 2         /* the number is busy */
#define RVCOM_NO_TONE 3      /* no dial tone */
#define RVCOM_NO_CARRIER 4   /* the call did not connect */
#define RVCOM_PARAM 5        /* an argument, a head or a terminal is not known */
#define RVCOM_ILLEGAL 6      /* not possible now: not connected, or refused */
#define RVCOM_NO_ANSWER 7    /* no answer in time, from the modem or the remote */
#define RVCOM_PROTOCOL 8     /* the remote answered something unexpected */
#define RVCOM_INV_FILE 9     /* a file cannot be read, written or is refused */
#define RVCOM_ABORTED 10     /* rvcom_abort or rvcom_abortDownload ended the call */
#define RVCOM_DISCONNECTED 11 /* the call dropped */
#define RVCOM_DATA 12        /* a clocking was kept by the monitor's refusal */

/* The version of this contract, passed to rvcom_create. */
#define RVCOM_CONTRACT 1

typedef uint32_t RvComLibrary; /* 0 is none */
typedef uint32_t RvComModem;   /* 0 is none */

/* One clocking of the remote or of one of its heads, in the monitor's record
 * layout: count bytes at buffer, a NUL after them. Return 1 when the clocking
 * was taken: only then does the remote delete it. Return 0 to leave it in the
 * remote for the next call. A clocking taken whose deletion did not reach the
 * remote (the call dropped) is deleted at the next call without being offered
 * again. Called on the thread of rvcom_downloadStamps. */
typedef uint8_t (*RvComStampFn)(int32_t terminalNo, const char* buffer, int32_t count);

typedef RvComLibrary (*RvComCreateFn)(int32_t contract);
typedef void (*RvComDestroyFn)(RvComLibrary library);
typedef int32_t (*RvComSetConfigFn)(RvComLibrary library, const char* xml);
typedef void (*RvComSetLogsFn)(int32_t traceFrames, RvLogFn log);
typedef RvComModem (*RvComCreateModemFn)(RvComLibrary library, const char* port, int32_t remoteNo);
typedef void (*RvComDestroyModemFn)(RvComLibrary library, RvComModem modem);
typedef uint32_t (*RvComConnectFn)(RvComModem modem, uint16_t seconds);
typedef uint32_t (*RvComSetHeadFn)(RvComModem modem, int32_t headNo);
typedef void (*RvComUnsetHeadFn)(RvComModem modem);
typedef uint32_t (*RvComSendFileFn)(RvComModem modem, const char* path, const char* targetName);
typedef uint32_t (*RvComGetFileFn)(RvComModem modem, const char* remoteName, const char* localPath);
typedef uint32_t (*RvComExecCommandFn)(RvComModem modem, const char* command, char** answer);
typedef uint32_t (*RvComGetVersionFn)(RvComModem modem, char** answer);
typedef void (*RvComFreeAnswerFn)(char* answer);
typedef uint32_t (*RvComSendDataTimeFn)(RvComModem modem, const RvDateTime* local);
typedef uint32_t (*RvComDownloadStampsFn)(RvComModem modem, RvComStampFn stamp);
typedef void (*RvComAbortDownloadFn)(RvComModem modem);
typedef void (*RvComAbortFn)(RvComModem modem);
typedef uint32_t (*RvComAskStatusFn)(RvComModem modem, char* status);

#ifndef QUORVIN_NO_PROTOTYPES

/* A library instance for the contract version given (RVCOM_CONTRACT); 0 for
 * any other. */
RvComLibrary rvcom_create(int32_t contract);
/* Ends the instance; its modem handles must have been destroyed. */
void rvcom_destroy(RvComLibrary library);
/* Replaces the remotes; non-zero when the document was read and describes
 * them consistently (numbers unique, heads 2..32 unique per remote). */
int32_t rvcom_setConfig(RvComLibrary library, const char* xml);
/* Where the library's lines go, for every instance; traceFrames non-zero
 * also reports every frame and modem line at level 1. */
void rvcom_setLogs(int32_t traceFrames, RvLogFn log);
/* Opens the port "COMn" for a call to the remote remoteNo; 0 when the remote
 * is not configured or the port cannot be opened and set up. */
RvComModem rvcom_createModem(RvComLibrary library, const char* port, int32_t remoteNo);
/* Hangs up (the remote is told first when the call is up), closes the port,
 * forgets the handle. */
void rvcom_destroyModem(RvComLibrary library, RvComModem modem);
/* Initialises the modem, dials and greets the remote; seconds is the wait
 * for the modem's answer to the dial. */
uint32_t rvcom_connect(RvComModem modem, uint16_t seconds);
/* Later requests go to the head headNo (its element number) until
 * rvcom_unsetHead; RVCOM_PARAM when the remote has no such head. */
uint32_t rvcom_setHead(RvComModem modem, int32_t headNo);
void rvcom_unsetHead(RvComModem modem);
/* Writes the file on the terminal as targetName. */
uint32_t rvcom_sendFile(RvComModem modem, const char* path, const char* targetName);
/* Fetches remoteName into localPath, which appears whole or not at all. */
uint32_t rvcom_getFile(RvComModem modem, const char* remoteName, const char* localPath);
/* Runs a command; on RVCOM_OK *answer holds the answer, freed with
 * rvcom_freeAnswer; otherwise it is null. */
uint32_t rvcom_execCommand(RvComModem modem, const char* command, char** answer);
uint32_t rvcom_getVersion(RvComModem modem, char** answer);
void rvcom_freeAnswer(char* answer);
/* Sets the clock of the remote and its heads. */
uint32_t rvcom_sendDataTime(RvComModem modem, const RvDateTime* local);
/* Hands every clocking of the remote and its heads to stamp. RVCOM_OK when
 * all were taken; RVCOM_DATA when some were left in the remote by a refusal. */
uint32_t rvcom_downloadStamps(RvComModem modem, RvComStampFn stamp);
/* Ends a download in progress (or the next one) with RVCOM_ABORTED; later
 * calls work on. */
void rvcom_abortDownload(RvComModem modem);
/* Ends the call in progress with RVCOM_ABORTED, and every later call on the
 * handle but rvcom_destroyModem. */
void rvcom_abort(RvComModem modem);
/* The status of the remote and its heads as the driver manager gives it for
 * a master: 32 characters and a NUL (at least 33 bytes). */
uint32_t rvcom_askStatus(RvComModem modem, char* status);

#endif /* QUORVIN_NO_PROTOTYPES */

#ifdef __cplusplus
}
#endif

#endif
