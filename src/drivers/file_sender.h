#pragma once

#include "drivers/driver_common.h"

#include <QString>

#include <cstdint>

// A transfer of one file to a terminal of a network master and how it ended.
struct tFileTransfer {
    int32_t number = 0;
    QString path;
    QString target;
    // Sent by the queue: the file goes once sent.
    bool deleteAfter = false;
    // How long the transfer may take: option "RvFileTimeout".
    int waitSeconds = 15;
    // The driver gave no sender for the terminal.
    bool noSender = false;
    // The completion's result code, 8 when it never came, and its value.
    uint8_t code = 8;
    uint16_t value = 0;

    bool Sent() const { return !noSender && code == 0; }
    // The operator's text of a transfer that failed.
    QString ErrorText() const;
};

// A transfer of path to terminal number as the main thread prepares it.
tFileTransfer FileTransfer(int32_t number, const QString& path, const QString& target, bool deleteAfter);

// Sends the file on the calling thread (a worker): a sender for the
// terminal, the file queued on it, the wait for its completion, the sender
// closed. log reports the start.
tFileTransfer SendDriverFile(tFileTransfer job, const tWorkerLog& log);
