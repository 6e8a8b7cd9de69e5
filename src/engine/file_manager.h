#pragma once

#include "engine/file_queue.h"

#include <QFile>

#include <memory>
#include <vector>

class tElement;

// One queued file: the element it belongs to and the file, open for reading.
class tFile {
public:
    tFile(int32_t elementNo, QString path);

    int32_t ElementNo() const { return fElementNo; }
    const QString& Path() const { return fPath; }
    bool IsOpen() const { return fFile.isOpen(); }
    // The next line without its line end; kFileQueueEof after the last; the
    // empty text when the file cannot be read.
    QString NextLine();
    void Close() { fFile.close(); }

private:
    int32_t fElementNo;
    QString fPath;
    QFile fFile;
};

// The queued files, at most one per element.
class tFileList {
public:
    tFile* Find(int32_t elementNo) const;
    void Add(std::unique_ptr<tFile> file);
    // Closes the element's file and forgets it.
    void Remove(int32_t elementNo);
    void Clear();
    bool IsEmpty() const { return fFiles.empty(); }

private:
    std::vector<std::unique_ptr<tFile>> fFiles;
};

// The process-wide terminal file queue: the controller installs one at start
// and frees it at exit; the framed protocol takes the files row by row.
// Elements that send their own files (XML devices, the driver family's
// terminals) are left alone, with everything below them.
class tFileMgr final : public tFileQueue {
public:
    QString NextRow(int32_t elementNo) override;
    void Done(int32_t elementNo) override;
    void Failed(int32_t elementNo) override;
    void Rescan() override;
    void Clear() override;

private:
    void rescan(tElement& element);

    tFileList fFiles;
};
