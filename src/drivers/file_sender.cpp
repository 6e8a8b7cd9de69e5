/*
 * Sends one file to a terminal through a sender from the driver manager and waits for the driver's
 * completion callback. The completion record lives on the sending thread's stack and reaches the
 * callback as its user value; a mutex guards it, since the callback writes it while the sender's
 * thread reads it. The outcome is copied into the returned transfer, whose code picks the
 * operator's error text.
 */
#include "drivers/file_sender.h"

#include "config/messages.h"
#include "config/options.h"
#include "drivers/driver_manager.h"

#include <QFile>

#include <mutex>

namespace {

// Seconds the driver waits for the acknowledgement of each block.
constexpr int32_t kBlockSeconds = 5;

// What the completion callback leaves for the sender's thread.
struct tCompletion {
    std::mutex lock;
    bool completed = false;
    uint8_t code = 0;
    uint16_t value = 0;
};

// The sender and block number are ignored; a null user value leaves nothing to record.
void SendDone(void* userValue, RvSender, uint32_t, uint8_t result, uint16_t value)
{
    if (!userValue)
        return;
    auto* completion = static_cast<tCompletion*>(userValue);
    std::lock_guard guard(completion->lock);
    completion->completed = true;
    completion->code = result;
    completion->value = value;
}

} // namespace

QString tFileTransfer::ErrorText() const
{
    if (noSender)
        return MsgFormat("RvNoSender", {path});
    // Codes 5 and 6 also show the completion's value; example: code 8 yields message
    // "RvSendFileErr8" with the path alone.
    if (code == 5 || code == 6)
        return MsgFormat(QStringLiteral("RvSendFileErr%1").arg(code), {path, value});
    return MsgFormat(QStringLiteral("RvSendFileErr%1").arg(code), {path});
}

tFileTransfer FileTransfer(int32_t number, const QString& path, const QString& target, bool deleteAfter)
{
    tFileTransfer transfer;
    transfer.number = number;
    transfer.path = path;
    transfer.target = target;
    transfer.deleteAfter = deleteAfter;
    // The time-out is taken on the main thread, when the job is prepared.
    transfer.waitSeconds = Options().RvFileTimeout;
    return transfer;
}

tFileTransfer SendDriverFile(tFileTransfer job, const tWorkerLog& log)
{
    const tRvConvEntries& rv = RvConv();
    const RvManager manager = DriverManagerHandle();
    tCompletion completion;
    const RvSender sender = rv.CreateSender(manager, job.number, kBlockSeconds, &SendDone);
    if (sender == 0) {
        job.noSender = true;
        return job;
    }
    log(LogLevel::Summary, MsgFormat("RvSendFile", {job.path}));
    // When SendFile refuses the file there is no wait; a negative time-out waits 0 ms, and 15
    // seconds gives 15000 ms.
    if (rv.SendFile(sender, QFile::encodeName(job.path).constData(), job.target.toUtf8().constData(), &completion))
        rv.WaitFilesSent(sender, static_cast<uint32_t>(std::max(job.waitSeconds, 0)) * 1000U);
    {
        // What the transfer had come to when the wait ended: closing the
        // sender may still cancel it.
        std::lock_guard guard(completion.lock);
        // No completion by now counts as code 8.
        job.code = completion.completed ? completion.code : 8;
        job.value = completion.value;
    }
    // Closed on every path that got a sender, after the result was read.
    rv.CloseSender(manager, sender);
    return job;
}
