#pragma once

#include "conversation.h"

#include <QString>

#include <mutex>
#include <optional>
#include <vector>

namespace rvconv {

using vanta::milliseconds;

// The time limits of section [RvConvDll] of the options file.
struct Settings {
    milliseconds pollInterval{1000};
    milliseconds reconnectDelay{5000};
    milliseconds connectLimit{5000};
    milliseconds answerLimit{10000};

    static Settings Read();
};

struct MasterConfig {
    int number = 0;
    QString host;
    int port = 0;
    QByteArray user;
    QByteArray password;
    // The master itself (address 1) and its heads.
    std::vector<vanta::RecordSource> terminals;

    QString Name() const;
    std::optional<int> AddressOf(int number) const;
};

// The connection to one master, shared by the collection, the senders and
// the direct requests: one request and its answer at a time. It is made (and
// the master logged into) by the first request that needs it.
class MasterLink {
public:
    MasterLink(MasterConfig config, Settings settings);
    ~MasterLink();

    vanta::Answer Request(int terminal, const QByteArray& verb, const QList<QByteArray>& fields,
                          milliseconds limit, const vanta::WakeList& wakes);
    void Close();

    const MasterConfig& Config() const { return fConfig; }
    const Settings& Timing() const { return fSettings; }

private:
    enum class LinkState { Closed, Connected, Unreachable, LoginRefused };
    void SetState(LinkState state, const QString& reason = {});
    bool Open(const vanta::WakeList& wakes, vanta::Answer& failure);

    const MasterConfig fConfig;
    const Settings fSettings;
    std::mutex fLock;
    std::unique_ptr<vanta::Conversation> fConversation;
    LinkState fState = LinkState::Closed;
};

// Requests to one terminal behind a link with one time limit and wakes.
class LinkRequester final : public vanta::Requester {
public:
    LinkRequester(MasterLink& link, milliseconds limit, vanta::WakeList wakes)
        : fLink(link), fLimit(limit), fWakes(std::move(wakes)) {}

    vanta::Answer Request(int terminal, const QByteArray& verb, const QList<QByteArray>& fields) override
    {
        return fLink.Request(terminal, verb, fields, fLimit, fWakes);
    }

private:
    MasterLink& fLink;
    milliseconds fLimit;
    vanta::WakeList fWakes;
};

} // namespace rvconv
