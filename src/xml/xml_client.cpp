/*
 * Runs the exchanges the monitor has with its XML terminals. CheckSchedule, called on the main
 * thread, starts at most one exchange per call. A Start function marks the element busy, copies
 * what the worker needs into a tTarget, and hands a lambda to XmlBackend. The workers
 * (tStateCheck, sendTime, sendFile, sendProgram) talk to the terminal through tXmlTransport and
 * send every log line and element change back through onElement, which finds the element by id on
 * the main thread. The last change each worker makes clears fBusy. File and program uploads share
 * one multipart body, enciphered with the options' key when Critto is set.
 */
#include "xml/xml_client.h"

#include "config/files.h"
#include "config/messages.h"
#include "config/options.h"
#include "engine/file_queue.h"
#include "log/event_log.h"
#include "model/net.h"
#include "platform/client_reply.h"
#include "platform/web_accepting.h"
#include "xml/http_library.h"
#include "xml/main_thread_call.h"
#include "xml/xml_config.h"
#include "xml/xml_lookup.h"
#include "xml/xml_options.h"
#include "xml/xml_term.h"
#include "xml/xml_transport.h"
#include "xml/xterm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

// What a worker knows of its element, taken on the main thread at its start.
struct tTarget {
    // Used by id alone from the worker side, so each change can look the element up again on the
    // main thread and finds nothing if it has gone.
    int32_t id = 0;
    QString address;
    // "NN" of the requests: the address of a terminal child, 00 for a device.
    QByteArray nn;
    // True only for a tXmlTerm of kind kMulti; it selects the head-by-head reading of the state
    // reply.
    bool multi = false;
    // One child of a multi-head device, copied so that the worker never walks fChildren itself.
    struct Head {
        int32_t id;
        int address;
    };
    // Filled in fChildren order; multiState relies on HeadsWorking answering in this same order.
    std::vector<Head> heads;
};

// Left-pads with zeros to at least two characters: 4 gives "04" and 12 stays "12"; a value of
// three or more digits is not cut.
QByteArray twoDigits(int value)
{
    return QByteArray::number(value).rightJustified(2, '0');
}

// Must run on the main thread, because it reads the element and its children; the copy it returns
// is what the worker lambda captures by value.
tTarget targetOf(tElement& element)
{
    tTarget target;
    target.id = element.fId;
    target.address = element.GetIpAddress();
    // A terminal child at address 4 gives "04"; any other element is addressed as "00".
    target.nn = element.IsTerminal() ? twoDigits(element.GetAddress()) : QByteArrayLiteral("00");
    // A failed cast, meaning the element is not an XML device, leaves multi false and heads empty.
    const auto* device = dynamic_cast<const tXmlTerm*>(&element);
    target.multi = device && device->XmlKind() == xml_kind::kMulti;
    if (target.multi) {
        for (const tElement* head : element.fChildren)
            target.heads.push_back({head->fId, head->GetAddress()});
    }
    return target;
}

// A worker's changes to an element, made on the main thread; nothing when
// the element is gone or the program is ending.
void onElement(int32_t id, const std::function<void(tElement&)>& change)
{
    CallOnMainThread([&] {
        if (tElement* element = NetRoot() ? NetRoot()->FindById(id) : nullptr)
            change(*element);
    });
}

// The event is logged against the element with this id, and is dropped like any other change when
// that element is no longer found.
void log(int32_t id, LogLevel level, const QString& text)
{
    onElement(id, [&](tElement& element) { element.LogEvent(level, id, text); });
}

QString withValue(const char* key, const QByteArray& value)
{
    // The message text for key, a space, then the raw bytes of value read as Latin-1.
    return Msg(QString::fromLatin1(key)) + u' ' + QString::fromLatin1(value);
}

// body is taken by value, so the caller's bytes stay plain; the false flag ciphers and
// uploadReply's true flag deciphers.
QByteArray enciphered(QByteArray body, const tXmlOptions& options)
{
    if (options.Critto)
        CryptBody(body, options.Chiave, false);
    return body;
}

tHttpCall upload(const tTarget& target, const QByteArray& kind, const QString& remoteName,
                 const QByteArray& content, const tXmlOptions& options)
{
    tHttpCall call;
    call.address = target.address;
    // The port, path and headers match UploadConfiguration's; they differ only in the kind passed
    // to FormUploadBody and in the key.
    call.port = TerminalHttpPort();
    call.path = QByteArrayLiteral("/files");
    call.headers = {{QUORHTTP_HEADER_LINE, UploadNameHeader(remoteName)},
                    {QUORHTTP_HEADER_CONTENT_TYPE, UploadContentType()}};
    call.body = enciphered(FormUploadBody(kind, remoteName, content), options);
    call.timeoutSeconds = options.TimeoutFiles;
    // Fixed at 300 seconds, while the connection timeout comes from TimeoutFiles.
    call.waitSeconds = 300;
    return call;
}

// The reply body of a completed upload, deciphered as its request was
// enciphered; empty for any other end.
QByteArray uploadReply(const tHttpOutcome& outcome, const tXmlOptions& options)
{
    // A refused, failed or unfinished call gives an empty reply, which UploadAccepted then has to
    // reject.
    if (outcome.end != tHttpOutcome::End::Completed)
        return {};
    QByteArray reply = outcome.body;
    if (options.Critto)
        CryptBody(reply, options.Chiave, true);
    return reply;
}

// Keeps the terminal's text on one line for the event log and for the client answer.
QString withoutLineEnds(QString text)
{
    return text.remove(u'\r').remove(u'\n');
}

// ---------------------------------------------------------------- state check

class tStateCheck {
public:
    // periodic only chooses which send message is logged.
    tStateCheck(tXmlTransport& transport, tTarget target, bool periodic)
        : fTransport(transport), fTarget(std::move(target)), fPeriodic(periodic)
    {
    }

    // Loops while fAttempts is above zero: a success sets it to 0; a first failure pauses and sets
    // it to 1; a second failure marks the element in error and sets it to 0.
    void Run()
    {
        // For nn "04" the request is "READ STATUS SH 04".
        const QByteArray message = "READ STATUS SH " + fTarget.nn;
        while (fAttempts > 0) {
            log(fTarget.id, LogLevel::Summary, withValue(fPeriodic ? "XmlSendPeriodic" : "XmlSendStart", message));
            // An empty optional means no reply came within kStateReplyMs.
            const std::optional<QByteArray> reply =
                fTransport.StateRequest(fTarget.address, TerminalUdpPort(), message, kStateReplyMs);
            if (!reply) {
                log(fTarget.id, LogLevel::Error, Msg("XmlTimeout"));
                report(fTarget.id, false);
                // The loop condition is tested again after outcome has changed fAttempts, so this
                // goes either to the second attempt or out of the loop.
                continue;
            }
            log(fTarget.id, LogLevel::Summary, withValue("XmlAnswerReceived", *reply));
            if (fTarget.multi)
                multiState(*reply);
            else
                report(fTarget.id, reply->size() == 10);
        }
        // Runs whatever the attempts ended in, so that the element leaves its start check and is
        // free for the next job.
        onElement(fTarget.id, [](tElement& element) {
            element.fStatusCheck = false;
            element.fBusy = false;
        });
    }

private:
    void report(int32_t id, bool ok)
    {
        log(id, ok ? LogLevel::Summary : LogLevel::Error, Msg(ok ? "XmlAnswOk" : "XmlDispNonOk"));
        outcome(id, ok);
    }

    // A terminal is marked in error only after two failed attempts.
    void outcome(int32_t id, bool ok)
    {
        if (ok) {
            onElement(id, [](tElement& element) { element.ClearError(); });
            fAttempts = 0;
        } else if (fAttempts == 2) {
            fAttempts = fTransport.Pause(kSecondAttemptMs) ? 1 : 0;
        } else {
            fAttempts = 0;
            onElement(id, [](tElement& element) { element.SetInError(); });
        }
    }

    // The device itself answered, so it is cleared first; outcome(true) also sets fAttempts to 0,
    // so a multi device is asked only once per check.
    void multiState(const QByteArray& reply)
    {
        outcome(fTarget.id, true);
        std::vector<int> addresses;
        for (const tTarget::Head& head : fTarget.heads)
            addresses.push_back(head.address);
        // Addresses are passed in fTarget.heads order, so the i-th flag belongs to heads[i].
        const std::optional<std::vector<bool>> working = HeadsWorking(reply, addresses);
        if (!working) {
            log(fTarget.id, LogLevel::Error, Msg("XmlAnswErr"));
            // A reply too short to read marks the whole device in error and leaves its heads as
            // they were.
            onElement(fTarget.id, [](tElement& element) { element.SetInError(); });
            return;
        }
        for (std::size_t i = 0; i < fTarget.heads.size(); ++i) {
            const bool ok = (*working)[i];
            // Each head is logged and changed under its own id, not the device's.
            log(fTarget.heads[i].id, ok ? LogLevel::Summary : LogLevel::Error, Msg(ok ? "XmlDispOk" : "XmlDispNonOk"));
            onElement(fTarget.heads[i].id, [ok](tElement& element) {
                if (ok)
                    element.ClearError();
                else
                    element.SetInError();
            });
        }
    }

    tXmlTransport& fTransport;
    tTarget fTarget;
    bool fPeriodic;
    // 2 means no attempt has failed yet.
    int fAttempts = 2;
};

// ---------------------------------------------------------------- time

void sendTime(tXmlTransport& transport, const tTarget& target, bool legal, const QByteArray& data,
              const tXmlOptions& options)
{
    // The log, the form's "id" field and the flag cleared on success are all chosen by legal.
    log(target.id, LogLevel::Detail, Msg(legal ? "XmlSendLegal" : "XmlSendTime"));
    const QByteArray form = "term=" + target.nn + "&id=" + (legal ? "08" : "01") + "&dati=" + data;
    log(target.id, LogLevel::Detail, QString::fromLatin1(form));
    tHttpCall call;
    call.address = target.address;
    call.port = TerminalHttpPort();
    call.path = QByteArrayLiteral("/command");
    call.headers = {{QUORHTTP_HEADER_CACHE, QByteArrayLiteral("no-cache")}};
    // The whole line, including the password field and the trailing CRLF, is enciphered when
    // Critto is set.
    call.body = enciphered("pwd=tarvis&" + form + "\r\n", options);
    call.timeoutSeconds = 10;
    call.waitSeconds = 6;
    const tHttpOutcome outcome = transport.Http(call);
    // A refused connection is logged twice: once as refused, then as the general time error below.
    if (outcome.end == tHttpOutcome::End::Refused)
        log(target.id, LogLevel::Error, Msg("XmlSendRefused"));
    const bool sent = outcome.end == tHttpOutcome::End::Completed;
    if (!sent)
        log(target.id, LogLevel::Error, Msg("XmlTimeErr"));
    // The lambda captures sent and legal by reference.
    onElement(target.id, [&](tElement& element) {
        if (sent) {
            element.ClearError();
            element.LogEvent(LogLevel::Detail, element.fId, Msg("XmlTimeOk"));
            (legal ? element.fSendLegal : element.fSendTime) = false;
        } else {
            element.SetInError();
        }
        element.fBusy = false;
    });
}

// ---------------------------------------------------------------- files

// A file the terminal did not take goes to SCARTI, so that it is not sent
// again and again.
void discard(const tTarget& target, const QString& path)
{
    // The same file name inside DiscardFolder.
    const QString kept = DiscardFolder() + QFileInfo(path).fileName();
    QDir().mkpath(DiscardFolder());
    // An earlier discarded file of the same name is removed first, since QFile::rename does not
    // overwrite. If that removal fails, the file stays queued.
    if (QFile::exists(kept) && !QFile::remove(kept)) {
        log(target.id, LogLevel::Error, Msg("XmlSendFileNotDeleted"));
        return;
    }
    if (!QFile::rename(path, kept))
        log(target.id, LogLevel::Error, Msg("XmlSendFileNotDeleted"));
}

void sendFile(tXmlTransport& transport, const tTarget& target, const QString& path, const QString& remoteName,
              const tXmlOptions& options)
{
    QFile file(path);
    // A file that cannot be read is neither sent nor moved; it stays in the queue for a later call
    // of CheckSchedule.
    const bool read = file.open(QIODevice::ReadOnly);
    const QByteArray content = read ? file.readAll() : QByteArray();
    file.close();
    log(target.id, LogLevel::Summary, Msg("XmlSendFile") + u' ' + path);
    bool sent = false;
    if (read) {
        const tHttpOutcome outcome = transport.Http(upload(target, upload_kind::kFile, remoteName, content, options));
        if (outcome.end == tHttpOutcome::End::Refused)
            log(target.id, LogLevel::Error, Msg("XmlSendRefused"));
        // Accepted only when the deciphered reply has a resp/file element with rc 1.
        sent = UploadAccepted(uploadReply(outcome, options), false);
    }
    if (sent) {
        log(target.id, LogLevel::Summary, Msg("XmlSendFileOk"));
        // A sent file is deleted so the queue moves on to the next one.
        QFile::remove(path);
    } else {
        log(target.id, LogLevel::Error, Msg("XmlSendFileErr"));
        if (read)
            discard(target, path);
    }
    onElement(target.id, [](tElement& element) { element.fBusy = false; });
}

// Unlike sendFile, the file is never moved or deleted, and the client gets an answer whichever way
// it ends.
void sendProgram(tXmlTransport& transport, const tTarget& target, const QString& path, const QString& remoteName,
                 const tXmlOptions& options, tClientHandle client)
{
    QFile file(path);
    QString text;
    bool sent = false;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray content = file.readAll();
        file.close();
        log(target.id, LogLevel::Summary, Msg("XmlSendProgram") + u' ' + path);
        const tHttpOutcome outcome =
            transport.Http(upload(target, upload_kind::kProgram, remoteName, content, options));
        const QByteArray reply = uploadReply(outcome, options);
        switch (outcome.end) {
        case tHttpOutcome::End::Completed:
            // On completion the terminal's own deciphered reply becomes the text passed on to the
            // client.
            text = QString::fromLatin1(reply);
            break;
        case tHttpOutcome::End::Refused:
            text = Msg("XmlSendRefused");
            break;
        default:
            // The transport's error number follows the message, e.g. "<XmlCommError text> 10060".
            text = Msg("XmlCommError") + u' ' + QString::number(outcome.error);
            break;
        }
        sent = UploadAccepted(reply, false);
    } else {
        // The path is put into the FileNotFound message; no connection is made.
        text = MsgFormat("FileNotFound", {path});
    }
    if (sent) {
        log(target.id, LogLevel::Summary, Msg("XmlSendFileOk"));
    } else {
        log(target.id, LogLevel::Error, Msg("XmlSendFileErr"));
        log(target.id, LogLevel::Error, withoutLineEnds(text));
    }
    // The second field is always "0", even for a program sent on behalf of a head.
    const QStringList answer{QStringLiteral("SENDFILE"), QStringLiteral("0"),
                             sent ? QStringLiteral("OK") : QStringLiteral("KO"), withoutLineEnds(text)};
    // The client is answered on the main thread; the lambda captures client and answer by
    // reference.
    CallOnMainThread([&] { ReplyToClient(client, answer); });
    onElement(target.id, [sent](tElement& element) {
        if (sent)
            element.ClearError();
        else
            element.SetInError();
        element.fBusy = false;
    });
}

} // namespace

// Twelve characters, each field two digits: year % 100 keeps the last two digits, and a month of 3
// becomes "03".
QByteArray TimeText(platform::tDateTime now)
{
    const platform::DateFields d = platform::DecodeDate(now);
    const platform::TimeFields t = platform::DecodeTime(now);
    return twoDigits(d.year % 100) + twoDigits(d.month) + twoDigits(d.day) + twoDigits(t.hour) + twoDigits(t.minute)
        + twoDigits(t.second);
}

// Twenty characters: four pairs for the change moment (month, day, hour, minute), five pairs for
// the new moment (year, month, day, hour, minute), then "00". Both moments take the date from
// LegalDay.
QByteArray LegalText(const tOptions& options)
{
    const platform::DateFields day = platform::DecodeDate(options.LegalDay);
    const platform::TimeFields change = platform::DecodeTime(options.LegalTime);
    const platform::TimeFields fresh = platform::DecodeTime(options.LegalNewTime);
    return twoDigits(day.month) + twoDigits(day.day) + twoDigits(change.hour) + twoDigits(change.minute)
        + twoDigits(day.year % 100) + twoDigits(day.month) + twoDigits(day.day) + twoDigits(fresh.hour)
        + twoDigits(fresh.minute) + "00";
}

QString RemoteFileName(const tElement& element)
{
    // Any fFileKind other than kMulti or 3 gives "00.dat".
    switch (element.fFileKind) {
    case xml_kind::kMulti:
        return QStringLiteral("rm5100.dat");
    case 3:
        // The element's address, two digits: address 5 gives "05.dat".
        return QString::fromLatin1(twoDigits(element.GetAddress())) + QStringLiteral(".dat");
    default:
        return QStringLiteral("00.dat");
    }
}

std::optional<std::vector<bool>> HeadsWorking(const QByteArray& reply, const std::vector<int>& addresses)
{
    const bool longForm = reply.startsWith('S');
    // The long form needs at least 20 bytes and the short form at least 10; anything shorter gives
    // nullopt for every head.
    if (reply.size() < (longForm ? 20 : 10))
        return std::nullopt;
    const qsizetype first = longForm ? 13 : 6;
    const QByteArray notWorking = longForm ? QByteArrayLiteral("012") : QByteArrayLiteral("-012?V");
    std::vector<bool> working;
    for (int address : addresses) {
        // For the long form, address 3 gives position 16, which is reply[15]. For the short form,
        // address 2 gives position 8, which is reply[7].
        const qsizetype position = first + address; // counted from 1
        // A position outside the reply counts as not working, and so does a character in
        // notWorking.
        working.push_back(position >= 1 && position <= reply.size() && !notWorking.contains(reply[position - 1]));
    }
    return working;
}

bool UploadAccepted(const QByteArray& reply, bool configuration)
{
    try {
        // A tMsgError thrown while parsing or searching is treated as not taken.
        const QDomDocument document = ParseXml(reply);
        const auto accepted = configuration ? MakeOr(MakeTerm(QStringLiteral("rc"), QStringLiteral("170")),
                                                     MakeTerm(QStringLiteral("rc"), QStringLiteral("171")))
                                            : MakeTerm(QStringLiteral("rc"), QStringLiteral("1"));
        // Only the first resp/file node with a matching rc attribute needs to exist.
        return !FindNode(document, QStringLiteral("resp/file"), accepted.get()).isNull();
    } catch (const tMsgError&) {
        return false;
    }
}

void StopXmlClient()
{
    // Main-thread calls are stopped before the backend waits for its workers. A worker blocked in
    // CallOnMainThread would otherwise wait on a main thread that is itself waiting in Stop.
    StopMainThreadCalls();
    XmlBackend().Stop();
}

QString UploadConfiguration(tXmlTransport& transport, const QString& address, const QByteArray& document,
                            int timeoutSeconds, int waitSeconds)
{
    const QString remoteName = QStringLiteral("config.xml");
    QByteArray body = FormUploadBody(upload_kind::kConfiguration, remoteName, document);
    // Always the built-in key, whatever Critto says; the reply is deciphered with the same key.
    CryptBody(body, kConfigurationKey, false);
    tHttpCall call;
    // The address is trimmed here but not in targetOf.
    call.address = address.trimmed();
    call.port = TerminalHttpPort();
    call.path = QByteArrayLiteral("/files");
    call.headers = {{QUORHTTP_HEADER_LINE, UploadNameHeader(remoteName)},
                    {QUORHTTP_HEADER_CONTENT_TYPE, UploadContentType()}};
    call.body = body;
    call.timeoutSeconds = timeoutSeconds;
    call.waitSeconds = waitSeconds;
    const tHttpOutcome outcome = transport.Http(call);
    switch (outcome.end) {
    case tHttpOutcome::End::NoEnd:
        return Msg("XmlTimeout");
    case tHttpOutcome::End::Refused:
        return Msg("XmlSendRefused");
    case tHttpOutcome::End::Failed:
        return Msg("XmlCommError") + u' ' + QString::number(outcome.error);
    case tHttpOutcome::End::Completed:
        break;
    }
    QByteArray reply = outcome.body;
    CryptBody(reply, kConfigurationKey, true);
    // Empty means taken, rc 170 or 171; otherwise the deciphered reply is returned on one line
    // after the communication error message.
    return UploadAccepted(reply, true) ? QString() : Msg("XmlCommError") + u' ' + withoutLineEnds(QString::fromLatin1(reply));
}

// Runs one rule per call: start check, daylight-saving change, time, first queued file, then the
// periodic check. The time and daylight-saving sends wait while the element is in error; their
// flags stay set until a send succeeds.
void CheckSchedule(tElement& element, platform::tDateTime now)
{
    if (element.fStatusCheck) {
        StartStatusCheck(element, false);
        return;
    }
    if (element.fSendLegal && !element.InError()) {
        StartTimeSend(element, true);
        return;
    }
    if (element.fSendTime && !element.InError()) {
        StartTimeSend(element, false);
        return;
    }
    const QStringList files = QueuedFilesOf(element.fId);
    if (!files.isEmpty()) {
        StartFileSend(element, files.first(), RemoteFileName(element));
        return;
    }
    const tXmlOptions options = XmlOptions();
    // fTestInterval 1 or 2 picks a poll timer; any other value gives 0, which turns the periodic
    // check off.
    const int minutes = element.fTestInterval == 1 ? options.PollTimer1
        : element.fTestInterval == 2              ? options.PollTimer2
                                                  : 0;
    // The interval is added as a fraction of a day: 30 minutes adds 30 / 1440 ≈ 0.0208, and the
    // check is due once fLastCheck plus that is no longer after now.
    if (minutes <= 0 || element.fLastCheck + minutes / (24.0 * 60.0) > now)
        return;
    const platform::tDateTime last = element.fLastCheck;
    element.fLastCheck = now;
    // When fLastCheck was 0, it is only set to now, so the first periodic check comes one interval
    // later.
    if (last != 0)
        StartStatusCheck(element, true);
}

void StartStatusCheck(tElement& element, bool periodic)
{
    element.fBusy = true;
    // The target is taken on the main thread before the worker starts; the worker sees no later
    // change to the element.
    XmlBackend().Run([target = targetOf(element), periodic](tXmlTransport& transport) {
        tStateCheck(transport, target, periodic).Run();
    });
}

void StartTimeSend(tElement& element, bool legal)
{
    element.fBusy = true;
    // The text is built on the main thread, at start time, not when the worker sends it.
    const QByteArray data = legal ? LegalText(Options()) : TimeText(platform::Clock::Now());
    // The options are copied into the lambda so that the worker keeps the values of this moment.
    XmlBackend().Run([target = targetOf(element), legal, data, options = XmlOptions()](tXmlTransport& transport) {
        sendTime(transport, target, legal, data, options);
    });
}

// The element is busy before the worker starts, so that the next tick does
// not start a second exchange for it.
void StartFileSend(tElement& element, const QString& path, const QString& remoteName)
{
    element.fBusy = true;
    XmlBackend().Run(
        [target = targetOf(element), path, remoteName, options = XmlOptions()](tXmlTransport& transport) {
            sendFile(transport, target, path, remoteName, options);
        });
}

// Unlike the other Start functions, this one checks fBusy itself and answers the client when it
// cannot start.
void StartProgramSend(int32_t elementNo, const QString& fileName, tClientHandle client)
{
    tElement* element = NetRoot() ? NetRoot()->FindById(elementNo) : nullptr;
    if (!element) {
        ReplyToClient(client, {QStringLiteral("SENDFILE"), QString::number(elementNo), QStringLiteral("KO")});
        return;
    }
    int head = 0;
    tElement* terminal = element;
    // A tXTerm with a parent is a head: the program goes to its parent device, and the head's
    // address picks the remote name.
    if (dynamic_cast<const tXTerm*>(element) && element->fParent) {
        head = element->GetAddress();
        terminal = element->fParent;
    }
    // Busyness is checked on the device that takes the exchange, not on the head.
    if (terminal->fBusy) {
        ReplyToClient(client, {QStringLiteral("SENDFILE"), QStringLiteral("0"), QStringLiteral("KO"), Msg("XmlBusy")});
        return;
    }
    terminal->fBusy = true;
    const QString path = ProgramsFolder() + fileName.trimmed();
    // Head address 3 gives "korvane.t03"; anything that is not a head gets "korvane.t00".
    const QString remoteName = QStringLiteral("korvane.t") + QString::fromLatin1(twoDigits(head));
    XmlBackend().Run([target = targetOf(*terminal), path, remoteName, options = XmlOptions(),
                      client](tXmlTransport& transport) {
        sendProgram(transport, target, path, remoteName, options, client);
    });
}
