/*
 * Holds the one installed queue in a function-local static, starting with a queue that has no
 * files, and forwards the free functions to it. QueuedFilesOf lists an element's files in the
 * FILES folder.
 */
#include "engine/file_queue.h"

#include "config/files.h"

#include <QDir>

#include <algorithm>

namespace {

class tNoFiles final : public tFileQueue {
public:
    QString NextRow(int32_t) override { return {}; }
    void Done(int32_t) override {}
    void Failed(int32_t) override {}
    void Rescan() override {}
};

std::unique_ptr<tFileQueue>& Installed()
{
    // Created on first use, so the forwarding functions work before anything is installed.
    static std::unique_ptr<tFileQueue> queue = std::make_unique<tNoFiles>();
    return queue;
}

} // namespace

std::unique_ptr<tFileQueue> InstallFileQueue(std::unique_ptr<tFileQueue> queue)
{
    if (!queue)
        queue = std::make_unique<tNoFiles>();
    // The caller gets back the replaced queue and decides when it is destroyed.
    std::swap(queue, Installed());
    return queue;
}

QString FileQueueNextRow(int32_t elementNo)
{
    return Installed()->NextRow(elementNo);
}

void FileQueueDone(int32_t elementNo)
{
    Installed()->Done(elementNo);
}

void FileQueueFailed(int32_t elementNo)
{
    Installed()->Failed(elementNo);
}

void FileQueueRescan()
{
    Installed()->Rescan();
}

void ClearQueuedFiles()
{
    Installed()->Clear();
}

QStringList QueuedFilesOf(int32_t elementNo)
{
    // The dot keeps element 1 from taking files of element 12: "1." matches "1.txt" but not
    // "12.txt".
    const QString prefix = QString::number(elementNo) + u'.';
    QStringList names;
    // Only regular files are listed, and the prefix is compared without regard to letter case.
    for (const QString& name : QDir(FilesFolder()).entryList(QDir::Files)) {
        if (name.startsWith(prefix, Qt::CaseInsensitive))
            names << name;
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList paths;
    for (const QString& name : names)
        paths << FilesFolder() + name;
    return paths;
}
