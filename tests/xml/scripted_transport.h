#pragma once

#include "xml/xml_transport.h"

#include <deque>
#include <optional>

// The client's exchanges against a script, on the caller's thread: state
// replies and HTTP outcomes are taken in order (an empty reply and a
// completed exchange once the script is used up), and what was sent is kept.
class ScriptedTransport final : public tXmlTransport {
public:
    std::deque<std::optional<QByteArray>> stateReplies;
    std::deque<tHttpOutcome> httpOutcomes;
    QStringList stateRequests; // "address:port message"
    QList<tHttpCall> calls;
    QList<int> pauses;

    std::optional<QByteArray> StateRequest(const QString& address, int port, const QByteArray& message,
                                           int waitMs) override
    {
        stateRequests << QStringLiteral("%1:%2 %3").arg(address).arg(port).arg(QString::fromLatin1(message));
        lastWaitMs = waitMs;
        if (stateReplies.empty())
            return QByteArray();
        std::optional<QByteArray> reply = stateReplies.front();
        stateReplies.pop_front();
        return reply;
    }

    tHttpOutcome Http(const tHttpCall& call) override
    {
        calls << call;
        if (httpOutcomes.empty())
            return Completed({});
        tHttpOutcome outcome = httpOutcomes.front();
        httpOutcomes.pop_front();
        return outcome;
    }

    bool Pause(int ms) override
    {
        pauses << ms;
        return true;
    }

    static tHttpOutcome Completed(const QByteArray& body)
    {
        tHttpOutcome outcome;
        outcome.end = tHttpOutcome::End::Completed;
        outcome.status = 200;
        outcome.body = body;
        return outcome;
    }
    static tHttpOutcome Ended(tHttpOutcome::End end, int error = 0)
    {
        tHttpOutcome outcome;
        outcome.end = end;
        outcome.error = error;
        return outcome;
    }

    int lastWaitMs = 0;
};

// Runs every exchange at once on the caller's thread against one transport.
class InlineBackend final : public tXmlBackend {
public:
    explicit InlineBackend(tXmlTransport& transport) : fTransport(transport) {}
    void Run(std::function<void(tXmlTransport&)> exchange) override
    {
        ++runs;
        exchange(fTransport);
    }
    void Stop() override {}
    int runs = 0;

private:
    tXmlTransport& fTransport;
};
