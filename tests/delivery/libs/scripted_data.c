/* A data library for tests that offers one fixed row to element 5 and records
 * the notifications. NOT_READY makes InitQuordat refuse; WITHOUT_NOTICES
 * leaves out DataSended and DataDiscard. */
#include "quorvin/data_library.h"

#include <stdio.h>
#include <string.h>

#include "support/call_record.h"

uint8_t InitQuordat(void)
{
    record("Init");
#ifdef NOT_READY
    return 0;
#else
    return 1;
#endif
}

void DoneQuordat(void) { record("Done"); }

uint8_t DataAvailable(int32_t elementNo, char* row)
{
    char line[64];
    snprintf(line, sizeof line, "Available %d", (int)elementNo);
    record(line);
    if (elementNo != 5)
        return 0;
    /* A row longer than the monitor takes, filling the whole buffer. */
    memset(row, 'x', QUORVIN_DATA_ROW_SIZE - 1);
    memcpy(row, "0102", 4);
    row[QUORVIN_DATA_ROW_SIZE - 1] = '\0';
    return 1;
}

#ifndef WITHOUT_NOTICES
void DataSended(int32_t elementNo)
{
    char line[64];
    snprintf(line, sizeof line, "Sended %d", (int)elementNo);
    record(line);
}

void DataDiscard(int32_t elementNo)
{
    char line[64];
    snprintf(line, sizeof line, "Discard %d", (int)elementNo);
    record(line);
}
#endif
