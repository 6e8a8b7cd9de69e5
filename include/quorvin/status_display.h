/* Contract of the optional status-display library ("QuorStat.so").
 *
 * The monitor loads the library from its program folder at start-up, resolves
 * all eleven entries below and rejects the library as a whole when one is
 * missing. Every entry uses the C calling convention. Element numbers are
 * 32-bit signed integers, texts NUL-terminated byte strings, times day numbers
 * (day 0 = 30 December 1899, time of day as fraction). */
#ifndef QUORVIN_STATUS_DISPLAY_H
#define QUORVIN_STATUS_DISPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Once, right after loading. */
void CreateShow(void);
/* After CreateShow, and before the tree is registered again after an edit. */
void ClearIt(void);
/* One call per element, parents before children. */
void AddInfo(int32_t elementNo, const char* kind, const char* description);
/* 0 normal, 1 disabled in the tree, 2 in error. */
void SetStatus(int32_t elementNo, int32_t status);
/* Clockings received. */
void SetRicev(int32_t elementNo, int32_t count);
/* Clockings saved. */
void SetSalv(int32_t elementNo, int32_t count);
/* End of a connection of a remote line; success is 0 or 1. */
void SetLastColl(int32_t elementNo, double when, uint8_t success);
/* A diagnostic record: five flag characters, blank or one of T B M D L. */
void SetDiag(int32_t elementNo, const char* flags);
/* The operator asked to see the display. */
void ShowIt(void);
/* After the tree has been registered again after an edit. */
void CopyIt(void);
/* At shutdown, before the library is unloaded. */
void FreeIt(void);

#ifdef __cplusplus
}
#endif

#endif
