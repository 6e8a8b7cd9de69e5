#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// The files queued for terminals, handed out one line at a time at the
// terminals' turns. A file is queued for an element by placing it in the
// folder FILES under the element's number as its name, with any extension.
class tFileQueue {
public:
    virtual ~tFileQueue() = default;

    // The next line of the file queued for the element; the empty text when
    // there is no file, kFileQueueEof once the file is exhausted.
    virtual QString NextRow(int32_t elementNo) = 0;
    // The terminal took the whole file.
    virtual void Done(int32_t elementNo) = 0;
    // The file was given up.
    virtual void Failed(int32_t elementNo) = 0;
    // Looks again for files that arrived in the meantime.
    virtual void Rescan() = 0;
    // Closes and forgets every queued file; nothing is deleted or moved. A
    // queue that keeps no files open has nothing to do.
    virtual void Clear() {}
};

inline const QString kFileQueueEof = QStringLiteral("**EOF**");

// Installs a queue and returns the one it replaces; an empty one puts back
// the queue without files. Main thread only.
std::unique_ptr<tFileQueue> InstallFileQueue(std::unique_ptr<tFileQueue> queue);

QString FileQueueNextRow(int32_t elementNo);
void FileQueueDone(int32_t elementNo);
void FileQueueFailed(int32_t elementNo);
void FileQueueRescan();
void ClearQueuedFiles();

// The files FILES holds for the element, in ascending order of name without
// regard to letter case; full paths.
QStringList QueuedFilesOf(int32_t elementNo);
