/* Contract of the optional data library ("Quordat.so").
 *
 * The library offers data rows to be sent to terminals, one row per element
 * at a time; the monitor sends the row and tells the library how it went. It
 * is loaded from the program folder at start-up; a missing library, or a
 * missing entry, is not an error: an absent DataAvailable counts as "no row",
 * absent notifications do nothing.
 *
 * A program that loads the library by name and must not see these
 * prototypes (their names are common words) defines QUORVIN_NO_PROTOTYPES
 * before including this file and uses the pointer types only.
 *
 * Every entry uses the C calling convention. Booleans are bytes, 0 meaning
 * false; texts are NUL-terminated byte strings. */
#ifndef QUORVIN_DATA_LIBRARY_H
#define QUORVIN_DATA_LIBRARY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the row buffer passed to DataAvailable. The monitor uses at most
 * the first 259 characters: two code digits, two sub-code digits and 255
 * characters of data. */
#define QUORVIN_DATA_ROW_SIZE 260

typedef uint8_t (*QuorvinInitQuordatFn)(void);
typedef void (*QuorvinDoneQuordatFn)(void);
typedef uint8_t (*QuorvinDataAvailableFn)(int32_t elementNo, char* row);
typedef void (*QuorvinDataSendedFn)(int32_t elementNo);
typedef void (*QuorvinDataDiscardFn)(int32_t elementNo);

#ifndef QUORVIN_NO_PROTOTYPES

/* Once after loading; the library is used only when this answers non-zero. */
uint8_t InitQuordat(void);
/* Once before unloading. */
void DoneQuordat(void);
/* Non-zero when a row is waiting for the element; the row, NUL-terminated,
 * is then in row (QUORVIN_DATA_ROW_SIZE bytes). Asking again before
 * DataSended or DataDiscard offers the same row. */
uint8_t DataAvailable(int32_t elementNo, char* row);
/* The terminal accepted the row last offered for the element. */
void DataSended(int32_t elementNo);
/* The row last offered for the element was abandoned. */
void DataDiscard(int32_t elementNo);

#endif /* QUORVIN_NO_PROTOTYPES */

#ifdef __cplusplus
}
#endif

#endif
