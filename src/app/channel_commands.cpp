/*
 * Interprets the command lists that clients send through a tChannelPort, and pushes notices back
 * to them: STOPPING when acquisition goes idle, TERMSTATE to watchers, and SENDMSG results. The
 * constructor registers handlers for message results, client replies, controller state and element
 * error state; the destructor clears them before disconnecting every listed client. tClientTable
 * holds up to kCapacity distinct clients, and fWatchers holds those that sent WATCH.
 * tCommandChannel connects TChannel's signals to these commands and then listens on the socket in
 * the program folder.
 */
#include "app/channel_commands.h"

#include "app/channel.h"
#include "app/channel_wire.h"
#include "app/controller.h"
#include "config/files.h"
#include "config/formatting.h"
#include "config/messages.h"
#include "config/options.h"
#include "engine/protocol.h"
#include "log/event_log.h"
#include "model/error_state_notice.h"
#include "model/net.h"
#include "platform/client_reply.h"
#include "platform/clock.h"
#include "platform/main_thread.h"
#include "platform/program_folder.h"
#include "time/time_services.h"
#include "xml/xml_client.h"
#include "xml/xml_term.h"

#include <QDir>

#include <algorithm>
#include <array>
#include <optional>

namespace {

const QString kOk = QStringLiteral("OK");
const QString kKo = QStringLiteral("KO");

// A display message is at most this long after its code character.
constexpr qsizetype kMaxMessageText = 255;
// A SENDMSG line begins with a three-digit decimal code, and the display text follows it.
constexpr qsizetype kCodeDigits = 3;

// A whole decimal number, as a client writes an element number or a code.
std::optional<int32_t> decimal(const QString& text)
{
    bool ok = false;
    // Base 10 only; text that is not a number, or does not fit, gives nullopt.
    const int32_t value = text.toInt(&ok, 10);
    return ok ? std::optional<int32_t>(value) : std::nullopt;
}

tElement* findElement(int32_t id)
{
    tNet* root = NetRoot();
    // With no installation loaded, no element is found.
    return root ? root->FindById(id) : nullptr;
}

// What the terminal list lists: terminals, their sub-terminals and heads,
// and XML devices.
bool listedAsTerminal(const tElement& element)
{
    // IsTerminal alone does not cover XML devices, so they are recognised by type.
    return element.IsTerminal() || dynamic_cast<const tXmlTerm*>(&element);
}

// An XML device, or one of its heads or converter's terminals.
bool takesPrograms(const tElement& element)
{
    return dynamic_cast<const tXmlTerm*>(&element) || dynamic_cast<const tXmlTerm*>(element.fParent);
}

} // namespace

// ---------------------------------------------------------------- client table

bool tClientTable::Add(tClientHandle client)
{
    // A client is refused past capacity or when it is already listed. Callers ignore the result,
    // so a refused client simply receives no STOPPING.
    if (static_cast<int>(fClients.size()) >= kCapacity
        || std::find(fClients.begin(), fClients.end(), client) != fClients.end())
        return false;
    fClients.push_back(client);
    return true;
}

void tClientTable::Remove(tClientHandle client)
{
    const auto it = std::find(fClients.begin(), fClients.end(), client);
    if (it == fClients.end())
        return;
    *it = fClients.back();
    fClients.pop_back();
}

// ---------------------------------------------------------------- commands

const tChannelCommands::Command tChannelCommands::kCommands[] = {
    {"TERMLIST", &tChannelCommands::TermList}, {"SENDMSG", &tChannelCommands::SendMsg},
    {"SENDFILE", &tChannelCommands::SendFile}, {"CONNECT", &tChannelCommands::Connect},
    {"ISREADY", &tChannelCommands::IsReady},   {"SETLEGAL", &tChannelCommands::SetLegal},
    {"WATCH", &tChannelCommands::Watch},
};

tChannelCommands::tChannelCommands(tChannelPort& port, tController& controller)
    : fPort(port), fController(controller)
{
    SetMessageResultHandler(
        [this](tClientHandle owner, int32_t elementId, bool ok) { ReplyMessageResult(owner, elementId, ok); });
    SetClientReplyHandler([this](tClientHandle client, const QStringList& items) { fPort.SendList(client, items); });
    // Only the move to Idle sends STOPPING, to every client in the table.
    fStateConnection = QObject::connect(&fController, &tController::stateChanged, [this](AcquisitionState state) {
        if (state == AcquisitionState::Idle)
            NotifyStopping();
    });
    SetErrorStateObserver([this](const tElement& element, bool inError) {
        if (!listedAsTerminal(element))
            return;
        const int32_t id = element.fId;
        // The time is taken when the state changes, so a notice queued from another thread still
        // carries that moment.
        const platform::tDateTime when = platform::Clock::Now();
        // The observer may be called off the main thread. The notice then runs later on
        // fNoticeContext's thread through a queued call.
        if (platform::OnMainThread())
            NotifyTermState(id, inError, when);
        else
            QMetaObject::invokeMethod(
                &fNoticeContext, [this, id, inError, when] { NotifyTermState(id, inError, when); },
                Qt::QueuedConnection);
    });
}

tChannelCommands::~tChannelCommands()
{
    // The hooks are cleared first, so no callback reaches this object as it is destroyed; only
    // then is every client told the monitor leaves.
    SetErrorStateObserver({});
    QObject::disconnect(fStateConnection);
    SetClientReplyHandler({});
    SetMessageResultHandler({});
    DisconnectAll();
}

void tChannelCommands::Ch1Connect(tClientHandle client)
{
    fTable.Add(client);
}

void tChannelCommands::Ch1Disconnect(tClientHandle client)
{
    fTable.Remove(client);
    // A leaving client also stops watching.
    fWatchers.erase(client);
}

void tChannelCommands::Ch1Receive(tClientHandle client, const QByteArray& bytes)
{
    DispatchCommand(client, channel_wire::SplitLines(bytes));
}

void tChannelCommands::UserMessage(uint32_t number, int32_t first, int32_t)
{
    // first goes to ExternalStop and second is ignored; any other number is only logged.
    if (number == channel_wire::kStopMessage)
        fController.ExternalStop(first);
    else if (number == channel_wire::kSendTimeMessage)
        fController.ExternalSendTime();
    else
        LogEvent(LogLevel::Error, 0, MsgFormat("ChUnknownMessage", {qint64(number)}));
}

void tChannelCommands::DispatchCommand(tClientHandle client, const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    for (const Command& command : kCommands) {
        if (lines.first() == QLatin1String(command.name)) {
            (this->*command.run)(client, lines);
            return;
        }
    }
}

void tChannelCommands::ReplyMessageResult(tClientHandle owner, int32_t elementId, bool ok)
{
    int32_t named = elementId;
    // A result may name either the display target or the element the client named, so both are
    // matched for the same owner. The reply always reports the number the client named: if a
    // client named 12 and the target was 10, a result for 10 answers with 12. With no pending
    // entry, the id is reported as given.
    const auto pending = std::find_if(fPendingMessages.begin(), fPendingMessages.end(), [&](const PendingMessage& p) {
        return p.owner == owner && (p.targetId == elementId || p.namedId == elementId);
    });
    if (pending != fPendingMessages.end()) {
        named = pending->namedId;
        fPendingMessages.erase(pending);
    }
    fPort.SendList(owner, {QStringLiteral("SENDMSG"), ok ? kOk : kKo, QString::number(named)});
}

void tChannelCommands::NotifyStopping()
{
    // Works on a copy, so a change to the table while sending cannot disturb the loop.
    const std::vector<tClientHandle> clients = fTable.Clients();
    for (tClientHandle client : clients)
        fPort.SendText(client, QStringLiteral("STOPPING"));
}

void tChannelCommands::NotifyTermState(int32_t elementId, bool inError, platform::tDateTime when)
{
    // For example, "TERMSTATE|17|1|<date> <time>|" when element 17 enters error.
    const QString text = QStringLiteral("TERMSTATE|%1|%2|%3 %4|")
                             .arg(elementId)
                             .arg(inError ? 1 : 0)
                             .arg(FormatDate(when), FormatTime(when));
    const std::set<tClientHandle> watchers = fWatchers;
    for (tClientHandle client : watchers)
        fPort.SendText(client, text);
}

void tChannelCommands::DisconnectAll()
{
    const std::vector<tClientHandle> clients = fTable.Clients();
    for (tClientHandle client : clients) {
        fPort.Disconnect(client);
        fTable.Remove(client);
    }
}

void tChannelCommands::TermList(tClientHandle client, const QStringList& lines)
{
    // The reply repeats the request lines, followed by the terminals.
    QStringList reply = lines;
    if (tNet* root = NetRoot())
        root->ListTerminals(reply);
    fPort.SendList(client, reply);
}

void tChannelCommands::SendMsg(tClientHandle client, const QStringList& lines)
{
    const QStringList refused{QStringLiteral("SENDMSG"), kKo};
    const QString line = lines.value(2);
    const std::optional<int32_t> id = decimal(lines.value(1));
    // The code is the first three characters read as decimal. For "300Hi", the code is 300, 300 &
    // 0xFF is 44, and the text is the character with value 44 followed by "Hi"; after the code, at
    // most 255 characters are kept.
    const std::optional<int32_t> code = line.size() >= kCodeDigits ? decimal(line.left(kCodeDigits)) : std::nullopt;
    if (!id || !code) {
        LogEvent(LogLevel::Error, 0, MsgFormat("ChBadSendMsg", {lines.value(1), line}));
        fPort.SendList(client, refused);
        return;
    }
    tElement* element = findElement(*id);
    if (!element) {
        LogEvent(LogLevel::Error, 0, Msg("NotId"));
        fPort.SendList(client, refused);
        return;
    }
    const QString text = QChar(*code & 0xFF) + line.mid(kCodeDigits, kMaxMessageText);
    tElement& target = DisplayTarget(*element);
    // The earlier owner is answered KO before the new message is queued for the same target.
    supersedePendingMessage(target);
    QueueForDisplay(*element, client, text);
    // The list is bounded; the oldest entry is dropped, and its result is then reported under
    // whatever id it arrives with.
    if (fPendingMessages.size() >= kMaxPendingMessages)
        fPendingMessages.pop_front();
    fPendingMessages.push_back({client, target.fId, *id});
}

void tChannelCommands::supersedePendingMessage(tElement& target)
{
    // A terminal holds one message: the one it held is replaced and never
    // shown, so its client hears so now instead of never.
    const tClientHandle earlier = target.fMessageOwner;
    // Only a target still holding a message with a known owner is superseded.
    if (!target.fSendMsg || earlier == 0)
        return;
    target.fMessageOwner = 0;
    target.LogEvent(LogLevel::Summary, target.fId, Msg("ChMessageReplaced"));
    ReplyMessageResult(earlier, target.fId, false);
}

void tChannelCommands::SendFile(tClientHandle client, const QStringList& lines)
{
    const QString number = lines.value(1);
    const QStringList refused{QStringLiteral("SENDFILE"), number, kKo};
    // Only XML terminals take programs: a transfer to any other would fail
    // and mark it in error.
    const std::optional<int32_t> id = decimal(number);
    const tElement* element = id ? findElement(*id) : nullptr;
    if (!element || !takesPrograms(*element)) {
        fPort.SendList(client, refused);
        return;
    }
    // Only what lies inside "programs" is sent: a client names a file there,
    // never one anywhere the monitor may read.
    const QString name = lines.value(2).trimmed().replace(u'\\', u'/');
    const QString folder = QDir::cleanPath(ProgramsFolder());
    const QString localFile = QDir::cleanPath(folder + u'/' + name);
    if (name.isEmpty() || QDir::isAbsolutePath(name) || !localFile.startsWith(folder + u'/')) {
        LogEvent(LogLevel::Error, 0, MsgFormat("ChBadFileName", {lines.value(2)}));
        fPort.SendList(client, refused);
        return;
    }
    StartProgramSend(*id, localFile.mid(folder.size() + 1), client);
}

void tChannelCommands::Connect(tClientHandle client, const QStringList& lines)
{
    // CONNECT is answered with its own lines followed by OK, whatever the state.
    fPort.SendList(client, lines + QStringList{kOk});
}

void tChannelCommands::IsReady(tClientHandle client, const QStringList& lines)
{
    fPort.SendList(client, lines + QStringList{fController.IsAcquiring() ? kOk : kKo});
}

void tChannelCommands::SetLegal(tClientHandle, const QStringList& lines)
{
    // Month, day, change hour and minute, new hour and minute: two digits each.
    const QString value = lines.value(1).trimmed();
    std::array<int, 6> fields{};
    // Exactly twelve digits. For example, "032602000300" means 26 March in the current year, with
    // the change at 02:00 and the new time 03:00; TryEncodeDate and TryEncodeTime reject values
    // such as month 13.
    bool readable = value.size() == 2 * static_cast<qsizetype>(fields.size());
    for (size_t i = 0; readable && i < fields.size(); ++i) {
        const QString pair = value.mid(2 * static_cast<qsizetype>(i), 2);
        readable = pair[0].isDigit() && pair[1].isDigit();
        fields[i] = pair.toInt();
    }
    platform::tDateTime day = 0;
    platform::tDateTime changeTime = 0;
    platform::tDateTime newTime = 0;
    // Nothing is stored unless every field is good.
    if (!readable
        || !platform::TryEncodeDate(platform::DecodeDate(platform::Clock::Now()).year, fields[0], fields[1], day)
        || !platform::TryEncodeTime(fields[2], fields[3], 0, 0, changeTime)
        || !platform::TryEncodeTime(fields[4], fields[5], 0, 0, newTime)) {
        LogEvent(LogLevel::Error, 0, MsgFormat("ChBadSetLegal", {lines.value(1)}));
        return;
    }
    tOptions& options = Options();
    options.LegalDay = day;
    options.LegalTime = changeTime;
    options.LegalNewTime = newTime;
    // The options are saved before AfterLegalDialog runs. SETLEGAL sends no reply, whether it
    // succeeds or fails.
    WriteOptions();
    AfterLegalDialog(true);
}

// The client also hears "STOPPING", as a listed client does; no reply.
void tChannelCommands::Watch(tClientHandle client, const QStringList&)
{
    // The watcher is added even if the table is full, so TERMSTATE still reaches it when STOPPING
    // would not.
    fTable.Add(client);
    fWatchers.insert(client);
}

// ---------------------------------------------------------------- the channel as the program runs it

tCommandChannel::tCommandChannel(tController& controller) : fCommands(fTransport, controller)
{
    QObject::connect(&fTransport, &TChannel::clientConnected,
                     [this](tClientHandle client) { fCommands.Ch1Connect(client); });
    QObject::connect(&fTransport, &TChannel::clientDisconnected,
                     [this](tClientHandle client) { fCommands.Ch1Disconnect(client); });
    // The data kind is dropped; every copy-data frame is read as command lines.
    QObject::connect(&fTransport, &TChannel::received,
                     [this](tClientHandle client, uint32_t, const QByteArray& bytes) {
                         fCommands.Ch1Receive(client, bytes);
                     });
    QObject::connect(&fTransport, &TChannel::userMessage,
                     [this](uint32_t number, int32_t first, int32_t second) {
                         fCommands.UserMessage(number, first, second);
                     });
    // The result is not checked: a failure is logged by TChannel, and the commands exist without a
    // listening socket.
    fTransport.Listen(platform::InProgramFolder(QString::fromLatin1(channel_wire::kSocketName)));
}
