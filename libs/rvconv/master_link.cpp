/*
 * Reads the time limits of one options section and keeps one connection to one master.
 * MasterConfig gives the master's display name and finds a terminal's address in its list. Request
 * is the only way in. Under the link's mutex it opens the TCP connection on first use and logs in
 * with a HELLO exchange at address 1. It then sends the request and drops the conversation when
 * the peer closed it or a wake cut the wait short, so the next call connects again. SetState logs
 * each change of link state once, with an event for connected, unreachable, refused and lost.
 */
#include "master_link.h"

#include "library_env.h"

#include <algorithm>
#include <utility>

namespace rvconv {
namespace {

const QString kSection = QStringLiteral("RvConvDll");

QString stateName(int state)
{
    // Indexed by the LinkState value, so the order must follow the enum: Closed, Connected,
    // Unreachable, LoginRefused.
    static const char* const kNames[] = {"closed", "connected", "unreachable", "login refused"};
    return QString::fromLatin1(kNames[state]);
}

} // namespace

Settings Settings::Read()
{
    const QString folder = vanta::ProgramFolder();
    // Each key is passed the struct's own default and the range 0 to 3600000 ms, one hour.
    const auto read = [&folder](const char* key, milliseconds def) {
        return milliseconds(vanta::OptionMilliseconds(folder, kSection, QString::fromLatin1(key),
                                                      static_cast<int>(def.count()), 0, 3600000));
    };
    Settings s;
    s.pollInterval = read("PollInterval", s.pollInterval);
    s.reconnectDelay = read("ReconnectDelay", s.reconnectDelay);
    s.connectLimit = read("ConnectTimeLimit", s.connectLimit);
    s.answerLimit = read("AnswerTimeLimit", s.answerLimit);
    return s;
}

QString MasterConfig::Name() const
{
    return QStringLiteral("%1 (%2:%3)").arg(number).arg(host).arg(port);
}

std::optional<int> MasterConfig::AddressOf(int terminalNo) const
{
    // A linear search over the master and its heads; a number not among them gives nothing.
    for (const vanta::RecordSource& t : terminals) {
        if (t.number == terminalNo)
            return t.address;
    }
    return std::nullopt;
}

MasterLink::MasterLink(MasterConfig config, Settings settings)
    : fConfig(std::move(config)), fSettings(settings) {}

MasterLink::~MasterLink() = default;

void MasterLink::SetState(LinkState state, const QString& reason)
{
    // A repeated state logs nothing, so a master that stays unreachable over many retries is
    // reported once.
    if (state == fState)
        return;
    vanta::Log(vanta::LogLevel::Step, QStringLiteral("master %1: %2 -> %3")
                                          .arg(fConfig.Name(), stateName(static_cast<int>(fState)),
                                               stateName(static_cast<int>(state))));
    // The previous state is kept so that Closed can tell a lost live connection from closing one
    // that never connected.
    const LinkState before = std::exchange(fState, state);
    const QString folder = vanta::ProgramFolder();
    switch (state) {
    case LinkState::Connected:
        vanta::Log(vanta::LogLevel::Event, vanta::Msg(folder, QStringLiteral("RvLibConnected"), {fConfig.Name()}));
        break;
    case LinkState::Unreachable:
        vanta::Log(vanta::LogLevel::Event,
                   vanta::Msg(folder, QStringLiteral("RvLibUnreachable"), {fConfig.Name(), reason}));
        break;
    case LinkState::LoginRefused:
        vanta::Log(vanta::LogLevel::Event, vanta::Msg(folder, QStringLiteral("RvLibLoginRefused"), {fConfig.Name()}));
        break;
    case LinkState::Closed:
        if (before == LinkState::Connected && !reason.isEmpty())
            vanta::Log(vanta::LogLevel::Event,
                       vanta::Msg(folder, QStringLiteral("RvLibConnectionLost"), {fConfig.Name()}));
        break;
    }
}

bool MasterLink::Open(const vanta::WakeList& wakes, vanta::Answer& failure)
{
    QString error;
    const int fd = vanta::ConnectTcp(fConfig.host, fConfig.port, fSettings.connectLimit, wakes, error);
    if (fd < 0) {
        // A failed connect counts as Aborted when any wake is raised, since the wait was then
        // ended by a stop and not by the host; only Unreachable changes the link state.
        failure.outcome = std::any_of(wakes.begin(), wakes.end(), [](const vanta::Wake* w) { return w->Raised(); })
            ? vanta::Outcome::Aborted
            : vanta::Outcome::Unreachable;
        if (failure.outcome == vanta::Outcome::Unreachable)
            SetState(LinkState::Unreachable, error);
        return false;
    }
    // The descriptor passes to a Channel, whose destructor closes it.
    fConversation = std::make_unique<vanta::Conversation>(std::make_unique<vanta::Channel>(fd));
    // Logs in at address 1, the master itself, sending user, password and an empty third field,
    // and waits no longer than the answer limit.
    const vanta::Answer hello
        = fConversation->Exchange(1, "HELLO", {fConfig.user, fConfig.password, {}}, fSettings.answerLimit, 0, wakes);
    if (hello.Ok())
        SetState(LinkState::Connected);
    else {
        // Without a login the conversation is dropped, so the next request starts from a fresh
        // connect. A refusal keeps Refused, an aborted wait keeps Aborted with no state change,
        // and any other failure is handed back as Unreachable.
        fConversation.reset();
        failure = hello;
        if (hello.outcome == vanta::Outcome::Refused)
            SetState(LinkState::LoginRefused);
        else if (hello.outcome != vanta::Outcome::Aborted) {
            failure.outcome = vanta::Outcome::Unreachable;
            SetState(LinkState::Unreachable, QStringLiteral("no greeting"));
        }
    }
    return hello.Ok();
}

vanta::Answer MasterLink::Request(int terminal, const QByteArray& verb, const QList<QByteArray>& fields,
                                  milliseconds limit, const vanta::WakeList& wakes)
{
    // The lock covers connect, login and exchange, so callers on different threads never
    // interleave lines on one stream; one slow master holds all of them up to the limits.
    std::lock_guard lock(fLock);
    vanta::Answer answer;
    // Opens only when no conversation exists; on failure the answer carries the outcome Open set.
    if (!fConversation && !Open(wakes, answer))
        return answer;
    answer = fConversation->Exchange(terminal, verb, fields, limit, 0, wakes);
    // A wait given up in the middle of a line leaves the stream unusable; a
    // fresh connection is cheaper than finding where the next line starts.
    if (answer.outcome == vanta::Outcome::Closed || answer.outcome == vanta::Outcome::Aborted) {
        fConversation.reset();
        // Only a closed peer gives a reason, so an abort closes quietly, while a loss from
        // Connected logs the connection-lost event.
        SetState(LinkState::Closed, answer.outcome == vanta::Outcome::Closed ? QStringLiteral("lost") : QString());
    }
    return answer;
}

void MasterLink::Close()
{
    std::lock_guard lock(fLock);
    // Resetting here as well means a later Request connects and logs in again.
    fConversation.reset();
    SetState(LinkState::Closed);
}

} // namespace rvconv
