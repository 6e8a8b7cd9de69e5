/*
 * Runs one call to a dial-up remote on its own thread through the communication library's modem
 * entries. Start hands the thread to Run, which opens the line, connects with retries, does the
 * work of the mode and closes the line; every failed step becomes a tMsgError whose text is
 * logged. Abort, from the main thread, sets the flag and cuts the library call in progress under
 * fModemLock, and the thread then stops at its next CheckAbort. Every live task sits in a
 * process-wide set so AbortCommTasks can stop them all at shutdown, and the destructor aborts and
 * joins before the task leaves that set.
 */
#include "drivers/vanta_comm_task.h"

#include "config/messages.h"
#include "delivery/main_thread_post.h"
#include "drivers/comm_driver.h"
#include "drivers/driver_common.h"
#include "log/event_log.h"

#include <QFile>

#include <chrono>

namespace {

// Function-local static, so the set exists before the first task registers; only the constructor
// and destructor change it.
std::set<tVantaCommTask*>& Tasks()
{
    static std::set<tVantaCommTask*> tasks;
    return tasks;
}

// The library's error codes as the operator reads them.
const char* const kErrorKeys[] = {
    nullptr,           "VantaErrErr",    "VantaErrBusy",     "VantaErrNoTone",  "VantaErrNoCarrier",
    "VantaErrParam",   "VantaErrIllegal", "VantaErrNoAnsw",  "VantaErrProtocol", "VantaErrInvFile",
    "VantaErrAborted", "VantaErrDisconnected", "VantaErrData",
};

// Turns a library return code into an exception. A code below the table's size of 13 entries names
// its own message key, and any larger code maps to VantaErrUnknown, so a new library code never
// reads past the table.
void CheckResult(uint32_t code)
{
    if (code == RVCOM_OK)
        return;
    const char* key = code < std::size(kErrorKeys) ? kErrorKeys[code] : "VantaErrUnknown";
    throw tMsgError(Msg(QString::fromLatin1(key)));
}

[[noreturn]] void Raise(const char* key)
{
    throw tMsgError(Msg(QString::fromLatin1(key)));
}

} // namespace

tVantaCommTask::tVantaCommTask(tCommTaskSetup setup, tDone done)
    : fSetup(std::move(setup)), fDone(std::move(done))
{
    Tasks().insert(this);
}

tVantaCommTask::~tVantaCommTask()
{
    // Abort and then join, so the thread no longer uses this object's members when they are
    // destroyed; both return at once when the thread was never started or was already joined.
    Abort();
    Wait();
    Tasks().erase(this);
}

void tVantaCommTask::Start()
{
    // The thread runs Run on this object, so the task must stay alive until Wait returns; the
    // destructor makes sure of that.
    fThread = std::thread([this] { Run(); });
}

void tVantaCommTask::Abort()
{
    if (!fThread.joinable())
        return;
    // Under the lock, CreateModem and DestroyModem cannot swap the handle while the library's
    // abort entry uses it. A download needs its own abort entry, and every other call shares
    // rvcom_abort.
    std::lock_guard guard(fModemLock);
    fAbort = true;
    if (fModem != 0) {
        if (fDownloading)
            RvCom().rvcom_abortDownload(fModem);
        else
            RvCom().rvcom_abort(fModem);
    }
    // Wakes a Pause in progress, whose predicate then sees fAbort.
    fWake.notify_all();
}

void tVantaCommTask::Wait()
{
    if (fThread.joinable())
        fThread.join();
}

void tVantaCommTask::Run()
{
    QString error;
    // The outer try catches a failure to open the line. The inner one catches any failure of the
    // work, so the line is still logged as closed and its handle destroyed. The error text is
    // logged once, as an error against the remote number.
    try {
        CreateModem();
        Log("VantaOpenLine");
        try {
            Work();
        } catch (const tMsgError& failure) {
            error = failure.Text();
        }
        Log("VantaCloseLine");
        DestroyModem();
    } catch (const tMsgError& failure) {
        error = failure.Text();
    }
    if (!error.isEmpty())
        LogEvent(LogLevel::Error, fSetup.remoteNumber, error);
    // The result and done are copied into the posted call. The weak pointer expires when the task
    // is destroyed, because fAlive is its only owner, so done never runs for a task that is gone.
    PostToMainThread([alive = std::weak_ptr<bool>(fAlive), done = fDone, result = fResult] {
        if (alive.lock() && done)
            done(result);
    });
}

void tVantaCommTask::Work()
{
    Connect();
    // FullWork has its own path; every other mode goes through Command.
    if (fSetup.mode == tCommMode::FullWork)
        FullWork();
    else
        Command();
}

void tVantaCommTask::CreateModem()
{
    if (!CommDriverLoaded())
        Raise("VantaCommOpenError");
    // Example: port number 3 opens COM3.
    const QByteArray port = "COM" + QByteArray::number(fSetup.portNumber);
    const RvComModem modem = RvCom().rvcom_createModem(CommDriverHandle(), port.constData(), fSetup.remoteNumber);
    if (modem == 0)
        Raise("VantaCommOpenError");
    // Only the store of the handle is locked; the library call itself runs without the lock.
    std::lock_guard guard(fModemLock);
    fModem = modem;
}

void tVantaCommTask::DestroyModem()
{
    std::lock_guard guard(fModemLock);
    // A zero handle means no line is open, so a second call only clears it again.
    if (fModem != 0)
        RvCom().rvcom_destroyModem(CommDriverHandle(), fModem);
    fModem = 0;
}

void tVantaCommTask::CheckAbort() const
{
    if (fAbort)
        Raise("VantaCommInterrupted");
}

void tVantaCommTask::Pause()
{
    std::unique_lock lock(fModemLock);
    // Sleeps up to pauseSeconds. The predicate ends the wait at once when fAbort is already set,
    // and again after Abort's notify.
    fWake.wait_for(lock, std::chrono::seconds(fSetup.pauseSeconds), [this] { return fAbort.load(); });
}

void tVantaCommTask::Log(const char* key, const QString& value) const
{
    QString text = Msg(QString::fromLatin1(key));
    if (!value.isEmpty())
        text += u' ' + value;
    LogEvent(LogLevel::Detail, fSetup.remoteNumber, text);
}

void tVantaCommTask::Connect()
{
    const uint16_t seconds = static_cast<uint16_t>(fSetup.connectSeconds);
    // The loop makes attempts - 1 tries, each failure followed by a fresh handle and the pause;
    // the try after the loop raises its error. Example: attempts 3 gives two tries in the loop and
    // a third that throws on failure, while attempts 1 or less gives only that single try.
    for (int attempt = 1; attempt < fSetup.attempts; ++attempt) {
        CheckAbort();
        if (RvCom().rvcom_connect(fModem, seconds) == RVCOM_OK)
            return;
        Log("VantaConnectionTimeout");
        // The handle is rebuilt before the next try rather than reused.
        DestroyModem();
        CreateModem();
        Pause();
        Log("VantaRetryConnection");
    }
    CheckAbort();
    CheckResult(RvCom().rvcom_connect(fModem, seconds));
}

void tVantaCommTask::FullWork()
{
    Log("VantaStartFullWork");
    Download();
    SendQueuedFiles();
    SendTime();
    Log("VantaStopFullWork");
}

void tVantaCommTask::Download()
{
    CheckAbort();
    // Set before the call, so an Abort that comes during it uses the download abort entry.
    fDownloading = true;
    Log("VantaStartDownLoad");
    const uint32_t code = RvCom().rvcom_downloadStamps(fModem, &CommStampArrived);
    // A failed download throws nothing. The full call goes on to the files and the time, where
    // CheckAbort stops it if the failure was an abort.
    if (code == RVCOM_OK)
        Log("VantaStopDownLoad");
    else
        Log(fAbort ? "VantaDownLoadAborted" : "VantaDownLoadError");
    fDownloading = false;
}

void tVantaCommTask::SendQueuedFiles()
{
    // A file that could not be deleted is still in the queue: it is not sent
    // twice in one call.
    std::set<QString> sent;
    for (;;) {
        CheckAbort();
        // Each round asks the queue afresh, leaving out the paths already sent in this call; the
        // loop ends when nothing is left.
        const std::optional<tQueuedFile> file = FindFileToSend(fSetup.fileNumbers, sent);
        if (!file)
            return;
        // A file queued under another number than the remote's goes through the head of that
        // number, selected before the send and released after it.
        const bool toHead = file->number != fSetup.remoteNumber;
        if (toHead)
            SetHead(file->number);
        Log("VantaStartSendFile", file->path);
        // A failed send throws and ends the whole call, and files already sent stay sent.
        CheckResult(RvCom().rvcom_sendFile(fModem, QFile::encodeName(file->path).constData(),
                                           TargetNameOf(file->path).toUtf8().constData()));
        if (toHead)
            UnsetHead();
        Log("VantaDeleteFile", file->path);
        // Deleting the file is what takes it off the queue; the outcome is only logged.
        Log(QFile::remove(file->path) ? "VantaDeleteFileOk" : "VantaDeleteFileKo", file->path);
        Log("VantaStopSendFile", file->path);
        sent.insert(file->path);
    }
}

void tVantaCommTask::SendTime()
{
    CheckAbort();
    Log("VantaStartSendTime");
    const RvDateTime local = LocalRvDateTime();
    CheckResult(RvCom().rvcom_sendDataTime(fModem, &local));
    Log("VantaStopSendTime");
}

void tVantaCommTask::SetHead(int32_t number)
{
    Log("VantaSetChild", QString::number(number));
    CheckResult(RvCom().rvcom_setHead(fModem, number));
}

void tVantaCommTask::UnsetHead()
{
    Log("VantaUnsetChild");
    RvCom().rvcom_unsetHead(fModem);
}

void tVantaCommTask::Command()
{
    const tRvComEntries& rv = RvCom();
    const bool toHead = fSetup.targetNumber != fSetup.remoteNumber;
    if (toHead)
        SetHead(fSetup.targetNumber);
    CheckAbort();
    switch (fSetup.mode) {
    case tCommMode::SendFile:
        Log("VantaStartSendFile", fSetup.text1);
        CheckResult(rv.rvcom_sendFile(fModem, QFile::encodeName(fSetup.text1).constData(),
                                      fSetup.text2.toUtf8().constData()));
        Log("VantaStopSendFile", fSetup.text1);
        break;
    case tCommMode::GetFile: {
        Log("VantaStartGetFile", fSetup.text2);
        const uint32_t code = rv.rvcom_getFile(fModem, fSetup.text2.toUtf8().constData(),
                                               QFile::encodeName(fSetup.text1).constData());
        // Success is recorded before CheckResult can throw, so done sees the outcome even for a
        // failed request.
        fResult.success = code == RVCOM_OK;
        CheckResult(code);
        Log("VantaStopGetFile", fSetup.text2);
        break;
    }
    case tCommMode::Command:
    case tCommMode::Version: {
        const bool command = fSetup.mode == tCommMode::Command;
        Log(command ? "VantaStartCommand" : "VantaStartVersion", command ? fSetup.text1 : QString());
        char* answer = nullptr;
        const uint32_t code = command
            ? rv.rvcom_execCommand(fModem, fSetup.text1.toUtf8().constData(), &answer)
            : rv.rvcom_getVersion(fModem, &answer);
        fResult.success = code == RVCOM_OK;
        // The library owns the answer buffer. It is copied and handed back to rvcom_freeAnswer
        // before CheckResult can throw, so even a failed request's answer reaches done.
        if (answer) {
            fResult.answer = QString::fromUtf8(answer);
            rv.rvcom_freeAnswer(answer);
        }
        CheckResult(code);
        Log(command ? "VantaStopCommand" : "VantaStopVersion");
        break;
    }
    // Work never routes FullWork here; the case keeps the switch complete.
    case tCommMode::FullWork:
        break;
    }
    if (toHead)
        UnsetHead();
}

void AbortCommTasks()
{
    // Each task is aborted and joined in turn. The set itself is not changed here, because only
    // destruction removes a task.
    for (tVantaCommTask* task : Tasks()) {
        task->Abort();
        task->Wait();
    }
}
