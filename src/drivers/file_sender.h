#pragma once

#include "drivers/driver_common.h"

#include <QString>

#include <cstdint>

// A transfer of one file to a terminal of a network master and how it ended.
struct tFileResult {
    int32_t number = 0;
    QString path;
    QString target;
    // Sent by the queue: the file goes once sent.
    bool deleteAfter = false;
    // The driver gave no sender for the terminal.
    bool noSender = false;
    // The completion's result code, 8 when it never came, and its value.
    uint8_t code = 8;
    uint16_t value = 0;

    bool Sent() const { return !noSender && code == 0; }
    // The operator's text of a transfer that failed.
    QString ErrorText() const;
};

// Sends the file on the calling thread (a worker): a sender for the
// terminal, the file queued on it, the wait for its completion (option
// "RvFileTimeout" seconds), the sender closed. log reports the start.
tFileResult SendDriverFile(tFileResult job, const tWorkerLog& log);
