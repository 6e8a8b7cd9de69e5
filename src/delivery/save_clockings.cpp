#include "delivery/save_clockings.h"

#include "app/diagnostic_record.h"
#include "app/operator_service.h"
#include "delivery/interface_library.h"
#include "delivery/main_thread_post.h"
#include "log/event_log.h"
#include "log/messages.h"
#include "model/net.h"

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

void showRecoverButton()
{
    PostToMainThread([] { Operator().ShowRecoverButton(true); });
}

} // namespace

int32_t SaveClockings(int32_t& elementNo, const QByteArray& payload, int recordLength, int recordCount,
                      QByteArray& answer)
{
    answer.clear();
    int32_t r = save_result::kSaved;
    for (int k = 0; k < recordCount; ++k) {
        const qsizetype from = qsizetype(k) * recordLength;
        // A payload shorter than announced ends the records it holds.
        if (recordLength <= 0 || from >= payload.size())
            break;
        const QByteArray record = payload.mid(from, recordLength);
        LogEvent(LogLevel::Summary, elementNo, QString::fromLatin1(record));
        if (ReportDiagnostic(elementNo, record)) {
            LogEvent(LogLevel::Summary, elementNo, Msg("DiagReceived"));
            r = save_result::kSaved;
            continue;
        }
        onElement(elementNo, [](tElement& e) { e.AddReceived(1); });
        r = SaveClocking(elementNo, record, answer);
        switch (r) {
        case save_result::kSaved:
            LogEvent(LogLevel::Summary, elementNo, Msg("TransSaved"));
            onElement(elementNo, [](tElement& e) { e.AddSaved(); });
            break;
        case save_result::kProblem:
            LogEvent(LogLevel::Error, elementNo, Msg("TransProb"));
            showRecoverButton();
            break;
        case save_result::kDiscarded:
            LogEvent(LogLevel::Summary, elementNo, Msg("DllDiscarded"));
            showRecoverButton();
            break;
        case save_result::kFatal:
            LogEvent(LogLevel::Error, elementNo, Msg("DllProb"));
            return r;
        default:
            LogEvent(LogLevel::Error, elementNo, MsgFormat("InvRetCode", {r}));
            return r;
        }
    }
    return r;
}
