/*
 * Keeps the master links of the last accepted terminal document, a delivered-records store per
 * master number, one Collector thread per link while acquiring, and weak references to file
 * senders. StartAll moves the driver state from idle to started, StartAcquisition moves it to
 * acquiring, and StopAcquisition moves it back; SetTerminals and StopAll are refused while
 * acquiring. Each Collector repeatedly pumps records from its master's terminals into the stamp
 * callback and pauses between rounds.
 */
#include "manager.h"

#include "driver_document.h"
#include "library_env.h"

#include <poll.h>

namespace rvconv {
namespace {

std::optional<MasterConfig> masterOf(const vanta::DocumentTerminal& terminal, QString& error)
{
    MasterConfig master;
    master.number = terminal.number;
    master.host = terminal.Field(QStringLiteral("ip"));
    // A master needs an ip field and a port from 1 to 65535.
    const std::optional<int> port = vanta::IntegerField(terminal.Field(QStringLiteral("port")), 1, 65535);
    if (master.host.isEmpty() || !port) {
        error = QStringLiteral("master %1 has no address or port").arg(terminal.number);
        return std::nullopt;
    }
    master.port = *port;
    master.user = terminal.Field(QStringLiteral("username")).toUtf8();
    master.password = terminal.Field(QStringLiteral("password")).toUtf8();
    // The master itself takes address 1, ahead of its heads.
    master.terminals.push_back({1, terminal.number});
    for (const vanta::DocumentHead& head : terminal.heads)
        master.terminals.push_back({head.address, head.number});
    return master;
}

} // namespace

Collector::Collector(std::shared_ptr<MasterLink> link, std::shared_ptr<vanta::DeliveredRecords> delivered,
                     RvStampFn stamp)
    : fLink(std::move(link)), fDelivered(std::move(delivered)), fStamp(stamp), fThread([this] { Run(); }) {}

Collector::~Collector()
{
    // Wakes both a pending request, which has fStop among its wakes, and the pause poll, so the
    // join does not wait out a whole pause.
    fStop.Raise();
    fThread.join();
}

void Collector::Run()
{
    const Settings& timing = fLink->Timing();
    // Every flag is passed on to the stamp callback, and only a return of 1 accepts the record.
    const auto deliver = [this](int number, const QByteArray& record, int flag) {
        return fStamp(number, record.constData(), static_cast<int32_t>(record.size()), static_cast<uint8_t>(flag)) == 1;
    };
    while (!fStop.Raised()) {
        LinkRequester requester(*fLink, timing.answerLimit, {&fStop});
        const vanta::PumpResult round = vanta::PumpRecords(requester, fLink->Config().terminals, *fDelivered, deliver);
        if (round.taken > 0 || round.kept > 0)
            vanta::Log(vanta::LogLevel::Step, QStringLiteral("master %1: %2 records taken, %3 left in the terminal")
                                                  .arg(fLink->Config().Name())
                                                  .arg(round.taken)
                                                  .arg(round.kept));
        // A clean round or a refusal waits the normal poll interval; any other end waits the
        // reconnect delay.
        const milliseconds pause = round.end.Ok() || round.end.outcome == vanta::Outcome::Refused
            ? timing.pollInterval
            : timing.reconnectDelay;
        // Sleeps for the pause but returns as soon as fStop makes its descriptor readable.
        pollfd stop{fStop.Descriptor(), POLLIN, 0};
        ::poll(&stop, 1, static_cast<int>(pause.count()));
    }
}

Manager::~Manager()
{
    std::vector<std::unique_ptr<Collector>> collectors;
    std::vector<std::weak_ptr<FileSender>> senders;
    {
        std::lock_guard lock(fLock);
        // Moved out under the lock and destroyed outside it, because each Collector's destructor
        // joins its thread.
        collectors = std::move(fCollectors);
        senders = std::move(fSenders);
    }
    collectors.clear();
    for (const std::weak_ptr<FileSender>& weak : senders) {
        // Senders already gone are skipped; a live one is closed, which ends its completion
        // reports.
        if (const std::shared_ptr<FileSender> sender = weak.lock())
            sender->Close();
    }
}

void Manager::SetState(DriverState state)
{
    // Indexed by the state's integer value, so the names follow the DriverState order.
    static const char* const kNames[] = {"idle", "started", "acquiring"};
    vanta::Log(vanta::LogLevel::Step, QStringLiteral("driver: %1 -> %2")
                                          .arg(QString::fromLatin1(kNames[static_cast<int>(fState)]),
                                               QString::fromLatin1(kNames[static_cast<int>(state)])));
    fState = state;
}

bool Manager::SetTerminals(const char* xml)
{
    QString error;
    const std::optional<vanta::DriverDocument> document = vanta::ReadDriverDocument(QByteArrayView(xml ? xml : ""), error);
    std::vector<std::shared_ptr<MasterLink>> links;
    const Settings settings = Settings::Read();
    if (document) {
        for (const vanta::DocumentTerminal& terminal : document->terminals) {
            // Terminals without an ip field are not masters here and are passed over.
            if (!terminal.Has(QStringLiteral("ip")))
                continue;
            std::optional<MasterConfig> master = masterOf(terminal, error);
            if (!master) {
                // One bad master refuses the whole document, and the links already built are
                // discarded.
                links.clear();
                break;
            }
            links.push_back(std::make_shared<MasterLink>(std::move(*master), settings));
        }
    }
    if (!error.isEmpty()) {
        vanta::Log(vanta::LogLevel::Event,
                   vanta::Msg(vanta::ProgramFolder(), QStringLiteral("RvLibDocumentRefused"), {error}));
        return false;
    }
    std::lock_guard lock(fLock);
    // Running collectors hold the current links, so the set cannot change while acquiring.
    if (fState == DriverState::Acquiring)
        return false;
    for (const std::shared_ptr<MasterLink>& old : fLinks)
        old->Close();
    fLinks = std::move(links);
    for (const std::shared_ptr<MasterLink>& link : fLinks) {
        // Stores are kept by master number and never dropped, so records awaiting confirmation
        // survive a new document.
        std::shared_ptr<vanta::DeliveredRecords>& delivered = fDelivered[link->Config().number];
        if (!delivered)
            delivered = std::make_shared<vanta::DeliveredRecords>();
    }
    fConfigured = true;
    return true;
}

bool Manager::StartAll()
{
    std::lock_guard lock(fLock);
    // Needs an accepted SetTerminals first; from the started or acquiring state it just returns
    // true.
    if (!fConfigured)
        return false;
    if (fState == DriverState::Idle)
        SetState(DriverState::Started);
    return true;
}

bool Manager::StopAll()
{
    std::vector<std::shared_ptr<MasterLink>> links;
    {
        std::lock_guard lock(fLock);
        if (fState == DriverState::Acquiring)
            return false;
        if (fState == DriverState::Started)
            SetState(DriverState::Idle);
        links = fLinks;
        // Senders are only interrupted, which ends the file in flight; their queues stay.
        for (const std::weak_ptr<FileSender>& weak : fSenders) {
            if (const std::shared_ptr<FileSender> sender = weak.lock())
                sender->Interrupt();
        }
    }
    // The links are closed after the lock is released.
    for (const std::shared_ptr<MasterLink>& link : links)
        link->Close();
    return true;
}

void Manager::SetStampCallback(RvStampFn stamp)
{
    std::lock_guard lock(fLock);
    fStamp = stamp;
}

bool Manager::StartAcquisition()
{
    std::lock_guard lock(fLock);
    if (fState == DriverState::Acquiring)
        return true;
    if (fState != DriverState::Started || !fStamp)
        return false;
    for (const std::shared_ptr<MasterLink>& link : fLinks)
        fCollectors.push_back(std::make_unique<Collector>(link, fDelivered[link->Config().number], fStamp));
    SetState(DriverState::Acquiring);
    return true;
}

bool Manager::StopAcquisition()
{
    std::vector<std::unique_ptr<Collector>> collectors;
    {
        std::lock_guard lock(fLock);
        if (fState != DriverState::Acquiring)
            return true;
        // The collectors are destroyed when the function returns, after the lock is released,
        // because each destructor joins its thread.
        collectors = std::move(fCollectors);
        fCollectors.clear();
        SetState(DriverState::Started);
    }
    return true;
}

std::optional<Target> Manager::FindTerminal(int number) const
{
    std::lock_guard lock(fLock);
    for (const std::shared_ptr<MasterLink>& link : fLinks) {
        // The first link whose configuration holds the terminal number wins.
        if (const std::optional<int> address = link->Config().AddressOf(number))
            return Target{link, *address};
    }
    return std::nullopt;
}

std::shared_ptr<MasterLink> Manager::FindMaster(int number) const
{
    std::lock_guard lock(fLock);
    for (const std::shared_ptr<MasterLink>& link : fLinks) {
        if (link->Config().number == number)
            return link;
    }
    return nullptr;
}

void Manager::AddSender(const std::shared_ptr<FileSender>& sender)
{
    std::lock_guard lock(fLock);
    // Expired entries are pruned on each addition, so the list does not grow with finished
    // senders.
    std::erase_if(fSenders, [](const std::weak_ptr<FileSender>& weak) { return weak.expired(); });
    fSenders.push_back(sender);
}

} // namespace rvconv
