/*
 * Runs one worker thread per sender, which takes queued files in order, sends each to one terminal
 * address through the master link, and reports it through the completion callback. Queue,
 * WaitAllSent, Interrupt and Close meet the worker through one mutex and condition variable. The
 * item stays at the queue front and fBusy stays set until its callback returns, and fClosing ends
 * the worker before any further callback.
 */
#include "file_sender.h"

#include "library_env.h"

#include <QFile>

#include <algorithm>

namespace rvconv {
namespace {

// The terminals refuse what they cannot hold long before this.
constexpr qint64 kMaxFile = 64 * 1024 * 1024;

} // namespace

// The thread is declared last, so every other member is built before Run starts.
FileSender::FileSender(RvSender handle, std::shared_ptr<MasterLink> link, int address, milliseconds blockLimit,
                       RvSendDoneFn done)
    : fHandle(handle), fLink(std::move(link)), fAddress(address), fBlockLimit(blockLimit), fDone(done),
      fThread([this] { Run(); }) {}

FileSender::~FileSender()
{
    Close();
}

void FileSender::Queue(Item item)
{
    std::lock_guard lock(fLock);
    fQueue.push_back(std::move(item));
    fChanged.notify_all();
}

void FileSender::WaitAllSent(milliseconds limit)
{
    std::unique_lock lock(fLock);
    // Returns at the limit even with files still queued.
    fChanged.wait_for(lock, limit, [this] { return fClosing || (fQueue.empty() && !fBusy); });
}

void FileSender::Interrupt()
{
    std::lock_guard lock(fLock);
    // Raised only while a file is in flight, and Run clears it after every send, so it never
    // reaches the next file.
    if (fBusy)
        fInterrupt.Raise();
}

void FileSender::Close()
{
    {
        std::lock_guard lock(fLock);
        fClosing = true;
        // Wakes a transfer in progress so the join below does not wait out its block limit.
        fCancel.Raise();
        fChanged.notify_all();
    }
    if (fThread.joinable())
        fThread.join();
}

void FileSender::Run()
{
    std::unique_lock lock(fLock);
    for (;;) {
        fChanged.wait(lock, [this] { return fClosing || !fQueue.empty(); });
        if (fClosing)
            return;
        // Copied so the front can stay queued while the lock is released.
        const Item item = fQueue.front();
        fBusy = true;
        lock.unlock();
        uint8_t result = RV_SEND_OK;
        uint16_t value = 0;
        uint32_t acknowledged = 0;
        Send(item, result, value, acknowledged);
        lock.lock();
        fInterrupt.Clear();
        // A Close during the send drops the item without a callback.
        if (fClosing)
            return;
        lock.unlock();
        // Called without the lock so the callback may queue the next file.
        fDone(item.userValue, fHandle, acknowledged, result, value);
        lock.lock();
        fQueue.pop_front();
        fBusy = false;
        fChanged.notify_all();
    }
}

void FileSender::Send(const Item& item, uint8_t& result, uint16_t& value, uint32_t& acknowledged)
{
    QByteArray data;
    if (item.bytes) {
        data = *item.bytes;
    } else {
        QFile file(item.path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFile) {
            vanta::Log(vanta::LogLevel::Step, QStringLiteral("file %1 cannot be read").arg(item.path));
            result = RV_SEND_NO_FILE;
            return;
        }
        data = file.readAll();
    }
    LinkRequester requester(*fLink, fBlockLimit, {&fCancel, &fInterrupt});
    const vanta::TransferResult sent = vanta::SendFileData(requester, fAddress, item.target, data);
    acknowledged = static_cast<uint32_t>(sent.acknowledged);
    switch (sent.end.outcome) {
    case vanta::Outcome::Answered:
        result = RV_SEND_OK;
        break;
    case vanta::Outcome::Refused:
        // Busy has its own result, and any refusal passes its code in value.
        result = sent.end.code == vanta::code::kBusy ? RV_SEND_BUSY : RV_SEND_REFUSED;
        value = static_cast<uint16_t>(sent.end.code);
        break;
    case vanta::Outcome::Unexpected:
        result = RV_SEND_FAILED;
        break;
    case vanta::Outcome::Unreachable:
        result = RV_SEND_UNREACHABLE;
        break;
    case vanta::Outcome::Aborted:
        result = RV_SEND_INTERRUPTED;
        break;
    case vanta::Outcome::TimedOut:
    case vanta::Outcome::Closed:
    case vanta::Outcome::NoCarrier:
        result = RV_SEND_TRANSMISSION;
        // value counts the blocks sent, capped to 16 bits: 70000 blocks report 65535.
        value = static_cast<uint16_t>(std::min(sent.blocks, 65535));
        break;
    }
    vanta::Log(vanta::LogLevel::Step,
               QStringLiteral("file %1 to terminal %2 of master %3: result %4")
                   .arg(QString::fromUtf8(item.target))
                   .arg(fAddress)
                   .arg(fLink->Config().Name())
                   .arg(result));
}

} // namespace rvconv
