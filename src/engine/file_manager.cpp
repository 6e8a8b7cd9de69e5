/*
 * Keeps at most one open file per net element and hands out its lines. Rescan walks the tree from
 * NetRoot and opens the first queued file of each element that has none, skipping elements that
 * send their own files along with everything below them. NextRow reads from that file. Done
 * deletes it and Failed moves it to the discard folder; both forget it, so the next Rescan can
 * take the element's following file. Each add and removal is logged under the element when the net
 * still holds it.
 */
#include "engine/file_manager.h"

#include "config/files.h"
#include "config/messages.h"
#include "log/event_log.h"
#include "model/net.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

void logUnder(int32_t elementNo, const QString& text)
{
    // Without a net, or once the element is gone, the event goes to the general log under the same
    // number.
    const tElement* element = NetRoot() ? NetRoot()->FindById(elementNo) : nullptr;
    if (element)
        element->LogEvent(LogLevel::Detail, elementNo, text);
    else
        LogEvent(LogLevel::Detail, elementNo, text);
}

} // namespace

tFile::tFile(int32_t elementNo, QString path) : fElementNo(elementNo), fPath(std::move(path)), fFile(fPath)
{
    // A failed open leaves the file closed; NextLine then returns the empty text and Rescan does
    // not add it.
    fFile.open(QIODevice::ReadOnly);
}

QString tFile::NextLine()
{
    if (!fFile.isOpen())
        return {};
    if (fFile.atEnd())
        return kFileQueueEof;
    QByteArray line = fFile.readLine();
    // A read failure gives the empty text, the same as having no file.
    if (line.isEmpty() && fFile.error() != QFileDevice::NoError)
        return {};
    // Both "\n" and "\r\n" endings are removed, and the bytes are read as Latin-1, one character
    // per byte.
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLatin1(line);
}

tFile* tFileList::Find(int32_t elementNo) const
{
    const auto it = std::find_if(fFiles.begin(), fFiles.end(),
                                 [elementNo](const auto& file) { return file->ElementNo() == elementNo; });
    return it == fFiles.end() ? nullptr : it->get();
}

void tFileList::Add(std::unique_ptr<tFile> file)
{
    fFiles.push_back(std::move(file));
}

void tFileList::Remove(int32_t elementNo)
{
    // Removes every entry for the element; destroying the tFile closes its QFile.
    std::erase_if(fFiles, [elementNo](const auto& file) { return file->ElementNo() == elementNo; });
}

void tFileList::Clear()
{
    fFiles.clear();
}

QString tFileMgr::NextRow(int32_t elementNo)
{
    tFile* file = fFiles.Find(elementNo);
    return file ? file->NextLine() : QString();
}

void tFileMgr::Done(int32_t elementNo)
{
    tFile* file = fFiles.Find(elementNo);
    if (!file)
        return;
    logUnder(elementNo, MsgFormat("RemFile", {file->Path()}));
    file->Close();
    // A failed delete is not checked; a file left behind is queued again by the next Rescan.
    QFile::remove(file->Path());
    fFiles.Remove(elementNo);
}

// The whole file goes to SCARTI, whatever the terminal already took of it,
// so that it can be sent again as it was.
void tFileMgr::Failed(int32_t elementNo)
{
    // The folder is made even when the element has no file.
    QDir().mkpath(DiscardFolder());
    tFile* file = fFiles.Find(elementNo);
    if (!file)
        return;
    logUnder(elementNo, MsgFormat("RemFile", {file->Path()}));
    file->Close();
    // Keeps the same file name in the discard folder, joined to it without an added separator.
    const QString kept = DiscardFolder() + QFileInfo(file->Path()).fileName();
    QFile source(file->Path());
    QSaveFile copy(kept);
    // QSaveFile replaces the target only at commit, so a partial copy never appears under the kept
    // name; a failed open or a short write leaves copied false.
    const bool copied = source.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly)
        && copy.write(source.readAll()) == source.size() && copy.commit();
    source.close();
    // A file that could not be kept stays where it is and is queued again.
    if (copied)
        QFile::remove(file->Path());
    // Forgotten in both cases; a file that was not copied is found again by the next Rescan.
    fFiles.Remove(elementNo);
}

void tFileMgr::Rescan()
{
    if (tNet* root = NetRoot())
        rescan(*root);
}

void tFileMgr::rescan(tElement& element)
{
    if (element.SendsOwnFiles())
        return;
    // An element whose file is already open keeps it until Done or Failed.
    if (!fFiles.Find(element.fId)) {
        const QStringList paths = QueuedFilesOf(element.fId);
        if (!paths.isEmpty()) {
            // Only the first path in name order is opened, so 12.A comes before 12.b.
            auto file = std::make_unique<tFile>(element.fId, paths.first());
            if (file->IsOpen()) {
                logUnder(element.fId, MsgFormat("AddFile", {paths.first()}));
                fFiles.Add(std::move(file));
            }
        }
    }
    for (tElement* child : element.fChildren)
        rescan(*child);
}

void tFileMgr::Clear()
{
    fFiles.Clear();
}
