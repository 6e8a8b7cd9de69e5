#pragma once

#include "file_sender.h"
#include "master_link.h"

#include "quorvin/driver_manager.h"

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rvconv {

// Collects the records of one master on its own thread while acquisition
// runs: a round over the master and its heads, then a pause.
class Collector {
public:
    Collector(std::shared_ptr<MasterLink> link, std::shared_ptr<vanta::DeliveredRecords> delivered, RvStampFn stamp);
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

private:
    void Run();

    const std::shared_ptr<MasterLink> fLink;
    const std::shared_ptr<vanta::DeliveredRecords> fDelivered;
    const RvStampFn fStamp;
    vanta::Wake fStop;
    std::thread fThread;
};

// The terminal a request is for: the link of its master and its address.
struct Target {
    std::shared_ptr<MasterLink> link;
    int address = 0;
};

// One manager: the masters of the last accepted document, their links, and
// whether the driver is started and collecting.
class Manager {
public:
    ~Manager();

    bool SetTerminals(const char* xml);
    bool StartAll();
    bool StopAll();
    void SetStampCallback(RvStampFn stamp);
    bool StartAcquisition();
    bool StopAcquisition();

    std::optional<Target> FindTerminal(int number) const;
    // Only a master's own number.
    std::shared_ptr<MasterLink> FindMaster(int number) const;

    void AddSender(const std::shared_ptr<FileSender>& sender);

private:
    enum class DriverState { Idle, Started, Acquiring };
    void SetState(DriverState state);

    mutable std::mutex fLock;
    DriverState fState = DriverState::Idle;
    bool fConfigured = false;
    std::vector<std::shared_ptr<MasterLink>> fLinks;
    // Survive a new document, so a record taken before it is not delivered twice.
    std::map<int, std::shared_ptr<vanta::DeliveredRecords>> fDelivered;
    std::vector<std::unique_ptr<Collector>> fCollectors;
    std::vector<std::weak_ptr<FileSender>> fSenders;
    RvStampFn fStamp = nullptr;
};

} // namespace rvconv
