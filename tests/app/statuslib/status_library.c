/* A status-display library for tests: it records every call in a text that
 * the test reads back through TestCalls(). */
#include "quorvin/status_display.h"

#include <stdio.h>
#include <string.h>

#include "support/call_record.h"

/* Empties the record before logging. A new CreateShow therefore starts a fresh sequence, and
   earlier calls never leak into a test's expectation. */
void CreateShow(void) { calls[0] = '\0'; record("CreateShow"); }
void ClearIt(void) { record("ClearIt"); }
void AddInfo(int32_t n, const char* kind, const char* descr)
{
    /* snprintf cuts lines that do not fit this buffer. A kind and description longer than about
       280 characters in total would be recorded truncated. */
    char line[300];
    snprintf(line, sizeof line, "AddInfo %d %s %s", (int)n, kind, descr);
    record(line);
}
void SetStatus(int32_t n, int32_t status)
{
    char line[64];
    snprintf(line, sizeof line, "SetStatus %d %d", (int)n, (int)status);
    record(line);
}
void SetRicev(int32_t n, int32_t count)
{
    char line[64];
    snprintf(line, sizeof line, "SetRicev %d %d", (int)n, (int)count);
    record(line);
}
void SetSalv(int32_t n, int32_t count)
{
    char line[64];
    snprintf(line, sizeof line, "SetSalv %d %d", (int)n, (int)count);
    record(line);
}
void SetLastColl(int32_t n, double when, uint8_t success)
{
    char line[96];
    /* Prints %.3f, so 46368.5 reads as 46368.500. The success flag is widened to int and reads as
       0 or 1. */
    snprintf(line, sizeof line, "SetLastColl %d %.3f %d", (int)n, when, (int)success);
    record(line);
}
void SetDiag(int32_t n, const char* flags)
{
    char line[64];
    /* The brackets make the edges of the flags string visible, leading and trailing spaces
       included. */
    snprintf(line, sizeof line, "SetDiag %d [%s]", (int)n, flags);
    record(line);
}
void ShowIt(void) { record("ShowIt"); }
#ifndef WITHOUT_COPYIT
void CopyIt(void) { record("CopyIt"); }
#endif
void FreeIt(void) { record("FreeIt"); }
