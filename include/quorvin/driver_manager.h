/* Contract of the Vanta family's driver manager ("RvConvDll.so").
 *
 * The driver manager talks to the family's network masters (and, through
 * them, to their heads) over TCP. The monitor describes the terminals in an
 * XML document, starts and stops the driver with acquisition, receives every
 * clocking through a callback, asks each master's status, and sends the date
 * and time, files and commands.
 *
 * A program that loads the library by name and must not see these
 * prototypes (their names are common words) defines QUORVIN_NO_PROTOTYPES
 * before including this file and uses the pointer types only.
 *
 * Terminal numbers are the monitor's element numbers ("quorvin_id" in the
 * document). Every entry may be called from any thread. Results named "ok"
 * are non-zero on success.
 *
 * The terminals document (SetTerminals):
 *
 *   <?xml version="1.0"?>
 *   <terminals>
 *     <terminal quorvin_id="60" rv_id="1">
 *       <ip>127.0.0.1</ip> <port>9100</port> <use_tvrv>1</use_tvrv>
 *       <username>admin</username> <password>secret</password>
 *       <type>2</type> <descrizione>Hall</descrizione>
 *       <head quorvin_id="61" rv_id="2">
 *         <type>1</type> <descrizione>Door</descrizione>
 *       </head>
 *     </terminal>
 *   </terminals>
 *
 * One <terminal> per master (rv_id 1), one <head> per head (rv_id 2..32, its
 * address). Terminals without an <ip> (the dial-up remotes the configuration
 * library is also told about) are passed over. Texts should be escaped as
 * XML requires; a bare "&" that starts no entity reference is read as itself.
 *
 * Time limits the monitor does not pass are read from section [RvConvDll] of
 * the options file "Quorvin.Ini" in the program folder (QUORVIN_HOME, else the
 * library's folder), in milliseconds: PollInterval (1000, pause between two
 * rounds of clocking requests), ReconnectDelay (5000, pause before the
 * collection tries a lost master again), ConnectTimeLimit (5000) and
 * AnswerTimeLimit (10000, wait for the answer to a status or clocking
 * request). */
#ifndef QUORVIN_DRIVER_MANAGER_H
#define QUORVIN_DRIVER_MANAGER_H

#include "quorvin/vanta_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the buffer GetTerminalStatus fills: 32 status characters and a NUL. */
#define RV_STATUS_SIZE 33

/* Characters of the status: the character at position k, counted from 1, is
 * the terminal with rv_id k, so the first is the master itself. */
#define RV_STATUS_ONLINE '1'
#define RV_STATUS_OFFLINE '0' /* known to the master, not answering */
#define RV_STATUS_NONE '-'    /* no terminal at that address */

/* Result codes of a file transfer, given to the completion callback. */
#define RV_SEND_OK 0
#define RV_SEND_FAILED 1      /* the terminal answered with a general error */
#define RV_SEND_BUSY 2        /* the terminal is busy with another transfer */
#define RV_SEND_NO_FILE 3     /* the file to send cannot be read */
#define RV_SEND_UNREACHABLE 4 /* no connection to the master */
#define RV_SEND_TRANSMISSION 5 /* the connection failed during the transfer;
                                 value: the data blocks acknowledged before */
#define RV_SEND_REFUSED 6     /* the terminal refused the file; value: its code */
#define RV_SEND_INTERRUPTED 7 /* StopAll or DestroyRotaviaManager ended it */

typedef uint32_t RvManager; /* 0 is no manager */
typedef uint32_t RvSender;  /* 0 is no sender */

/* One record held by a terminal: count bytes at buffer (a NUL follows them,
 * but count is what counts). flag 0: a clocking in the monitor's record
 * layout; flag 1: a service record of the terminal, not a clocking.
 * Return 1 when the record was taken: only then does the terminal delete it.
 * Return 0 to leave it in the terminal; it is offered again after
 * PollInterval. A record taken whose deletion did not reach the terminal is
 * deleted at the next round without being offered again. Called on the
 * driver's threads, one record at a time per master. */
typedef uint8_t (*RvStampFn)(int32_t terminalNo, const char* buffer, int32_t count, uint8_t flag);

/* A file queued with SendFile or SendBuffer has ended: result is one of
 * RV_SEND_*, value its detail. bytesSent counts what the terminal
 * acknowledged. Called on the sender's thread. */
typedef void (*RvSendDoneFn)(void* userValue, RvSender sender, uint32_t bytesSent, uint8_t result,
                             uint16_t value);

typedef RvManager (*RvCreateRotaviaManagerFn)(void);
typedef void (*RvDestroyRotaviaManagerFn)(RvManager manager);
typedef int32_t (*RvSetTerminalsFn)(RvManager manager, const char* xml);
typedef int32_t (*RvStartAllFn)(RvManager manager);
typedef int32_t (*RvStopAllFn)(RvManager manager);
typedef void (*RvSetLogsFn)(int32_t traceFrames, RvLogFn log);
typedef RvSender (*RvCreateSenderFn)(RvManager manager, int32_t terminalNo, int32_t blockSeconds,
                                     RvSendDoneFn done);
typedef void (*RvCloseSenderFn)(RvManager manager, RvSender sender);
typedef int32_t (*RvSendFileFn)(RvSender sender, const char* path, const char* targetName, void* userValue);
typedef int32_t (*RvSendBufferFn)(RvSender sender, const void* data, uint32_t size, const char* targetName,
                                  void* userValue);
typedef void (*RvWaitFilesSentFn)(RvSender sender, uint32_t milliseconds);
typedef void (*RvSetStampCallbackFn)(RvManager manager, RvStampFn stamp);
typedef int32_t (*RvStartAcquisitionFn)(RvManager manager);
typedef int32_t (*RvStopAcquisitionFn)(RvManager manager);
typedef int32_t (*RvSendDatetimeFn)(RvManager manager, int32_t masterNo, const RvDateTime* local, int32_t seconds);
typedef int32_t (*RvGetTerminalStatusFn)(RvManager manager, int32_t masterNo, char* status);
typedef int32_t (*RvGetFileFn)(RvManager manager, int32_t terminalNo, const char* localPath,
                               const char* remoteName, int32_t seconds);
typedef void (*RvFreeAnswerFn)(char* answer);
typedef char* (*RvGetTerminalVersionFn)(RvManager manager, int32_t terminalNo, int32_t seconds);
typedef char* (*RvExecCommandFn)(RvManager manager, int32_t terminalNo, const char* command, int32_t seconds);

#ifndef QUORVIN_NO_PROTOTYPES

/* A new manager without terminals. */
RvManager CreateRotaviaManager(void);
/* Stops everything the manager runs, waiting for callbacks in progress, and
 * forgets it. */
void DestroyRotaviaManager(RvManager manager);
/* Replaces the terminals; ok when the document was read and describes
 * terminals consistently (numbers unique, heads 2..32 unique per master).
 * Refused while acquisition runs. */
int32_t SetTerminals(RvManager manager, const char* xml);
/* Readies the driver for collection and transfers; ok when terminals were
 * set. A connection to a master is made when it is first needed and made
 * again when it was lost. */
int32_t StartAll(RvManager manager);
/* Closes the connections, interrupting transfers in progress; refused while
 * acquisition runs. */
int32_t StopAll(RvManager manager);
/* Where the library's lines go, for every manager; traceFrames non-zero also
 * reports every frame at level 1. A null log silences the library. */
void SetLogs(int32_t traceFrames, RvLogFn log);
/* A sender of files to one terminal (a master or a head); blockSeconds is the
 * wait for the acknowledgement of each block. 0 when the terminal is not
 * known or done is null. */
RvSender CreateSender(RvManager manager, int32_t terminalNo, int32_t blockSeconds, RvSendDoneFn done);
/* Cancels what the sender has not finished and forgets it. No completion
 * callback comes after it returns; one in progress is waited for, so it is
 * not to be called from the completion callback. */
void CloseSender(RvManager manager, RvSender sender);
/* Queues the file to be written on the terminal as targetName; ok when
 * queued. Its completion comes through the sender's callback with userValue. */
int32_t SendFile(RvSender sender, const char* path, const char* targetName, void* userValue);
/* The same for size bytes held by the caller, copied before it returns. */
int32_t SendBuffer(RvSender sender, const void* data, uint32_t size, const char* targetName, void* userValue);
/* Returns when every queued file has ended, or after the time given. */
void WaitFilesSent(RvSender sender, uint32_t milliseconds);
/* The callback that receives the records while acquisition runs. */
void SetStampCallback(RvManager manager, RvStampFn stamp);
/* Collects the records of every master, one thread per master; ok when the
 * driver was started with StartAll and a callback is set. */
int32_t StartAcquisition(RvManager manager);
/* Stops collecting. Returns once no clocking callback runs any more: the
 * callback must neither wait for the thread that stops acquisition nor stop
 * it (or destroy the manager) itself. */
int32_t StopAcquisition(RvManager manager);
/* Sets the master's clock (and its heads'); seconds is the wait for the
 * answer. */
int32_t SendDatetime(RvManager manager, int32_t masterNo, const RvDateTime* local, int32_t seconds);
/* The status of the master and its heads, RV_STATUS_SIZE bytes. */
int32_t GetTerminalStatus(RvManager manager, int32_t masterNo, char* status);
/* Fetches the terminal's file remoteName into localPath, which appears whole
 * or not at all; seconds is the wait for each answer. */
int32_t GetFile(RvManager manager, int32_t terminalNo, const char* localPath, const char* remoteName,
                int32_t seconds);
/* Frees an answer of GetTerminalVersion or ExecCommand. */
void FreeAnswer(char* answer);
/* The terminal's version text, or null when it did not answer. */
char* GetTerminalVersion(RvManager manager, int32_t terminalNo, int32_t seconds);
/* Runs a command on the terminal; its answer text, or null. */
char* ExecCommand(RvManager manager, int32_t terminalNo, const char* command, int32_t seconds);

#endif /* QUORVIN_NO_PROTOTYPES */

#ifdef __cplusplus
}
#endif

#endif
