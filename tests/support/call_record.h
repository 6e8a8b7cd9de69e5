/* The call record of the test libraries that stand in for a customer's: each
 * entry the program calls adds its text and a ";", and the test reads the
 * whole record back through TestCalls(). Included by one C file per library. */
#include <string.h>

static char calls[16384];

static void record(const char* text)
{
    size_t used = strlen(calls);
    if (used + strlen(text) + 2 < sizeof calls) {
        strcat(calls, text);
        strcat(calls, ";");
    }
}

const char* TestCalls(void) { return calls; }
