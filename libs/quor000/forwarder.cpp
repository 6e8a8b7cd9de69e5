/*
 * Step decides on each call what the forwarder does. While the link is not up, it either waits for
 * fRetryAt or tries to connect. Once the link is up, it sends one batch of the spooled clockings
 * after fSentUpTo. Every path returns the time the next Step is due, and the caller sleeps until
 * then. Failed connections double the retry delay up to longestRetry, while a failed send drops
 * the link and starts again from firstRetry. Reports all pass through report, which calls the
 * callback on a link change or while clockings wait, and otherwise at most once per reportEvery.
 */
#include "forwarder.h"

#include <algorithm>
#include <utility>

namespace quor000 {

Forwarder::Forwarder(ClockingSpool& spool, ClockingServer& server, std::function<void(const ForwarderReport&)> report,
                     Pace pace)
    : fSpool(spool), fServer(server), fReport(std::move(report)), fPace(pace), fRetryDelay(pace.firstRetry)
{
}

Forwarder::Clock::time_point Forwarder::Step(Clock::time_point now)
{
    if (fLink != LinkState::Up) {
        if (now < fRetryAt) {
            reportIfDue(now);
            return std::min(fRetryAt, idleUntil());
        }
        return connect(now);
    }
    return send(now);
}

Forwarder::Clock::time_point Forwarder::connect(Clock::time_point now)
{
    if (!fServer.Connect()) {
        std::string error = fServer.LastError();
        fServer.Disconnect();
        fRetryAt = now + fRetryDelay;
        // With the default pace (firstRetry 1 s, longestRetry 10 s), successive failures wait 1,
        // 2, 4, 8, 10, 10 s.
        fRetryDelay = std::min(fRetryDelay * 2, fPace.longestRetry);
        // Only the first failure after start is a link change to Down. Once already Down, further
        // failures only report periodically.
        if (fLink == LinkState::Connecting)
            changeLink(LinkState::Down, now, std::move(error));
        else
            reportIfDue(now);
        return std::min(fRetryAt, idleUntil());
    }
    fRetryDelay = fPace.firstRetry;
    changeLink(LinkState::Up, now, {});
    return send(now);
}

Forwarder::Clock::time_point Forwarder::send(Clock::time_point now)
{
    const std::vector<SpooledClocking> batch = fSpool.After(fSentUpTo.load(), fPace.batchSize);
    if (batch.empty()) {
        // With nothing to send, a report is made only if the last one showed clockings waiting, so
        // one closing report shows the spool empty.
        if (fUnsentReported)
            reportIfDue(now);
        return idleUntil();
    }
    if (!fServer.Send(batch)) {
        std::string error = fServer.LastError();
        fServer.Disconnect();
        // A server that went away mid-batch is usually back soon: the first
        // retry comes quickly, later ones back off.
        fRetryAt = now + fPace.firstRetry;
        // After the quick first retry, a further failure waits twice firstRetry (2 s by default),
        // then keeps doubling.
        fRetryDelay = std::min(fPace.firstRetry * 2, fPace.longestRetry);
        changeLink(LinkState::Down, now, std::move(error));
        return std::min(fRetryAt, idleUntil());
    }
    // The position advances only after Send succeeds, so a failed batch is asked for and sent
    // again from the same point.
    fSentUpTo.store(batch.back().seq);
    reportIfDue(now);
    // Returning now asks for an immediate next Step, since more clockings may wait behind this
    // batch.
    return now;
}

void Forwarder::changeLink(LinkState next, Clock::time_point now, std::string error)
{
    fLink = next;
    report(now, true, std::move(error));
}

void Forwarder::reportIfDue(Clock::time_point now)
{
    // The value min marks that nothing was reported yet, so the first call always reports.
    if (fReportedAt == Clock::time_point::min() || now - fReportedAt >= fPace.reportEvery)
        report(now, false, {});
}

void Forwarder::report(Clock::time_point now, bool linkChanged, std::string error)
{
    ForwarderReport r;
    r.link = fLink;
    r.linkChanged = linkChanged;
    r.spool = fSpool.Summary(fSentUpTo.load());
    r.error = std::move(error);
    // Looked at, told or not: the summary is read once per period at most.
    fReportedAt = now;
    // Told on a link change, while clockings wait, or once right after they stop waiting, so the
    // callback sees depth return to zero.
    const bool told = linkChanged || r.spool.depth > 0 || fUnsentReported;
    fUnsentReported = r.spool.depth > 0;
    if (told && fReport)
        fReport(r);
}

// While clockings were last seen waiting, the next report is due anyway.
Forwarder::Clock::time_point Forwarder::idleUntil() const
{
    // Only while clockings were last seen waiting does the idle wait end at the next periodic
    // report; otherwise nothing but a wake brings work.
    return fUnsentReported ? fReportedAt + fPace.reportEvery : Clock::time_point::max();
}

} // namespace quor000
