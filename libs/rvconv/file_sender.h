#pragma once

#include "master_link.h"

#include "quorvin/driver_manager.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>

namespace rvconv {

// Sends queued files to one terminal behind a master, one after the other,
// on its own thread, and reports each through the completion callback.
class FileSender {
public:
    FileSender(RvSender handle, std::shared_ptr<MasterLink> link, int address, milliseconds blockLimit,
               RvSendDoneFn done);
    ~FileSender();
    FileSender(const FileSender&) = delete;
    FileSender& operator=(const FileSender&) = delete;

    // A file to read when its turn comes, or bytes already held.
    struct Item {
        QString path;
        std::optional<QByteArray> bytes;
        QByteArray target;
        void* userValue = nullptr;
    };
    void Queue(Item item);
    void WaitAllSent(milliseconds limit);
    // Ends the transfer in progress with RV_SEND_INTERRUPTED.
    void Interrupt();
    // Cancels everything left; no completion is reported after it returns.
    void Close();

private:
    void Run();
    void Send(const Item& item, uint8_t& result, uint16_t& value, uint32_t& acknowledged);

    const RvSender fHandle;
    const std::shared_ptr<MasterLink> fLink;
    const int fAddress;
    const milliseconds fBlockLimit;
    const RvSendDoneFn fDone;

    std::mutex fLock;
    std::condition_variable fChanged;
    std::deque<Item> fQueue;
    bool fBusy = false;
    bool fClosing = false;
    vanta::Wake fCancel;
    vanta::Wake fInterrupt;
    std::thread fThread;
};

} // namespace rvconv
