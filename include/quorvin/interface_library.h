/* Contract of the customer interface library (by default "Quor000.so").
 *
 * The monitor hands every clocking it collects to this library, which files
 * it, keeps a backup file and a discard file and may answer with a text for
 * the terminal. The entry names are taken from section [Interface] of the
 * options file; the names below are the defaults, and an empty name in the
 * options means the monitor never calls that entry.
 *
 * A program that loads the library by name and must not see these
 * prototypes (their names are common words) defines QUORVIN_NO_PROTOTYPES
 * before including this file and uses the pointer types only.
 *
 * Every entry uses the C calling convention. Element numbers are passed as the
 * address of a 32-bit signed integer: the library may change the number and
 * the monitor goes on with the changed one. Texts are NUL-terminated byte
 * strings. Booleans are bytes, 0 meaning false.
 *
 * Records reach Save, Reload and Discard whole: before the call the monitor
 * turns every NUL, CR and LF inside a record into a blank (a detail event of
 * its log names the element), so the string's length is the record's length
 * and a record fits on one line of the backup and discard files. A library
 * called by other programs too should apply the same rule to what it files
 * and to what it writes, so that a clocking recovered from its backup file
 * reads exactly as the one filed.
 *
 * Save and Reload results:
 *   0   filed; the answer buffer holds a NUL-terminated answer, empty for none
 *   1   not filed (a problem); the terminal is acknowledged all the same
 *   2   discarded by the library; the terminal is acknowledged all the same
 *   99  fatal: the monitor stops
 *   any other value: the terminal keeps the clocking and sends it again.
 *
 * An answer that is not empty is laid out as: relay number (1 character),
 * relay state (1 character), message number (2 characters), message text.
 *
 * The backup and discard files hold one clocking per line, written as the
 * element number in decimal, a comma and the record; the monitor's recovery
 * reads them back that way. Their names are the keys "BackupFile" and
 * "GarbageFile" of the options-file section named after the library (its
 * file name up to the first "."), next to "ValidityDays", "DeleteTime" and
 * "LastDelete" that govern the monitor's daily rotation of the backup file. */
#ifndef QUORVIN_INTERFACE_LIBRARY_H
#define QUORVIN_INTERFACE_LIBRARY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the answer buffer the monitor passes to Save and Reload. */
#define QUORVIN_SAVE_ANSWER_SIZE 4097
#define QUORVIN_RELOAD_ANSWER_SIZE 4096

typedef int32_t (*QuorvinStartFn)(const char* caller);
typedef int32_t (*QuorvinStopFn)(const char* caller);
typedef int32_t (*QuorvinLogFn)(int32_t* elementNo, const char* text);
typedef int32_t (*QuorvinSaveFn)(int32_t* elementNo, const char* record, char* answer);
typedef int32_t (*QuorvinReloadFn)(int32_t* elementNo, const char* record, char* answer, uint8_t flag);
typedef void (*QuorvinDiscardFn)(int32_t* elementNo, const char* payload, const char* reason);
typedef void (*QuorvinSetupFn)(void);
typedef void (*QuorvinConfigFn)(void);

#ifndef QUORVIN_NO_PROTOTYPES

/* Once after loading, with the caller's name "Quorvin". 0 means ready;
 * anything else keeps the monitor from starting. */
int32_t Start(const char* caller);
/* Once before unloading. The result is ignored. */
int32_t Stop(const char* caller);
/* One event of the monitor's log that passed the application-log threshold.
 * The result is ignored. */
int32_t Log(int32_t* elementNo, const char* text);
/* One clocking record; answer has room for QUORVIN_SAVE_ANSWER_SIZE bytes. */
int32_t Save(int32_t* elementNo, const char* record, char* answer);
/* A clocking offered again by the recovery (flag 1); answer has room for
 * QUORVIN_RELOAD_ANSWER_SIZE bytes. Offering the same clocking twice must not
 * file it twice. */
int32_t Reload(int32_t* elementNo, const char* record, char* answer, uint8_t flag);
/* A payload the monitor could not deliver as clockings, with the reason. */
void Discard(int32_t* elementNo, const char* payload, const char* reason);
/* Before each start of acquisition and before each recovery: read the
 * settings again. */
void Setup(void);
/* The operator asked for the library's configuration. */
void Config(void);

#endif /* QUORVIN_NO_PROTOTYPES */

#ifdef __cplusplus
}
#endif

#endif
