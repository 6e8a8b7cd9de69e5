#include "delivery/save_clockings.h"

#include "config/messages.h"
#include "config/options.h"
#include "delivery/clock_watch.h"
#include "delivery/delivery_counters.h"
#include "delivery/diagnostic_record.h"
#include "delivery/interface_library.h"
#include "delivery/main_thread_post.h"
#include "log/event_log.h"
#include "model/net.h"
#include "platform/operator_service.h"

#include <algorithm>
#include <atomic>
#include <functional>

namespace {

// Elements belong to the main thread; savers on other threads hand the
// counting over without waiting.
void onElement(int32_t elementNo, void (*change)(tElement&))
{
    PostToMainThread([elementNo, change] {
        if (tNet* root = NetRoot()) {
            if (tElement* element = root->FindById(elementNo))
                change(*element);
        }
    });
}

void logEvent(LogLevel level, int32_t elementNo, const std::function<QString()>& text)
{
    if (LogLevelTaken(level))
        LogEvent(level, elementNo, text());
}

void showRecoverButton()
{
    PostToMainThread([] { Operator().ShowRecoverButton(true); });
}

// A library that cannot file (a full disk) refuses the same clockings at every
// poll of every terminal until it can again: the log tells when that starts
// and when it ends, not each refusal.
std::atomic<bool> keptInTerminals{false};

void libraryAnswered(int32_t elementNo, int32_t result)
{
    const bool keeps = result != save_result::kSaved && result != save_result::kProblem
        && result != save_result::kDiscarded && result != save_result::kFatal;
    if (keptInTerminals.exchange(keeps) == keeps)
        return;
    if (keeps)
        logEvent(LogLevel::Error, elementNo, [result] { return MsgFormat("DllKept", {result}); });
    else
        logEvent(LogLevel::Error, elementNo, [] { return Msg("DllFilesAgain"); });
}

tDeliveryOutcome deliveryOutcome(int32_t result)
{
    switch (result) {
    case save_result::kSaved:
        return tDeliveryOutcome::Filed;
    case save_result::kDiscarded:
        return tDeliveryOutcome::Discarded;
    default:
        return tDeliveryOutcome::Failed;
    }
}

} // namespace

int32_t SaveClockings(int32_t& elementNo, const QByteArray& payload, int recordLength, int recordCount,
                      QByteArray& answer)
{
    answer.clear();
    // Without a usable length the payload is offered whole: the library files
    // or keeps what it gets, while dropping it would lose clockings that the
    // terminal is about to be told were taken.
    if (recordLength <= 0) {
        recordLength = static_cast<int>(payload.size());
        recordCount = std::min(recordCount, 1);
    }
    int32_t r = save_result::kSaved;
    for (int k = 0; k < recordCount; ++k) {
        const qsizetype from = qsizetype(k) * recordLength;
        // A payload shorter than announced ends with the records it holds.
        if (from >= payload.size())
            break;
        const QByteArray record = payload.mid(from, recordLength);
        logEvent(LogLevel::Summary, elementNo, [&record] { return QString::fromLatin1(record); });
        if (ReportDiagnostic(elementNo, record)) {
            logEvent(LogLevel::Summary, elementNo, [] { return Msg("DiagReceived"); });
            r = save_result::kSaved;
            continue;
        }
        onElement(elementNo, [](tElement& e) { e.AddReceived(1); });
        // The outcome is counted under the number the clocking came with, even
        // when the library changes it, so that each terminal's figures add up.
        const int32_t receivedAs = elementNo;
        CountDelivery(receivedAs, tDeliveryOutcome::Received);
        WatchClock(receivedAs, record);
        r = SaveClocking(elementNo, record, answer);
        libraryAnswered(elementNo, r);
        CountDelivery(receivedAs, deliveryOutcome(r));
        switch (r) {
        case save_result::kSaved:
            logEvent(LogLevel::Summary, elementNo, [] { return Msg("TransSaved"); });
            onElement(elementNo, [](tElement& e) { e.AddSaved(); });
            break;
        case save_result::kProblem:
            logEvent(LogLevel::Error, elementNo, [] { return Msg("TransProb"); });
            showRecoverButton();
            break;
        case save_result::kDiscarded:
            logEvent(LogLevel::Summary, elementNo, [] { return Msg("DllDiscarded"); });
            showRecoverButton();
            break;
        case save_result::kFatal:
            logEvent(LogLevel::Error, elementNo, [] { return Msg("DllProb"); });
            return r;
        default:
            return r;
        }
    }
    return r;
}
