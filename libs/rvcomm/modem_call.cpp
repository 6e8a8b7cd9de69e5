/*
 * Turns the remote entries of a driver document into RemoteConfig records kept per Instance, and
 * runs one modem call per ModemCall. Open resolves the port name and opens the serial line.
 * Connect sends the modem init and dial commands and then HELLO, and the transfer methods go
 * through Request on the conversation. Each request method checks Ready first, whose state moves
 * from Opened through Dialling and Connected to Ended or Dropped, and the abort wake is both
 * checked by Ready and added to every wait. Records delivered but not yet confirmed live in a
 * store shared by every call to the same remote of one instance.
 */
#include "modem_call.h"

#include "driver_document.h"
#include "library_env.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <utility>

namespace rvcomm {
namespace {

// A modem answers a command at once; only the dial waits for the far end.
constexpr milliseconds kModemCommandLimit{5000};
// Bounds the BYE exchange in HangUp, which runs with no retries.
constexpr milliseconds kGoodbyeLimit{2000};

QString msg(const char* key, const QStringList& args = {})
{
    return vanta::Msg(vanta::ProgramFolder(), QString::fromLatin1(key), args);
}

// Builds a remote from one document terminal. It sets error and returns nothing if the phone
// number is empty or a checked field is out of range: tvrv_timeout 1 to 600 seconds, idle_retries
// 0 to 9, and idle_timeout, when present, 1 to 3600.
std::optional<RemoteConfig> remoteOf(const vanta::DocumentTerminal& terminal, QString& error)
{
    RemoteConfig remote;
    remote.number = terminal.number;
    remote.phone = terminal.Field(QStringLiteral("phonenumber")).toLatin1();
    const std::optional<vanta::SerialSetup> serial = vanta::ReadSerialSetup(terminal.Field(QStringLiteral("serial_setup")));
    const std::optional<int> answer = vanta::IntegerField(terminal.Field(QStringLiteral("tvrv_timeout")), 1, 600);
    const std::optional<int> retries = vanta::IntegerField(terminal.Field(QStringLiteral("idle_retries")), 0, 9);
    const QString idle = terminal.Field(QStringLiteral("idle_timeout"));
    if (remote.phone.isEmpty() || !serial || !answer || !retries
        || (!idle.isEmpty() && !vanta::IntegerField(idle, 1, 3600))) {
        error = QStringLiteral("remote %1 has no phone number or a bad serial_setup, tvrv_timeout, idle_retries "
                               "or idle_timeout")
                    .arg(terminal.number);
        return std::nullopt;
    }
    remote.serial = *serial;
    remote.modemInit = terminal.Field(QStringLiteral("modem_init")).toLatin1();
    // Seconds become milliseconds: a tvrv_timeout of 30 gives 30000 ms per answer.
    remote.answerLimit = milliseconds(*answer * 1000LL);
    remote.retries = *retries;
    // Kept as text and passed unchanged as the third HELLO field.
    remote.idleSeconds = idle.toLatin1();
    // The remote itself goes first at address 1; SetHead relies on this and searches only from the
    // second entry on.
    remote.terminals.push_back({1, terminal.number});
    for (const vanta::DocumentHead& head : terminal.heads)
        remote.terminals.push_back({head.address, head.number});
    return remote;
}

// "COM3" is the device of key Com3 in section [Ports] of the options file.
std::optional<QString> deviceOf(const QString& port)
{
    // The prefix check ignores case, so com3 is accepted as well as COM3; the rest must be a
    // number from 1 to 255.
    if (!port.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive))
        return std::nullopt;
    const std::optional<int> n = vanta::IntegerField(port.mid(3), 1, 255);
    if (!n)
        return std::nullopt;
    const std::optional<QString> device
        = vanta::OptionValue(vanta::ProgramFolder(), QStringLiteral("Ports"), QStringLiteral("Com%1").arg(*n));
    // Without a non-empty option, the port maps to the serial device one number lower: COM3 falls
    // back to /dev/ttyS2, and COM1 to /dev/ttyS0.
    return device && !device->isEmpty() ? *device : QStringLiteral("/dev/ttyS%1").arg(*n - 1);
}

// Lets the shared transfer helpers send requests through this call, adding the wakes it was built
// with to the ones Request adds.
class CallRequester final : public vanta::Requester {
public:
    CallRequester(ModemCall& call, vanta::WakeList wakes) : fCall(call), fWakes(std::move(wakes)) {}
    vanta::Answer Request(int terminal, const QByteArray& verb, const QList<QByteArray>& fields) override
    {
        return fCall.Request(terminal, verb, fields, fWakes);
    }

private:
    ModemCall& fCall;
    vanta::WakeList fWakes;
};

} // namespace

// Reads every terminal of the document as a remote and stops at the first bad one. Any error
// leaves the previous remotes in place and returns false, and a null xml is read as empty text.
// Only a complete set replaces fRemotes, under the lock.
bool Instance::SetConfig(const char* xml)
{
    QString error;
    const std::optional<vanta::DriverDocument> document = vanta::ReadDriverDocument(QByteArrayView(xml ? xml : ""), error);
    std::map<int, RemoteConfig> remotes;
    if (document) {
        for (const vanta::DocumentTerminal& terminal : document->terminals) {
            std::optional<RemoteConfig> remote = remoteOf(terminal, error);
            if (!remote)
                break;
            remotes.emplace(remote->number, std::move(*remote));
        }
    }
    // Refusal depends on the error text alone, whether the reader or remoteOf wrote it.
    if (!error.isEmpty()) {
        vanta::Log(vanta::LogLevel::Event, msg("RvLibDocumentRefused", {error}));
        return false;
    }
    std::lock_guard lock(fLock);
    fRemotes = std::move(remotes);
    return true;
}

std::optional<RemoteConfig> Instance::Remote(int number) const
{
    std::lock_guard lock(fLock);
    const auto found = fRemotes.find(number);
    // Returns a copy, so the caller keeps it after the lock is released and after a later
    // SetConfig.
    return found == fRemotes.end() ? std::nullopt : std::optional<RemoteConfig>(found->second);
}

// Creates the store for a remote number on first use and hands the same one to every later call to
// that remote. Records taken in one call and not yet confirmed therefore carry over to the next
// call on this instance.
std::shared_ptr<vanta::DeliveredRecords> Instance::Delivered(int number)
{
    std::lock_guard lock(fLock);
    std::shared_ptr<vanta::DeliveredRecords>& delivered = fDelivered[number];
    if (!delivered)
        delivered = std::make_shared<vanta::DeliveredRecords>();
    return delivered;
}

std::shared_ptr<ModemCall> ModemCall::Open(const QString& port, RemoteConfig remote,
                                           std::shared_ptr<vanta::DeliveredRecords> delivered)
{
    const std::optional<QString> device = deviceOf(port);
    // Preset so that a name deviceOf rejects still logs a reason; when the device resolves, error
    // goes to OpenSerial by reference and may be replaced there.
    QString error = QStringLiteral("not a port name");
    const int fd = device ? vanta::OpenSerial(*device, remote.serial, error) : -1;
    if (fd < 0) {
        vanta::Log(vanta::LogLevel::Event, msg("VantaLibPortError", {port, error}));
        return nullptr;
    }
    vanta::Log(vanta::LogLevel::Step, QStringLiteral("%1 is %2").arg(port, *device));
    // Built with new because the constructor is private, which leaves Open as the only way to get
    // a call.
    return std::shared_ptr<ModemCall>(new ModemCall(fd, std::move(remote), std::move(delivered)));
}

// The channel built on fd is handed, as a unique_ptr, to the conversation.
ModemCall::ModemCall(int fd, RemoteConfig remote, std::shared_ptr<vanta::DeliveredRecords> delivered)
    : fRemote(std::move(remote)), fDelivered(std::move(delivered)),
      fConversation(std::make_unique<vanta::Channel>(fd)) {}

ModemCall::~ModemCall() = default;

void ModemCall::SetState(CallState state)
{
    // Indexed by the CallState value, so the names must stay in the enumeration's order.
    static const char* const kNames[] = {"opened", "dialling", "connected", "dropped", "ended"};
    vanta::Log(vanta::LogLevel::Step, QStringLiteral("call to remote %1: %2 -> %3")
                                          .arg(fRemote.number)
                                          .arg(QString::fromLatin1(kNames[static_cast<int>(fState)]),
                                               QString::fromLatin1(kNames[static_cast<int>(state)])));
    fState = state;
}

uint32_t ModemCall::Ready() const
{
    // Abort takes precedence over every state, and nothing in this class clears fAbort, so after
    // Abort every request method returns RVCOM_ABORTED. The Opened, Dialling and Ended states give
    // RVCOM_ILLEGAL.
    if (fAbort.Raised())
        return RVCOM_ABORTED;
    if (fState == CallState::Dropped)
        return RVCOM_DISCONNECTED;
    return fState == CallState::Connected ? RVCOM_OK : RVCOM_ILLEGAL;
}

vanta::Answer ModemCall::Request(int terminal, const QByteArray& verb, const QList<QByteArray>& fields,
                                 const vanta::WakeList& extraWakes)
{
    // Every exchange can be woken by Abort as well as by the caller's wakes, such as
    // fAbortDownload during a download.
    vanta::WakeList wakes = extraWakes;
    wakes.push_back(&fAbort);
    vanta::Answer answer = fConversation.Exchange(terminal, verb, fields, fRemote.answerLimit, fRemote.retries, wakes);
    // A lost carrier or a closed line marks the call as dropped. From then on Ready answers
    // RVCOM_DISCONNECTED and HangUp skips the BYE.
    if (answer.outcome == vanta::Outcome::NoCarrier || answer.outcome == vanta::Outcome::Closed)
        SetState(CallState::Dropped);
    return answer;
}

uint32_t ModemCall::Finish(const vanta::Answer& answer)
{
    switch (answer.outcome) {
    case vanta::Outcome::Answered:
        return RVCOM_OK;
    case vanta::Outcome::Refused:
        // A refusal code from the remote passes through only when it lies between RVCOM_ERR and
        // RVCOM_DATA; any other code becomes RVCOM_ERR.
        return answer.code >= RVCOM_ERR && answer.code <= RVCOM_DATA ? static_cast<uint32_t>(answer.code) : RVCOM_ERR;
    case vanta::Outcome::Unexpected:
        return RVCOM_PROTOCOL;
    case vanta::Outcome::TimedOut:
        return RVCOM_NO_ANSWER;
    case vanta::Outcome::Aborted:
        return RVCOM_ABORTED;
    case vanta::Outcome::Unreachable:
    case vanta::Outcome::Closed:
    case vanta::Outcome::NoCarrier:
        return RVCOM_DISCONNECTED;
    }
    // Reached only for an outcome value that none of the cases names.
    return RVCOM_ERR;
}

// Reads lines until one classifies as a modem answer or the deadline passes. A timeout leaves line
// empty, and a wake or a closed line sets it to ABORT; both return None, so callers test fAbort to
// tell an abort from silence.
vanta::ModemWord ModemCall::WaitModemWord(vanta::Clock::time_point deadline, QByteArray& line)
{
    for (;;) {
        switch (fConversation.Line().ReadLine(line, deadline, {&fAbort})) {
        case vanta::ReadEnd::Line:
            break;
        case vanta::ReadEnd::TimedOut:
            line.clear();
            return vanta::ModemWord::None;
        case vanta::ReadEnd::Woken:
        case vanta::ReadEnd::Closed:
            line = "ABORT";
            return vanta::ModemWord::None;
        }
        if (vanta::TracingFrames())
            vanta::Log(vanta::LogLevel::Frame, QStringLiteral("< ") + QString::fromLatin1(line));
        // Echoed commands and RING are not answers.
        const vanta::ModemWord word = vanta::ClassifyModemLine(line);
        // Skipped lines do not extend the wait, because every read uses the same deadline.
        if (word != vanta::ModemWord::None && word != vanta::ModemWord::Ring)
            return word;
    }
}

uint32_t ModemCall::Dial(milliseconds dialLimit)
{
    vanta::Channel& line = fConversation.Line();
    // Each command gets its own deadline counted from now; a failed write returns None without
    // reading.
    const auto command = [&](const QByteArray& text, milliseconds limit, QByteArray& reply) {
        const vanta::Clock::time_point deadline = vanta::Clock::now() + limit;
        if (vanta::TracingFrames())
            vanta::Log(vanta::LogLevel::Frame, QStringLiteral("> ") + QString::fromLatin1(text));
        if (!line.Write(text + '\r', deadline, {&fAbort}))
            return vanta::ModemWord::None;
        return WaitModemWord(deadline, reply);
    };
    // Drops anything the modem sent earlier, so an old line is not taken as the reply to the init
    // command.
    line.DiscardInput();
    QByteArray reply;
    // An empty modem_init falls back to a bare AT.
    const vanta::ModemWord init = command(fRemote.modemInit.isEmpty() ? QByteArray("AT") : fRemote.modemInit,
                                          kModemCommandLimit, reply);
    // An abort also ends the wait with None, so it is checked before None is read as no answer.
    if (fAbort.Raised())
        return RVCOM_ABORTED;
    if (init != vanta::ModemWord::Ok)
        return init == vanta::ModemWord::None ? RVCOM_NO_ANSWER : RVCOM_ERR;
    vanta::Log(vanta::LogLevel::Event, msg("VantaLibDialing", {QString::fromLatin1(fRemote.phone)}));
    // The dial is bounded by the caller's dialLimit, not by the five-second command limit.
    const vanta::ModemWord dial = command("ATDT" + fRemote.phone, dialLimit, reply);
    if (fAbort.Raised())
        return RVCOM_ABORTED;
    vanta::Log(vanta::LogLevel::Event,
               msg("VantaLibModemAnswer", {reply.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(reply)}));
    switch (dial) {
    case vanta::ModemWord::Connect:
        return RVCOM_OK;
    case vanta::ModemWord::Busy:
        return RVCOM_BUSY;
    case vanta::ModemWord::NoDialTone:
        return RVCOM_NO_TONE;
    case vanta::ModemWord::NoCarrier:
        return RVCOM_NO_CARRIER;
    case vanta::ModemWord::None:
    case vanta::ModemWord::NoAnswer:
        // Any character ends a dial still in progress.
        line.Write("\r", vanta::Clock::now() + kModemCommandLimit, {});
        return RVCOM_NO_ANSWER;
    // Any other word, Ok included, gives RVCOM_ERR.
    default:
        return RVCOM_ERR;
    }
}

// Works only once per call: a failed dial moves the state to Ended, so a second Connect returns
// RVCOM_ILLEGAL.
uint32_t ModemCall::Connect(milliseconds dialLimit)
{
    if (fAbort.Raised())
        return RVCOM_ABORTED;
    if (fState != CallState::Opened)
        return RVCOM_ILLEGAL;
    SetState(CallState::Dialling);
    const uint32_t dialled = Dial(dialLimit);
    if (dialled != RVCOM_OK) {
        SetState(CallState::Ended);
        return dialled;
    }
    SetState(CallState::Connected);
    // HELLO goes to the remote itself at address 1 with two empty fields and the idle timeout
    // text. Its outcome, mapped by Finish, is the result of Connect, while the state stays
    // Connected unless the exchange lost the line.
    const vanta::Answer hello = Request(1, "HELLO", {{}, {}, fRemote.idleSeconds}, {});
    return Finish(hello);
}

uint32_t ModemCall::SetHead(int headNo)
{
    if (const uint32_t ready = Ready(); ready != RVCOM_OK)
        return ready;
    // Starts past the first entry, which is the remote itself, so only a configured head number
    // matches; any other number gives RVCOM_PARAM.
    const auto head = std::find_if(fRemote.terminals.begin() + 1, fRemote.terminals.end(),
                                   [headNo](const vanta::RecordSource& t) { return t.number == headNo; });
    if (head == fRemote.terminals.end())
        return RVCOM_PARAM;
    const uint32_t result = Finish(Request(head->address, "HEAD", {}, {}));
    // The target moves only once the head has accepted HEAD; on failure, later requests keep the
    // previous target.
    if (result == RVCOM_OK)
        fTarget = head->address;
    return result;
}

void ModemCall::UnsetHead()
{
    // Address 1 is the remote itself.
    fTarget = 1;
}

uint32_t ModemCall::SendFile(const QString& path, const QByteArray& target)
{
    if (const uint32_t ready = Ready(); ready != RVCOM_OK)
        return ready;
    QFile file(path);
    // The whole file is read into memory, so a file above vanta::kMaxFetch is refused before
    // reading. An empty target name and a file that will not open are refused too.
    if (target.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > vanta::kMaxFetch)
        return RVCOM_INV_FILE;
    CallRequester requester(*this, {});
    // Goes to the current target, which is the remote or the head that SetHead chose.
    return Finish(vanta::SendFileData(requester, fTarget, target, file.readAll()).end);
}

uint32_t ModemCall::GetFile(const QByteArray& remoteName, const QString& localPath)
{
    if (const uint32_t ready = Ready(); ready != RVCOM_OK)
        return ready;
    if (remoteName.isEmpty() || localPath.isEmpty())
        return RVCOM_PARAM;
    CallRequester requester(*this, {});
    const vanta::FetchResult fetched = vanta::FetchFileData(requester, fTarget, remoteName);
    // The local file is written only after the fetch ended Ok.
    if (!fetched.end.Ok())
        return Finish(fetched.end);
    QString error;
    if (!vanta::WriteFileWhole(localPath, fetched.data, error)) {
        vanta::Log(vanta::LogLevel::Step, QStringLiteral("%1 cannot be written: %2").arg(localPath, error));
        return RVCOM_INV_FILE;
    }
    return RVCOM_OK;
}

uint32_t ModemCall::Ask(const QByteArray& verb, const QList<QByteArray>& fields, QByteArray& answer)
{
    if (const uint32_t ready = Ready(); ready != RVCOM_OK)
        return ready;
    const vanta::Answer reply = Request(fTarget, verb, fields, {});
    // A reply the remote accepted under any verb other than OK counts as a protocol error.
    if (reply.Ok() && reply.frame.verb != "OK")
        return RVCOM_PROTOCOL;
    // Field 0 is stored even when Finish reports a failure; the callers in this library use it
    // only on RVCOM_OK.
    answer = reply.frame.Field(0);
    return Finish(reply);
}

uint32_t ModemCall::SendTime(const RvDateTime& local)
{
    if (const uint32_t ready = Ready(); ready != RVCOM_OK)
        return ready;
    const std::optional<QByteArray> time = vanta::TimeText(local);
    if (!time)
        return RVCOM_PARAM;
    // The time always goes to address 1, whatever head is targeted; a local time that TimeText
    // cannot render gives RVCOM_PARAM.
    return Finish(Request(1, "TIME", {*time}, {}));
}

uint32_t ModemCall::Download(RvComStampFn stamp)
{
    if (const uint32_t ready = Ready(); ready != RVCOM_OK)
        return ready;
    if (!stamp)
        return RVCOM_PARAM;
    // Returns whether the record was accepted, and stamp must return exactly 1 for that.
    const auto deliver = [stamp](int number, const QByteArray& record, int flag) {
        // Service records of the remote are no clockings; the monitor has
        // nothing to file for them.
        if (flag == 1)
            return true;
        return stamp(number, record.constData(), static_cast<int32_t>(record.size())) == 1;
    };
    // Adds fAbortDownload so that AbortDownload stops this round without aborting the whole call.
    CallRequester requester(*this, {&fAbortDownload});
    const vanta::PumpResult round = vanta::PumpRecords(requester, fRemote.terminals, *fDelivered, deliver);
    // Cleared after the round so the next download starts unwoken.
    fAbortDownload.Clear();
    vanta::Log(vanta::LogLevel::Step, QStringLiteral("remote %1: %2 records taken, %3 left")
                                          .arg(fRemote.number)
                                          .arg(round.taken)
                                          .arg(round.kept));
    if (!round.end.Ok())
        return Finish(round.end);
    // A clean round that still left records on the remote reports RVCOM_DATA; for example, 120
    // taken and 5 left gives RVCOM_DATA.
    if (round.kept > 0) {
        vanta::Log(vanta::LogLevel::Event, msg("VantaLibClockingsKept", {QString::number(round.kept)}));
        return RVCOM_DATA;
    }
    return RVCOM_OK;
}

uint32_t ModemCall::AskStatus(char* status)
{
    if (!status)
        return RVCOM_PARAM;
    QByteArray text;
    // STATUS always goes to the remote itself; the head target is put back afterwards, whatever
    // the result.
    const int target = std::exchange(fTarget, 1);
    const uint32_t result = Ask("STATUS", {}, text);
    fTarget = target;
    if (result != RVCOM_OK)
        return result;
    // The status is exactly 32 characters, so the caller's buffer needs 33 bytes to hold the added
    // terminator.
    if (text.size() != 32)
        return RVCOM_PROTOCOL;
    std::memcpy(status, text.constData(), 32);
    status[32] = '\0';
    return RVCOM_OK;
}

void ModemCall::Abort()
{
    fAbort.Raise();
}

void ModemCall::AbortDownload()
{
    fAbortDownload.Raise();
}

void ModemCall::HangUp()
{
    // Only a connected call says BYE; a dropped or never-connected call just ends, and the port
    // stays open until the object goes.
    if (fState == CallState::Connected) {
        // Said even after an abort: a remote left waiting keeps its line busy.
        fConversation.Exchange(1, "BYE", {}, kGoodbyeLimit, 0, {});
        SetState(CallState::Ended);
    }
}

} // namespace rvcomm
