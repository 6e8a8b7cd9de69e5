#pragma once

#include "config/text_encoding.h"
#include "delivery/recovery_line.h"
#include "platform/clock.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// Recovery offers the clockings of the interface library's discard file (or
// of its backup file, or of another file) to the library again through its
// reload entry: by the operator with a filter and the lines to edit, or
// unattended once a day on the discard file. Everything runs on the main
// thread, a slice of lines at a time between the events of the program.
//
// A run copies the lines into its work file "Quor00x.tmp" and, when it
// empties the source, takes them out of the source in the same step under
// the save lock. The work file keeps, in its first line, the source and how
// far the run has got; every replace of the work file or the source goes
// through a synced temporary file. So whatever stops the program, each line
// is filed, in the source, or still in the work file, whose lines not yet
// recovered go back to the source at the next start.

// Only one recovery at a time in the whole program: a start that finds the
// claim taken does nothing.
class tRecoveryClaim {
public:
    tRecoveryClaim();
    ~tRecoveryClaim();
    tRecoveryClaim(const tRecoveryClaim&) = delete;
    tRecoveryClaim& operator=(const tRecoveryClaim&) = delete;

    bool Held() const { return fHeld; }

private:
    bool fHeld = false;
};

// Appends "dd/mm/yyyy hh:mm:ss " and text as one line of "BackupLog.Log".
// False when the log cannot be written.
bool AppendBackupLog(const QString& text);

// The size and digest of a file's content, to tell later whether the file
// still begins with exactly that content.
struct tFileFingerprint {
    qint64 size = 0;
    QByteArray digest;

    static tFileFingerprint Of(QByteArrayView content);
    bool IsPrefixOf(QByteArrayView content) const;
};

// What a run recovers.
struct tRecoveryJob {
    QString source;
    // The lines taken for recovery leave the source; those not recovered in
    // the end go back to it.
    bool deleteSource = false;
    // Only the lines that pass it are recovered, whatever their age.
    std::optional<tRecoveryFilter> filter;
};

// The lines of a source for the operator to edit: those that pass the filter
// (all without one), each comment line with the line that follows it.
struct tEditableLines {
    QString text;
    tFileEncoding format;
    // What the filter kept out, as it was in the source.
    QByteArray leftOut;
    // The source as it was read.
    tFileFingerprint source;
};
// Raises the reason when the source cannot be read or a line not be judged.
tEditableLines LoadEditableLines(const tRecoveryJob& job);

// A run interrupted by the end of the program left its work file: the lines
// it had not recovered go back to its source (when it had emptied it) and the
// work file goes. Nothing when there is no work file.
enum class tLeftover { None, Restored, Kept };
struct tLeftoverResult {
    tLeftover outcome = tLeftover::None;
    // Restored: the source; Kept: the reason, in a catalogue text.
    QString text;
};
tLeftoverResult RestoreInterruptedRecovery();
// The same, told in the backup log; false when the lines stay in the work file.
bool RestoreInterruptedRecoveryLogged();

class tRecoveryRun : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Running, Completed, Stopped, Failed };

    explicit tRecoveryRun(tRecoveryJob job, QObject* parent = nullptr);
    // A run under way stops and gives back what it has not recovered.
    ~tRecoveryRun() override;

    // Creates the work file from the source, with the filter when the job
    // has one, and empties the source when the job says so. Raises the
    // reason when it cannot; the source is then as it was.
    void TakeSource();
    // The same with the lines the operator edited, loaded from the source
    // before: what the source holds besides them stays there.
    void TakeEditedLines(const QString& text, const tEditableLines& loaded);

    // Recovers the work file's lines a slice at a time; finished() follows
    // the last one, a stop or an error.
    void Start();
    // Before the next line.
    void RequestStop();
    // Ends the run at once, as a stop does.
    void StopNow();

    State CurrentState() const { return fState; }
    bool Ended() const;
    int Processed() const { return fProcessed; }
    int Rejected() const { return fRejected; }
    int LinesDone() const { return fLinesDone; }
    qint64 BytesDone() const { return fBytesDone; }
    qint64 TotalBytes() const { return fTotalBytes; }
    // Failed: what ended the run.
    const QString& ErrorText() const { return fErrorText; }
    // The lines not recovered could not go back to the source: they stay in
    // the work file for the next start, and this says why.
    const QString& GiveBackError() const { return fGiveBackError; }

signals:
    void progress(qint64 bytesDone);
    void finished();

private:
    void setState(State state);
    void refuseWorkFileAsSource() const;
    void writeWorkFile(QByteArrayView lines, const tFileFingerprint& source, const QByteArray& kept);
    void step();
    void recoverLine(const QByteArray& line);
    void reload(const tRecoveryLine& line, const QByteArray& text);
    bool libraryKept(int32_t elementNo, const QByteArray& record, qint64 discardSize) const;
    void keepInSource(const QByteArray& line);
    void logTooOld(const QByteArray& line);
    void lineDone(qint64 size);
    void writeProgress();
    void finish(State state);

    tRecoveryJob fJob;
    State fState = State::Idle;
    tRecordLayout fLayout;
    std::optional<platform::tDateTime> fOldestDay;
    QString fWorkPath;
    QString fDiscardPath;
    QString fTooOldText;
    QFile fReader;
    QFile fProgress;
    qint64 fHeaderSize = 0;
    qint64 fTotalBytes = 0;
    qint64 fBytesDone = 0;
    int fLineNo = 0;
    int fLinesDone = 0;
    int fProcessed = 0;
    int fRejected = 0;
    bool fStopRequested = false;
    QString fErrorText;
    QString fGiveBackError;
};

// The unattended recovery of the discard file, once a day at "RecoverTime"
// while "AutoRecover" is on, from the main window's one-second tick. Its
// steps and its outcome go to "BackupLog.Log".
class tAutoRecovery : public QObject {
    Q_OBJECT
public:
    tAutoRecovery();
    ~tAutoRecovery() override;

    // Armed while the clock is outside the recovery minute, it runs at the
    // first tick inside it.
    void Tick();
    // RunAutoRecovery: nothing while another recovery runs.
    void Run();
    // A run under way stops now; what it has not recovered goes back.
    void Stop();
    bool Running() const { return fRun && !fRun->Ended(); }

signals:
    void finished();

private:
    void runFinished();

    bool fArmed = false;
    std::unique_ptr<tRecoveryClaim> fClaim;
    std::unique_ptr<tRecoveryRun> fRun;
};
