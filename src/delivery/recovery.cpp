/*
 * Recovers clockings from a file by passing each line back through the library's reload entry. A
 * run first copies the chosen lines into a work file. Its header records a progress offset,
 * whether the source is emptied, and the source's fingerprint and path; when emptying, the source
 * is at once rewritten to keep only the lines not taken. tRecoveryRun then reads the work file in
 * short slices on the event loop, moving the offset forward after each line. Lines not recovered
 * are given back to the source, and at start-up RestoreInterruptedRecovery does the same for a run
 * that ended abruptly. The save lock guards every rewrite of the source, and tRecoveryClaim allows
 * one recovery at a time.
 */
#include "delivery/recovery.h"

#include "config/files.h"
#include "config/formatting.h"
#include "config/messages.h"
#include "config/options.h"
#include "config/profile_file.h"
#include "delivery/backup_rotation.h"
#include "delivery/interface_library.h"
#include "delivery/library_files.h"
#include "delivery/save_lock.h"
#include "log/fatal_stop.h"
#include "platform/durable_file.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QUrl>

namespace {

// The work file's first line, a comment to any reader of recovery lines:
//   ;Quorvin recovery done=<16 digits> delete=<0|1> size=<n> digest=<hex> source=<percent-encoded path>
// "done" is the offset of the first line not yet recovered, rewritten in
// place as the run goes; size and digest are the source's when it was taken.
constexpr QByteArrayView kDoneTag = ";Quorvin recovery done=";
// The fixed width lets the offset be rewritten in place without moving the lines; for example 123
// is written as "0000000000000123".
constexpr int kDoneDigits = 16;
// A step reloads lines for about this long before returning to the event loop.
constexpr int kSliceMs = 25;

// Shared by every tRecoveryClaim; only the claim that set it clears it.
bool claimed = false;

QByteArray doneField(qint64 offset)
{
    return QByteArray::number(offset).rightJustified(kDoneDigits, '0');
}

QByteArray header(qint64 done, bool deletes, const tFileFingerprint& source, const QString& sourcePath)
{
    return kDoneTag.toByteArray() + doneField(done) + " delete=" + (deletes ? "1" : "0")
        + " size=" + QByteArray::number(source.size) + " digest=" + source.digest.toHex()
        + " source=" + QUrl::toPercentEncoding(sourcePath) + '\n';
}

struct tWorkHeader {
    qint64 done = 0;
    bool deletes = false;
    tFileFingerprint source;
    QString sourcePath;
};

// The line must be complete: a header without its line end, or without a readable offset or source
// path, is treated as not written by this code.
std::optional<tWorkHeader> readHeader(const QByteArray& line)
{
    if (!line.startsWith(kDoneTag) || !line.endsWith('\n'))
        return std::nullopt;
    // The source path is percent-encoded, so a path with spaces stays a single field when split on
    // ' '.
    const QList<QByteArray> fields = line.sliced(kDoneTag.size()).trimmed().split(' ');
    tWorkHeader work;
    bool doneRead = false;
    // The first field is the zero-padded offset: "0000000000000123" reads as 123.
    work.done = fields.value(0).toLongLong(&doneRead);
    bool sourceNamed = false;
    for (const QByteArray& field : fields) {
        // A field without '=' gives -1, so key and value are both the whole field, which matches
        // no key.
        const qsizetype equals = field.indexOf('=');
        const QByteArray key = field.left(equals);
        const QByteArray value = field.sliced(equals + 1);
        if (key == "delete")
            work.deletes = value == "1";
        else if (key == "size")
            work.source.size = value.toLongLong();
        else if (key == "digest")
            work.source.digest = QByteArray::fromHex(value);
        else if (key == "source") {
            work.sourcePath = QUrl::fromPercentEncoding(value);
            sourceNamed = !work.sourcePath.isEmpty();
        }
    }
    if (!doneRead || !sourceNamed)
        return std::nullopt;
    return work;
}

// Adds '\n' only to a non-empty text whose last line is unterminated, so texts can be joined
// without merging lines; an empty text stays empty.
QByteArray withLineEnd(QByteArray text)
{
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    return text;
}

// A text editor may have put a byte-order mark before the first line.
QByteArrayView withoutBom(QByteArrayView content)
{
    return content.startsWith("\xEF\xBB\xBF") ? content.sliced(3) : content;
}

[[noreturn]] void raiseFileError(const QString& path, const QString& reason)
{
    throw tMsgError(MsgFormat("RecovFileErr", {path, reason}));
}

// The whole file; nothing when it does not exist. Raises when it cannot be read.
std::optional<QByteArray> readFile(const QString& path)
{
    // The existence test separates a missing file, which gives nothing, from an unreadable one,
    // which raises.
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(path, file.errorString());
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        raiseFileError(path, file.errorString());
    return content;
}

// Each slice keeps its '\n'; a last, unterminated line is passed without one. For example "a\nb"
// gives "a\n" and then "b".
template <typename Fn>
void forEachLine(QByteArrayView content, Fn fn)
{
    while (!content.isEmpty()) {
        const qsizetype end = content.indexOf('\n');
        const qsizetype size = end < 0 ? content.size() : end + 1;
        fn(content.first(size));
        content = content.sliced(size);
    }
}

struct tSplitLines {
    QByteArray passing;
    QByteArray leftOut;
};

// A comment line (the library's reason) and an empty line go with the line
// that follows them.
tSplitLines splitByFilter(QByteArrayView content, const tRecoveryFilter& filter, const tRecordLayout& layout)
{
    tSplitLines split;
    QByteArray waiting;
    int lineNo = 0;
    forEachLine(content, [&](QByteArrayView line) {
        ++lineNo;
        const std::optional<tRecoveryLine> parsed = ParseRecoveryLine(line, lineNo);
        waiting += withLineEnd(line.toByteArray());
        if (!parsed)
            return;
        (PassesFilter(*parsed, lineNo, filter, layout) ? split.passing : split.leftOut) += waiting;
        waiting.clear();
    });
    split.leftOut += waiting;
    return split;
}

// An empty setting stays empty instead of becoming the program folder.
QString libraryFile(const char* key)
{
    const QString name =
        ProfileFile(OptionsFileName()).ReadString(LibrarySection(), QString::fromLatin1(key));
    return name.isEmpty() ? QString() : LibraryFilePath(name);
}

// Lines not recovered go back before what the source holds now: they are
// older. The caller holds the save lock, so that no clocking the library
// appends meanwhile is lost.
bool giveBack(const QString& source, const QByteArray& lines, QString& error)
{
    QByteArray current;
    try {
        // A missing source counts as empty, so the given-back lines alone make the new file.
        current = readFile(source).value_or(QByteArray());
    } catch (const tMsgError& failure) {
        error = failure.Text();
        return false;
    }
    return platform::ReplaceFile(source, withLineEnd(lines) + current, error);
}

bool appendBackupLog(const QByteArray& text, QString& error)
{
    const platform::tDateTime now = platform::Clock::Now();
    // Date, time, the text and CRLF make one log line.
    const QByteArray line = (FormatDate(now) + u' ' + FormatTime(now) + u' ').toUtf8() + text + "\r\n";
    return platform::AppendToFile(BackupLogFileName(), line, error);
}

// What the library files under the record: NUL, CR and LF as blanks.
QByteArray asFiled(QByteArray record)
{
    for (char& c : record) {
        if (c == '\0' || c == '\r' || c == '\n')
            c = ' ';
    }
    return record;
}

QByteArray lineText(QByteArray line)
{
    // Removes every trailing CR and LF, however many there are.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

tRecoveryClaim::tRecoveryClaim()
{
    // The flag is taken only if it is free. fHeld records whether this claim owns it, so a claim
    // that found the flag taken never clears it.
    if (!claimed)
        claimed = fHeld = true;
}

tRecoveryClaim::~tRecoveryClaim()
{
    if (fHeld)
        claimed = false;
}

bool AppendBackupLog(const QString& text)
{
    QString error;
    return appendBackupLog(text.toUtf8(), error);
}

tFileFingerprint tFileFingerprint::Of(QByteArrayView content)
{
    // The size plus the SHA-256 digest of the bytes.
    return {content.size(), QCryptographicHash::hash(content, QCryptographicHash::Sha256)};
}

bool tFileFingerprint::IsPrefixOf(QByteArrayView content) const
{
    // True when content begins with exactly the fingerprinted bytes. For example, a fingerprint of
    // 100 bytes matches a 150-byte file whose first 100 bytes are unchanged; a 0-byte fingerprint
    // matches any content.
    return content.size() >= size && Of(content.first(size)).digest == digest;
}

tEditableLines LoadEditableLines(const tRecoveryJob& job)
{
    const std::optional<QByteArray> content = readFile(job.source);
    if (!content)
        throw tMsgError(MsgFormat("FileNotFound", {job.source}));
    const tDecodedFile decoded = DecodeFile(*content);
    tEditableLines loaded;
    // Only the encoding is carried over from the decoded file.
    loaded.format = {decoded.format.encoding, false};
    // The fingerprint covers the raw bytes, BOM included; TakeEditedLines uses it to see whether
    // the source changed meanwhile.
    loaded.source = tFileFingerprint::Of(*content);
    if (!job.filter) {
        loaded.text = decoded.text;
        return loaded;
    }
    // The BOM is removed before splitting so that the first line can parse. The left-out lines are
    // kept as raw bytes to be written back unchanged.
    const tSplitLines split = splitByFilter(withoutBom(*content), *job.filter, tRecordLayout::FromOptions());
    loaded.text = DecodeText(split.passing, loaded.format.encoding);
    loaded.leftOut = split.leftOut;
    return loaded;
}

tLeftoverResult RestoreInterruptedRecovery()
{
    const QString workPath = RecoveryWorkFileName();
    QFile work(workPath);
    if (!work.exists())
        return {};
    // Held until the end, so the library cannot append to the source while it is rewritten.
    tSaveLockGuard lock(SaveLock());
    QString error;
    auto kept = [&](const QString& reason) {
        return tLeftoverResult{tLeftover::Kept, MsgFormat("RecovNotRestored", {workPath, reason})};
    };
    if (!work.open(QIODevice::ReadOnly))
        return kept(work.errorString());
    const std::optional<tWorkHeader> head = readHeader(work.readLine());
    QString source;
    QByteArray notRecovered;
    if (head) {
        source = head->sourcePath;
        // The lines from the done offset on were never recovered. Without deletion the source was
        // never emptied, so there is nothing to give back.
        if (head->deletes && work.seek(head->done))
            notRecovered = work.readAll();
        if (head->deletes && head->source.size > 0) {
            try {
                const std::optional<QByteArray> current = readFile(source);
                // The run ended before it took the lines out of the source.
                if (current && head->source.IsPrefixOf(*current))
                    notRecovered.clear();
            } catch (const tMsgError& failure) {
                return kept(failure.Text());
            }
        }
    } else {
        // Not one of ours: a copy of the discard file, how far recovered unknown.
        source = libraryFile("GarbageFile");
        if (source.isEmpty())
            return kept(Msg("RecovNotFound"));
        // readLine has consumed the first line, and here it belongs to the copy.
        work.seek(0);
        notRecovered = work.readAll();
    }
    if (work.error() != QFileDevice::NoError)
        return kept(work.errorString());
    work.close();
    // Lines are given back before the work file is removed, so a failure keeps the work file for a
    // later attempt.
    if (!notRecovered.isEmpty() && !giveBack(source, notRecovered, error))
        return kept(error);
    if (!platform::RemoveFile(workPath, error))
        return kept(error);
    // On success the text is the source path.
    return {notRecovered.isEmpty() ? tLeftover::None : tLeftover::Restored, source};
}

bool RestoreInterruptedRecoveryLogged()
{
    // Returns false only when the work file had to stay.
    const tLeftoverResult leftover = RestoreInterruptedRecovery();
    if (leftover.outcome == tLeftover::Restored)
        AppendBackupLog(MsgFormat("RecovRestored", {leftover.text}));
    else if (leftover.outcome == tLeftover::Kept)
        AppendBackupLog(leftover.text);
    return leftover.outcome != tLeftover::Kept;
}

tRecoveryRun::tRecoveryRun(tRecoveryJob job, QObject* parent)
    : QObject(parent), fJob(std::move(job)), fLayout(tRecordLayout::FromOptions()), fWorkPath(RecoveryWorkFileName())
{
}

tRecoveryRun::~tRecoveryRun()
{
    // A run that took its source but never ended is stopped, so its remaining lines are given
    // back. Signals are blocked so finished is not emitted from the destructor.
    if (fHeaderSize > 0 && !Ended()) {
        QSignalBlocker quiet(this);
        finish(State::Stopped);
    }
}

bool tRecoveryRun::Ended() const
{
    return fState == State::Completed || fState == State::Stopped || fState == State::Failed;
}

void tRecoveryRun::setState(State state)
{
    fState = state;
}

void tRecoveryRun::TakeSource()
{
    // Leftovers of an earlier run are restored first, so they cannot be overwritten; a work file
    // that must stay raises.
    refuseWorkFileAsSource();
    const tLeftoverResult leftover = RestoreInterruptedRecovery();
    if (leftover.outcome == tLeftover::Kept)
        throw tMsgError(leftover.text);
    tSaveLockGuard lock(SaveLock());
    const std::optional<QByteArray> content = readFile(fJob.source);
    if (!content)
        throw tMsgError(MsgFormat("FileNotFound", {fJob.source}));
    const QByteArrayView lines = withoutBom(*content);
    if (!fJob.filter) {
        // Without a filter every line goes to the work file and nothing is kept, so a deleted
        // source is removed.
        writeWorkFile(withLineEnd(lines.toByteArray()), tFileFingerprint::Of(*content), {});
        return;
    }
    const tSplitLines split = splitByFilter(lines, *fJob.filter, fLayout);
    writeWorkFile(split.passing, tFileFingerprint::Of(*content), split.leftOut);
}

void tRecoveryRun::TakeEditedLines(const QString& text, const tEditableLines& loaded)
{
    refuseWorkFileAsSource();
    const tLeftoverResult leftover = RestoreInterruptedRecovery();
    if (leftover.outcome == tLeftover::Kept)
        throw tMsgError(leftover.text);
    // Encoded before the lock is taken, so savers do not wait on the encoding.
    const QByteArray lines = withLineEnd(EncodeFile(text, loaded.format));
    tSaveLockGuard lock(SaveLock());
    QByteArray kept;
    tFileFingerprint source;
    if (fJob.deleteSource) {
        // Read under the lock, so no clocking appended now is lost when the source is rewritten.
        const QByteArray current = readFile(fJob.source).value_or(QByteArray());
        // Unless the source changed under the window, it keeps what the
        // window left out and what came after the window read it.
        kept = loaded.source.IsPrefixOf(current) ? loaded.leftOut + current.sliced(loaded.source.size) : current;
        // Without deletion the fingerprint stays empty, and restoring never compares it.
        source = tFileFingerprint::Of(current);
    }
    writeWorkFile(lines, source, kept);
}

void tRecoveryRun::refuseWorkFileAsSource() const
{
    // Paths are compared absolute, so a relative and an absolute name of the same file are both
    // refused.
    if (QFileInfo(fJob.source).absoluteFilePath() == QFileInfo(fWorkPath).absoluteFilePath())
        RaiseMsg("RecovWorkSource");
}

// The caller holds the save lock.
void tRecoveryRun::writeWorkFile(QByteArrayView lines, const tFileFingerprint& source, const QByteArray& kept)
{
    // The done field has a fixed width, so the header built with offset 0 has the same size as the
    // final one. That size is the offset of the first line: a 120-byte header records
    // done=0000000000000120.
    const qint64 headerSize = header(0, fJob.deleteSource, source, fJob.source).size();
    const QByteArray head = header(headerSize, fJob.deleteSource, source, fJob.source);
    QString error;
    // The work file is written before the source is touched. An abrupt end in between leaves the
    // lines in both, and restoring sees the unchanged source through IsPrefixOf.
    if (!platform::ReplaceFile(fWorkPath, head + lines.toByteArray(), error))
        RaiseMsg("ErrTemp");
    fProgress.setFileName(fWorkPath);
    // Unbuffered, so each rewrite of the done field goes straight to the file.
    if (!fProgress.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        platform::RemoveFile(fWorkPath, error);
        RaiseMsg("ErrTemp");
    }
    if (fJob.deleteSource) {
        const bool taken = kept.isEmpty() ? platform::RemoveFile(fJob.source, error)
                                          : platform::ReplaceFile(fJob.source, kept, error);
        // The work file is removed so that a later restore gives nothing back twice.
        if (!taken) {
            fProgress.close();
            QString ignored;
            platform::RemoveFile(fWorkPath, ignored);
            raiseFileError(fJob.source, error);
        }
    }
    // Set only after everything succeeded; Start refuses a run whose header size is still 0.
    fHeaderSize = headerSize;
    fTotalBytes = lines.size();
}

void tRecoveryRun::Start()
{
    // A run starts once, and only after a take.
    if (fState != State::Idle || fHeaderSize == 0)
        return;
    // Only when the source is emptied does libraryKept need the discard file.
    fDiscardPath = fJob.deleteSource ? libraryFile("GarbageFile") : QString();
    fTooOldText = Msg("RecoverDiscarded");
    // The age limit applies only without a filter; a filtered run reloads lines of any age.
    fOldestDay = fJob.filter ? std::nullopt : OldestRecoverableDay(platform::Clock::Now());
    setState(State::Running);
    fReader.setFileName(fWorkPath);
    if (!fReader.open(QIODevice::ReadOnly) || !fReader.seek(fHeaderSize)) {
        fErrorText = Msg("ErrTemp");
        finish(State::Failed);
        return;
    }
    // Queued, so Start returns before any line is reloaded.
    QMetaObject::invokeMethod(this, &tRecoveryRun::step, Qt::QueuedConnection);
}

void tRecoveryRun::RequestStop()
{
    // Checked between lines, so the run stops within the current slice.
    fStopRequested = true;
}

void tRecoveryRun::StopNow()
{
    if (fState != State::Running)
        return;
    // finish gives the remaining lines back before StopNow returns.
    fStopRequested = true;
    finish(State::Stopped);
}

void tRecoveryRun::step()
{
    if (fState != State::Running)
        return;
    QElapsedTimer slice;
    slice.start();
    bool atEnd = false;
    try {
        while (!fStopRequested && slice.elapsed() < kSliceMs) {
            const QByteArray line = fReader.readLine();
            // An empty read is either the end of the file or an error.
            if (line.isEmpty()) {
                if (fReader.error() != QFileDevice::NoError)
                    RaiseMsg("ErrTemp");
                atEnd = true;
                break;
            }
            ++fLineNo;
            // A line counts as done only after it has been reloaded, kept or logged, so an abrupt
            // end offers at most this line again.
            recoverLine(line);
            lineDone(line.size());
        }
    } catch (const tMsgError& error) {
        fErrorText = error.Text();
        finish(State::Failed);
        return;
    }
    emit progress(fBytesDone);
    // The state is checked again because it may have changed while the slice ran.
    if (fState != State::Running)
        return;
    if (atEnd)
        finish(State::Completed);
    else if (fStopRequested)
        finish(State::Stopped);
    else
        QMetaObject::invokeMethod(this, &tRecoveryRun::step, Qt::QueuedConnection);
}

void tRecoveryRun::recoverLine(const QByteArray& line)
{
    const std::optional<tRecoveryLine> parsed = ParseRecoveryLine(line, fLineNo);
    // Lines that do not parse, such as comments and empty lines, are skipped but still counted as
    // done.
    if (!parsed)
        return;
    if (fJob.filter || IsRecent(parsed->record, fLayout, fOldestDay))
        reload(*parsed, line);
    else
        logTooOld(line);
}

void tRecoveryRun::reload(const tRecoveryLine& line, const QByteArray& text)
{
    ++fProcessed;
    // The discard file's size is taken before the call, so libraryKept looks only at what this
    // call appended; -1 means there is no discard file to look at.
    const qint64 discardSize = fDiscardPath.isEmpty() ? -1 : QFileInfo(fDiscardPath).size();
    int32_t elementNo = line.elementNo;
    QByteArray answer;
    const int32_t result = ReloadClocking(elementNo, line.record, answer, 1);
    if (result == save_result::kSaved)
        return;
    // A fatal result raises, and step then ends the run as Failed.
    if (result == save_result::kFatal)
        RaiseMsg("RecErrSave");
    ++fRejected;
    // The line is looked for under the element number the library may have changed, then under the
    // original one. A rejected line goes back into the source only when the source is being
    // emptied.
    if (fJob.deleteSource && !libraryKept(elementNo, line.record, discardSize)
        && !libraryKept(line.elementNo, line.record, discardSize))
        keepInSource(text);
}

// Whether the library wrote the line into its discard file during the call.
bool tRecoveryRun::libraryKept(int32_t elementNo, const QByteArray& record, qint64 discardSize) const
{
    if (discardSize < 0)
        return false;
    QFile discard(fDiscardPath);
    if (!discard.open(QIODevice::ReadOnly))
        return false;
    // A discard file that shrank meanwhile is read whole.
    if (!discard.seek(discard.size() >= discardSize ? discardSize : 0))
        return false;
    const QByteArray appended = discard.readAll();
    // The library files a line as "elementNo,record" followed by a line end.
    const QByteArray wanted = QByteArray::number(elementNo) + ',' + asFiled(record) + '\n';
    for (qsizetype at = appended.indexOf(wanted); at >= 0; at = appended.indexOf(wanted, at + 1)) {
        // A match must start a line, so "12,..." does not match inside "112,...".
        if (at == 0 || appended[at - 1] == '\n')
            return true;
    }
    return false;
}

// A line the library filed nowhere stays in the source for a later run. Like
// a line of the recovery log, it is durable before the work file counts it as
// done.
void tRecoveryRun::keepInSource(const QByteArray& line)
{
    // Taken because the source may be the discard file that the library appends to.
    tSaveLockGuard lock(SaveLock());
    QString error;
    if (!platform::AppendToFile(fJob.source, withLineEnd(line), error) || !platform::SyncFile(fJob.source, error))
        raiseFileError(fJob.source, error);
}

void tRecoveryRun::logTooOld(const QByteArray& line)
{
    QString error;
    // The line and the reason are written and synced before the line counts as done.
    if (!appendBackupLog(lineText(line), error) || !appendBackupLog(fTooOldText.toUtf8(), error)
        || !platform::SyncFile(BackupLogFileName(), error))
        raiseFileError(BackupLogFileName(), error);
}

void tRecoveryRun::lineDone(qint64 size)
{
    fBytesDone += size;
    ++fLinesDone;
    writeProgress();
}

void tRecoveryRun::writeProgress()
{
    // The offset is absolute within the work file (header plus bytes done), which is where a
    // restore seeks to.
    if (!fProgress.seek(kDoneTag.size()) || fProgress.write(doneField(fHeaderSize + fBytesDone)) != kDoneDigits)
        RaiseMsg("ErrTemp");
}

void tRecoveryRun::finish(State state)
{
    setState(state);
    fReader.close();
    QString error;
    // When emptying a source, the lines not yet done go back to it.
    if (fJob.deleteSource && fBytesDone < fTotalBytes) {
        QFile work(fWorkPath);
        QByteArray notRecovered;
        // The work file is read before the save lock is taken.
        if (work.open(QIODevice::ReadOnly) && work.seek(fHeaderSize + fBytesDone))
            notRecovered = work.readAll();
        tSaveLockGuard lock(SaveLock());
        if (work.error() != QFileDevice::NoError)
            fGiveBackError = MsgFormat("RecovNotRestored", {fWorkPath, work.errorString()});
        else if (!giveBack(fJob.source, notRecovered, error))
            fGiveBackError = MsgFormat("RecovNotRestored", {fWorkPath, error});
        else {
            // Given back: were the work file to stay, it must not give them back twice.
            fBytesDone = fTotalBytes;
            // The lines are already given back; a failure to record it matters only if the work
            // file is later kept.
            try {
                writeProgress();
            } catch (const tMsgError&) {
            }
        }
    }
    fProgress.close();
    // The work file is removed only when the give-back succeeded; otherwise it stays for the
    // restore at the next start.
    if (fGiveBackError.isEmpty() && !platform::RemoveFile(fWorkPath, error))
        fGiveBackError = MsgFormat("RecovNotRestored", {fWorkPath, error});
    emit finished();
}

tAutoRecovery::tAutoRecovery() = default;

tAutoRecovery::~tAutoRecovery()
{
    Stop();
}

void tAutoRecovery::Stop()
{
    // StopNow gives the remaining lines back synchronously, so the run's destructor has nothing
    // left to do.
    if (fRun)
        fRun->StopNow();
    fRun.reset();
}

void tAutoRecovery::Tick()
{
    if (!Options().AutoRecover)
        return;
    // fArmed is set on every tick outside the set minute, so a run starts once per arrival at that
    // minute. For example, with 02:30 set, a tick at 02:30:10 runs, one at 02:30:40 does not, and
    // 02:31 arms again.
    if (MinuteOfDay(platform::Clock::Now()) != MinuteOfDay(Options().RecoverTime)) {
        fArmed = true;
        return;
    }
    if (!fArmed)
        return;
    fArmed = false;
    Run();
}

void tAutoRecovery::Run()
{
    // The claim is on the heap so that it can outlive Run and be released in runFinished. If
    // another recovery holds the claim, nothing happens.
    auto claim = std::make_unique<tRecoveryClaim>();
    if (!claim->Held())
        return;
    AppendBackupLog(Msg("IniRecover"));
    // A work file that had to stay ends the automatic run.
    if (!RestoreInterruptedRecoveryLogged()) {
        AppendBackupLog(Msg("EndRecover"));
        return;
    }
    const QString source = libraryFile("GarbageFile");
    // The discard file, emptied as it is recovered, with no filter.
    auto run = std::make_unique<tRecoveryRun>(tRecoveryJob{source, true, std::nullopt});
    try {
        if (source.isEmpty() || !QFileInfo(source).isFile())
            RaiseMsg("RecovNotFound");
        run->TakeSource();
    } catch (const tMsgError& error) {
        AppendBackupLog(error.Text());
        AppendBackupLog(Msg("EndRecover"));
        return;
    }
    connect(run.get(), &tRecoveryRun::finished, this, &tAutoRecovery::runFinished);
    // The claim and the run are kept only once the source has been taken; on the early returns the
    // claim is released when it goes out of scope.
    fClaim = std::move(claim);
    fRun = std::move(run);
    fRun->Start();
}

void tAutoRecovery::runFinished()
{
    const tRecoveryRun& run = *fRun;
    if (run.CurrentState() == tRecoveryRun::State::Failed)
        AppendBackupLog(run.ErrorText());
    else if (run.Rejected() > 0)
        AppendBackupLog(MsgFormat("Rifiut", {run.Rejected()}));
    else
        AppendBackupLog(MsgFormat("ProcOk", {run.Processed()}));
    // Lines that could not be given back exist only in the work file.
    const bool lost = !run.GiveBackError().isEmpty();
    if (lost)
        AppendBackupLog(run.GiveBackError());
    UpdateRecoverButton();
    AppendBackupLog(Msg("EndRecover"));
    // Released before finished is emitted, so a handler can start another recovery.
    fClaim.reset();
    // The run is inside its own signal: it goes once that has returned.
    QMetaObject::invokeMethod(
        this, [this, ended = fRun.get()] {
            // Resets only if no other run has replaced this one meanwhile.
            if (fRun.get() == ended)
                fRun.reset();
        },
        Qt::QueuedConnection);
    emit finished();
    // A stopped run does not cause a fatal stop even if lines could not be given back.
    if (lost && run.CurrentState() != tRecoveryRun::State::Stopped)
        FatalStop("RecoverErr");
}
