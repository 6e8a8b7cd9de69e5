/* An interface library for tests: it records every call in a text the test
 * reads back through TestCalls(), answers saves from a script the test sets
 * with TestScript(), and tells a watcher set with TestWatch() the name of
 * each entry that takes clockings or log events as it is entered. Built in
 * variants: WITHOUT_RELOAD_AND_CONFIG lacks two entries, START_RESULT sets
 * what Start answers. */
#include "quorvin/interface_library.h"

#include <stdio.h>
#include <string.h>

#include "support/call_record.h"

#ifndef START_RESULT
#define START_RESULT 0
#endif

static int32_t script[64];
static int scriptLength;
static int scriptNext;
static int32_t renumberTo;
static char answerText[256];
static void (*watcher)(const char* entry);

/* Results of the next saves or reloads in order; 0 once the script is used up. */
void TestScript(const int32_t* results, int count)
{
    scriptLength = count < 64 ? count : 64;
    memcpy(script, results, (size_t)scriptLength * sizeof *script);
    scriptNext = 0;
}

/* From now on every save and reload renumbers the clocking's element. */
void TestRenumberTo(int32_t elementNo) { renumberTo = elementNo; }
void TestAnswer(const char* text) { snprintf(answerText, sizeof answerText, "%s", text); }
void TestWatch(void (*watch)(const char* entry)) { watcher = watch; }

static void entered(const char* entry)
{
    if (watcher)
        watcher(entry);
}

static int32_t nextResult(int32_t* elementNo, char* answer)
{
    int32_t r = scriptNext < scriptLength ? script[scriptNext++] : 0;
    if (renumberTo != 0)
        *elementNo = renumberTo;
    /* Whatever the result, the buffer is the library's to fill. */
    strcpy(answer, answerText);
    return r;
}

int32_t Start(const char* caller)
{
    char line[128];
    calls[0] = '\0';
    snprintf(line, sizeof line, "Start %s", caller);
    record(line);
    return START_RESULT;
}

int32_t Stop(const char* caller)
{
    char line[128];
    snprintf(line, sizeof line, "Stop %s", caller);
    record(line);
    return 0;
}

int32_t Log(int32_t* elementNo, const char* text)
{
    entered("Log");
    char line[512];
    snprintf(line, sizeof line, "Log %d %s", (int)*elementNo, text);
    record(line);
    return 0;
}

int32_t Save(int32_t* elementNo, const char* clocking, char* answer)
{
    entered("Save");
    char line[512];
    snprintf(line, sizeof line, "Save %d %s", (int)*elementNo, clocking);
    record(line);
    return nextResult(elementNo, answer);
}

#ifndef WITHOUT_RELOAD_AND_CONFIG
int32_t Reload(int32_t* elementNo, const char* clocking, char* answer, uint8_t flag)
{
    entered("Reload");
    char line[512];
    snprintf(line, sizeof line, "Reload %d %s %d", (int)*elementNo, clocking, (int)flag);
    record(line);
    return nextResult(elementNo, answer);
}

void Config(void) { record("Config"); }
#endif

void Discard(int32_t* elementNo, const char* payload, const char* reason)
{
    entered("Discard");
    char line[512];
    snprintf(line, sizeof line, "Discard %d %s %s", (int)*elementNo, payload, reason);
    record(line);
}

void Setup(void) { record("Setup"); }
