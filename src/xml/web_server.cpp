/*
 * Serves the terminals' clocking posts through the HTTP library. onClocking copies each request
 * and calls HandleClockingRequest. That function checks the program and server are accepting,
 * deciphers the body when enciphering is on, parses it and checks the system id. It then finds the
 * target element on the main thread and passes the data to SaveClockings. The answer is enciphered
 * and copied into library memory for the response. StartWebServer and StopWebServer start and stop
 * both the library's server and the main-thread call service.
 */
#include "xml/web_server.h"

#include "config/messages.h"
#include "delivery/main_thread_post.h"
#include "delivery/save_clockings.h"
#include "delivery/interface_library.h"
#include "log/event_log.h"
#include "log/fatal_stop.h"
#include "model/net.h"
#include "platform/acquisition_context.h"
#include "platform/web_accepting.h"
#include "xml/clocking_post.h"
#include "xml/http_library.h"
#include "xml/main_thread_call.h"
#include "xml/xml_options.h"
#include "xml/xml_term.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

const QByteArray kDataFollows = QByteArrayLiteral("Data follows");

// Where a clocking belongs, found on the main thread.
struct tTarget {
    // Unavailable is the default and also covers a main thread that no longer serves calls.
    enum class Outcome { Found, UndefTerminal, UndefId, Disabled, Unavailable };
    Outcome outcome = Outcome::Unavailable;
    int32_t elementNo = 0;
    QByteArray relayId;
    bool logEnabled = true;
};

// Steps of the handler that look at the tree: the terminal by its NAME, the
// element the clocking belongs to (by head address, or by element number
// when the head is not two characters), whether the terminal is enabled.
tTarget findTarget(const tClockingPost& post)
{
    tTarget target;
    const QString name = QString::fromUtf8(post.term);
    // Tree lookups happen on the main thread while this handler thread waits.
    const bool called = CallOnMainThread([&] {
        tNet* root = NetRoot();
        tElement* found = root ? root->FindByName(name) : nullptr;
        auto* terminal = dynamic_cast<tXmlTerm*>(found);
        if (!terminal) {
            target.outcome = tTarget::Outcome::UndefTerminal;
            return;
        }
        tElement* element = terminal;
        if (terminal->XmlKind() != xml_kind::kSingle) {
            bool isNumber = false;
            // A head that is not a number counts as 0. A two-character head is matched to a
            // child's address, any other length to a child's element number: "03" finds the head
            // at address 3, "1234" the child numbered 1234.
            int n = post.head.toInt(&isNumber);
            if (!isNumber)
                n = 0;
            const bool byAddress = post.head.size() == 2;
            const auto it = std::find_if(terminal->fChildren.begin(), terminal->fChildren.end(),
                                         [&](const tElement* child) {
                                             return byAddress ? child->GetAddress() == n : child->fId == n;
                                         });
            if (it == terminal->fChildren.end()) {
                target.outcome = tTarget::Outcome::UndefId;
                return;
            }
            element = *it;
            target.relayId = QByteArray::number(element->GetAddress());
        } else {
            target.relayId = QByteArrayLiteral("0");
        }
        // Enabling is checked after the head lookup, so an unknown head on a disabled terminal
        // answers "Undef Id".
        if (!terminal->EnabledInTree()) {
            target.outcome = tTarget::Outcome::Disabled;
            return;
        }
        target.outcome = tTarget::Outcome::Found;
        target.elementNo = element->fId;
        target.logEnabled = element->LogEnabledInTree();
    });
    if (!called)
        target.outcome = tTarget::Outcome::Unavailable;
    return target;
}

tWebAnswer answer(const tXmlOptions& options, int status, const QByteArray& statusText, QByteArray body,
                  bool keepAlive)
{
    // Only the body is enciphered, not the status text.
    if (options.Critto)
        CryptBody(body, options.Chiave, false);
    return {status, statusText, std::move(body), keepAlive};
}

tWebAnswer page(const tXmlOptions& options, int status, const char* text)
{
    // Text pages always close the connection.
    return answer(options, status, kDataFollows, WebPage(text), false);
}

tWebAnswer save(const tXmlOptions& options, const tTarget& target, const QByteArray& data, bool keepAlive)
{
    int32_t elementNo = target.elementNo;
    QByteArray reply;
    const int32_t result = SaveClockings(elementNo, data, static_cast<int>(data.size()), 1, reply);
    // kSaved logs the reply only when the element's log is enabled. kProblem answers an error page
    // with status 200 and keeps the connection as asked. kDiscarded answers OK with an empty
    // reply, which gives the declaration line alone.
    switch (result) {
    case save_result::kSaved:
        if (target.logEnabled)
            LogEvent(LogLevel::Summary, elementNo, QString::fromLatin1(reply));
        return answer(options, 200, QByteArrayLiteral("OK"), ClockingAnswer(target.relayId, reply), keepAlive);
    case save_result::kProblem:
        return answer(options, 200, kDataFollows, WebPage("Error saving data"), keepAlive);
    case save_result::kDiscarded:
        return answer(options, 200, QByteArrayLiteral("OK"), ClockingAnswer(target.relayId, {}), keepAlive);
    case save_result::kFatal:
        // Late answers are ignored from now on; the message and the end are
        // the main thread's.
        SetTerminating(true);
        PostToMainThread([] { FatalStop(QStringLiteral("ErrAbort")); });
        // An answer with status 0 is left out of the response by fill and closes the connection.
        return {};
    default:
        return {};
    }
}

bool wantsKeepAlive(const QuorHTTPRequest& request)
{
    // The count is clamped to the header array's size; the comparison ignores case and is bounded
    // by the value field.
    const int count = std::min<int>(request.headerCount, QUORHTTP_MAX_HEADERS);
    for (int i = 0; i < count; ++i) {
        const QuorHTTPHeader& header = request.headers[i];
        if (header.kind == QUORHTTP_HEADER_CONNECTION
            && qstrnicmp(header.value, "Keep-Alive", sizeof header.value) == 0)
            return true;
    }
    return false;
}

void fill(QuorHTTPResponse& response, const tWebAnswer& answer)
{
    response.status = static_cast<int16_t>(answer.status);
    // Status 0 leaves the rest of the response as the library gave it.
    if (answer.status == 0)
        return;
    qstrncpy(response.statusText, answer.statusText.constData(), sizeof response.statusText);
    response.body = LibraryBuffer(answer.body);
    // No buffer means an empty body, not a length without data.
    response.bodyLength = response.body ? static_cast<int32_t>(answer.body.size()) : 0;
    if (answer.keepAlive) {
        QuorHTTPHeader& header = response.headers[response.headerCount++];
        header.kind = QUORHTTP_HEADER_CONNECTION;
        qstrncpy(header.value, "Keep-Alive", sizeof header.value);
    }
}

int32_t onClocking(void*, QuorHTTPRequest* request, QuorHTTPResponse* response, void*)
{
    tWebRequest incoming;
    // The body is copied before handling, so nothing later keeps the library's request memory.
    if (request->body && request->bodyLength > 0)
        incoming.body = QByteArray(request->body, request->bodyLength);
    incoming.keepAlive = wantsKeepAlive(*request);
    const tWebAnswer result = HandleClockingRequest(incoming);
    fill(*response, result);
    // The connection is kept only when the answer asks for it, so fatal and empty answers close
    // it.
    return result.keepAlive ? QUORHTTP_KEEP_CONNECTION : QUORHTTP_CLOSE_CONNECTION;
}

int32_t onAccept(const char*, uint16_t, uint16_t)
{
    return -1;
}

void onError(int32_t, int32_t, const char*, uint16_t, int32_t) {}

// The addresses the terminals were told to post to, each once.
QByteArray bindAddresses(const tXmlOptions& options)
{
    QStringList addresses;
    // Takes the trimmed primary and secondary addresses, drops empty ones, keeps a repeat once and
    // joins them with commas; if both are empty the list is empty.
    for (const QString& address : {options.indirizzoPrimario.trimmed(), options.indirizzoSecondario.trimmed()}) {
        if (!address.isEmpty() && !addresses.contains(address))
            addresses << address;
    }
    return addresses.join(u',').toLatin1();
}

bool serverRunning = false;

} // namespace

tWebAnswer HandleClockingRequest(const tWebRequest& request)
{
    const tXmlOptions options = XmlOptions();
    // These two checks come before deciphering, so a stopping program or a closed server costs no
    // further work.
    if (Terminating())
        return page(options, 500, "Program terminated");
    if (!WebAccepting())
        return page(options, 500, "Server unavailable");
    QByteArray body = request.body;
    // Deciphering works on a copy; when it cannot run, the body is parsed as received.
    if (options.Critto)
        CryptBody(body, options.Chiave, true);
    const tClockingPost post = ParseClockingPost(body);
    if (post.sys != options.SystemId.toUtf8())
        return page(options, 200, "Invalid sys id");
    const tTarget target = findTarget(post);
    switch (target.outcome) {
    case tTarget::Outcome::Unavailable:
        return page(options, 500, "Server unavailable");
    case tTarget::Outcome::UndefTerminal:
        return page(options, 200, "Undef terminal");
    case tTarget::Outcome::UndefId:
        return page(options, 200, "Undef Id");
    case tTarget::Outcome::Disabled:
        return page(options, 200, "terminal disabled");
    case tTarget::Outcome::Found:
        break;
    }
    return save(options, target, post.data, request.keepAlive);
}

bool StartWebServer()
{
    const tHttpEntries* http = HttpLibrary();
    const tXmlOptions options = XmlOptions();
    bool isNumber = false;
    // A Servizio value that is not a number gives port 0.
    int port = options.Servizio.trimmed().toInt(&isNumber);
    if (!isNumber)
        port = 0;
    // Calls are served again before the server starts, so handler threads can reach the main
    // thread after an earlier StopWebServer.
    ServeMainThreadCalls();
    // A port or limit the library's fields cannot hold is refused rather than
    // cut to some other port.
    if (!http || port < 0 || port > 65535 || options.MaxConnections < 1 || options.MaxConnections > 65535
        || http->StartEx(static_cast<uint16_t>(port), static_cast<uint16_t>(options.MaxConnections), &onAccept,
                         &onError, bindAddresses(options).constData())
            == 0) {
        ShowMsg(QStringLiteral("WebErrCreate"));
        return false;
    }
    // This is set as soon as StartEx succeeds, so StopWebServer stops the server even when the
    // handler could not be set.
    serverRunning = true;
    if (http->SetHandler("/timbra", &onClocking) == 0) {
        ShowMsg(QStringLiteral("WebHandlerCreate"));
        return false;
    }
    return true;
}

void StopWebServer()
{
    // Main-thread calls are stopped before the library, so any handler thread waiting on the main
    // thread is released with false.
    StopMainThreadCalls();
    const tHttpEntries* http = HttpLibrary();
    if (serverRunning && http)
        http->Stop();
    serverRunning = false;
}
