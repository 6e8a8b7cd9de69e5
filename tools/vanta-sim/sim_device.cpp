/*
 * Simulates one device's terminals, with their queued records, held files and clocks, and answers
 * decoded request frames as the device would. A tSimSession buffers incoming bytes into lines,
 * decodes each into a Frame and hands it to tSimDevice::Answer, which holds the device lock while
 * AnswerLocked changes the shared state. The session then encodes the answers into one output.
 * State shared by all sessions of a device includes the terminals, the set of terminals receiving
 * an upload, and the countdowns for status answers and the dropped record. A session must log in
 * with HELLO before any other verb is answered. An upload runs FILE, then DATA blocks, then DONE,
 * and its claim on the terminal is released when it completes or when the session is destroyed.
 */
#include "sim_device.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonObject>

#include <algorithm>

using vanta::Frame;

namespace {

using namespace vanta::code;

// Converts raw bytes to a QString for the JSON report fields.
QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace

// Builds the record from two-digit or six-digit zero-padded fields: address, serial mod 1000000,
// the fixed values 25, 03, 09, then 8 + (serial / 60) % 10, serial % 60, and 01. For example,
// address 5 with serial 61 gives "05000061250309090101". The width is only a minimum, so an
// address above 99 makes the record longer.
QByteArray GeneratedRecord(int address, int serial)
{
    return QStringLiteral("%1%2%3%4%5%6%7%8")
        .arg(address, 2, 10, QLatin1Char('0'))
        .arg(serial % 1000000, 6, 10, QLatin1Char('0'))
        .arg(25, 2, 10, QLatin1Char('0'))
        .arg(3, 2, 10, QLatin1Char('0'))
        .arg(9, 2, 10, QLatin1Char('0'))
        .arg(8 + (serial / 60) % 10, 2, 10, QLatin1Char('0'))
        .arg(serial % 60, 2, 10, QLatin1Char('0'))
        .arg(1, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

// badgeSerial is shared by reference, so devices built with the same counter keep numbering on
// from one another, and no two generated badges match.
tSimDevice::tSimDevice(tDeviceSetup setup, tSimReport& report, int& badgeSerial)
    : fSetup(std::move(setup)), fReport(report), fStatusAnswers(fSetup.faults.statusAnswers),
      fDropAtRecord(fSetup.faults.dropAtRecord)
{
    // Ids of two runs of the same device differ, so a library never takes a
    // new record for one it remembers.
    fIdPrefix = fSetup.name.toUtf8() + '.' + QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36) + '.';
    // operator[] creates default terminals. Terminal 1 always exists, and so does every head, even
    // one with nothing configured.
    fTerminals[1];
    for (const int head : fSetup.heads)
        fTerminals[head];
    for (const int address : fSetup.offline)
        fTerminals[address].offline = true;
    // Service records (flag 1) are queued before generated clockings (flag 0), so NEXT offers them
    // first.
    for (const int address : fSetup.serviceRecords)
        fTerminals[address].records.push_back({NextId(), 1, "POWER ON"});
    for (const auto& [address, count] : fSetup.clockings) {
        for (int i = 0; i < count; ++i)
            fTerminals[address].records.push_back({NextId(), 0, GeneratedRecord(address, ++badgeSerial)});
    }
    // Held file content is deterministic: byte i is (i * 7 + address) % 256. For address 2 and
    // size 3, the bytes are 2, 9, 16.
    for (const tHeldFile& held : fSetup.heldFiles) {
        QByteArray content;
        content.reserve(held.size);
        for (int i = 0; i < held.size; ++i)
            content += static_cast<char>((i * 7 + held.address) % 256);
        fTerminals[held.address].files[held.name] = content;
    }
}

// Ids count from 1 after a prefix that includes the device name and the start time in base 36.
QByteArray tSimDevice::NextId()
{
    return fIdPrefix + QByteArray::number(++fNextId);
}

// Address 0 sums the queues of all terminals. An address that does not exist gives 0.
int tSimDevice::RecordsLeft(int address) const
{
    std::lock_guard lock(fLock);
    int count = 0;
    for (const auto& [a, terminal] : fTerminals) {
        if (address == 0 || a == address)
            count += static_cast<int>(terminal.records.size());
    }
    return count;
}

std::optional<QByteArray> tSimDevice::FileOf(int address, const QByteArray& name) const
{
    std::lock_guard lock(fLock);
    const auto terminal = fTerminals.find(address);
    if (terminal == fTerminals.end())
        return std::nullopt;
    const auto file = terminal->second.files.find(name);
    return file == terminal->second.files.end() ? std::nullopt : std::optional<QByteArray>(file->second);
}

// Empty until a TIME request has reached this terminal or terminal 1.
QByteArray tSimDevice::ClockOf(int address) const
{
    std::lock_guard lock(fLock);
    const auto terminal = fTerminals.find(address);
    return terminal == fTerminals.end() ? QByteArray() : terminal->second.clock;
}

// Echoes the request's sequence number and terminal, so the peer can match the answer to its
// request.
Frame tSimDevice::Reply(const Frame& request, const QByteArray& verb, QList<QByteArray> fields) const
{
    return Frame{request.seq, request.terminal, verb, std::move(fields)};
}

Frame tSimDevice::Error(const Frame& request, int code, const char* reason) const
{
    return Reply(request, "ERR", {QByteArray::number(code), QByteArray(reason)});
}

// One character per address 1 to 32 at index address - 1. Index 0 is always '1'. An existing
// terminal at 2 to 32 shows '0' when offline and '1' when online, and every other position is '-'.
// For example, heads 2 and 4 with 4 offline give "11-0" followed by 28 dashes.
QByteArray tSimDevice::Status() const
{
    QByteArray status(32, '-');
    status[0] = '1';
    for (const auto& [address, terminal] : fTerminals) {
        if (address >= 2 && address <= 32)
            status[address - 1] = terminal.offline ? '0' : '1';
    }
    return status;
}

std::optional<Frame> tSimDevice::Answer(tSimSession& session, const Frame& request)
{
    std::lock_guard lock(fLock);
    return AnswerLocked(session, request);
}

std::optional<Frame> tSimDevice::AnswerLocked(tSimSession& session, const Frame& request)
{
    const QString device = fSetup.name;
    // A remote accepts any credentials. Only a master checks them and reports the login. A refused
    // HELLO also logs out a session that was already logged in.
    if (request.verb == "HELLO") {
        const bool ok = fSetup.kind == tDeviceKind::Remote
            || (request.Field(0) == fSetup.user && request.Field(1) == fSetup.password);
        if (fSetup.kind == tDeviceKind::Master)
            fReport.Append(device, QStringLiteral("login"), {{"user", text(request.Field(0))}, {"ok", ok}});
        session.loggedIn = ok;
        // An optional third field replaces the session's idle timeout when it is positive. The
        // transports restart their idle timers with this value.
        if (const int idle = request.Field(2).toInt(); idle > 0)
            session.idleSeconds = idle;
        return ok ? Reply(request, "OK", {fSetup.name.toUtf8(), "VANTA-SIM"}) : Error(request, kIllegal, "login refused");
    }
    if (!session.loggedIn)
        return Error(request, kIllegal, "not logged in");
    if (request.verb == "BYE") {
        session.end = tSimSession::End::Goodbye;
        return Reply(request, "OK");
    }
    // From here on, the frame's terminal must exist and be online. This applies even to HEAD,
    // STATUS and TIME.
    const auto found = fTerminals.find(request.terminal);
    if (found == fTerminals.end())
        return Error(request, kParam, "no such terminal");
    Terminal& terminal = found->second;
    if (terminal.offline)
        return Error(request, kNoAnswer, "the head does not answer");
    const QJsonObject where{{"terminal", request.terminal}};
    if (request.verb == "HEAD")
        return Reply(request, "OK");
    if (request.verb == "STATUS") {
        // The countdown is shared by all sessions. At -1 it is never decremented, so every request
        // is answered. At 0 the device gives no answer and sends no bytes at all.
        if (fStatusAnswers == 0)
            return std::nullopt;
        if (fStatusAnswers > 0)
            --fStatusAnswers;
        const QByteArray status = Status();
        fReport.Append(device, QStringLiteral("status"), {{"answer", text(status)}});
        return Reply(request, "OK", {status});
    }
    if (request.verb == "TIME") {
        const QByteArray time = request.Field(0);
        if (!QDateTime::fromString(QString::fromLatin1(time), QStringLiteral("yyyyMMddHHmmss")).isValid())
            return Error(request, kParam, "not a date and time");
        // The master sets its heads' clocks with its own.
        for (auto& [address, t] : fTerminals) {
            // A TIME addressed to terminal 1 sets every terminal's clock, offline ones included.
            // Any other address sets only that terminal.
            if (request.terminal == 1 || address == request.terminal)
                t.clock = time;
        }
        QJsonObject fields = where;
        fields.insert(QStringLiteral("time"), text(time));
        fReport.Append(device, QStringLiteral("time"), fields);
        return Reply(request, "OK");
    }
    if (request.verb == "NEXT") {
        // NEXT offers the front record without removing it, so NEXT repeated without an ACK offers
        // the same record again.
        if (terminal.records.empty())
            return Reply(request, "NONE");
        const Record& first = terminal.records.front();
        // Offers are counted only while the drop is still armed. Zeroing the setting makes it
        // happen once per device. For example, with dropAtRecord 3, the third NEXT is answered and
        // the session's next request is met by a drop.
        if (fDropAtRecord > 0 && ++session.recordsOffered == fDropAtRecord) {
            fDropAtRecord = 0;
            session.dropOnNextRequest = true;
        }
        return Reply(request, "CLOCK", {first.id, QByteArray::number(first.flag), first.record});
    }
    // An unknown id, such as one acknowledged twice, still gets OK but adds no second report line.
    if (request.verb == "ACK") {
        const QByteArray id = request.Field(0);
        const auto record = std::find_if(terminal.records.begin(), terminal.records.end(),
                                         [&id](const Record& r) { return r.id == id; });
        if (record != terminal.records.end()) {
            QJsonObject fields = where;
            fields.insert(QStringLiteral("id"), text(record->id));
            fields.insert(QStringLiteral("flag"), record->flag);
            fields.insert(QStringLiteral("record"), text(record->record));
            fReport.Append(device, QStringLiteral("clocking"), fields);
            terminal.records.erase(record);
        }
        return Reply(request, "OK");
    }
    if (request.verb == "FILE" || request.verb == "DATA" || request.verb == "DONE")
        return ReceiveFile(session, terminal, request);
    if (request.verb == "GET") {
        const QByteArray name = request.Field(0);
        const auto file = terminal.files.find(name);
        bool ok = false;
        const qint64 offset = request.Field(1).toLongLong(&ok);
        // Existence is checked before the offset. An offset equal to the size is accepted and
        // yields an empty block.
        if (file == terminal.files.end())
            return Error(request, kInvFile, "no such file");
        if (!ok || offset < 0 || offset > file->second.size())
            return Error(request, kParam, "bad offset");
        // "fetched" is reported when this block reaches the end of the file. A repeated request
        // for the last block reports it again.
        if (offset + vanta::kFileBlock >= file->second.size()) {
            QJsonObject fields = where;
            fields.insert(QStringLiteral("name"), text(name));
            fields.insert(QStringLiteral("size"), file->second.size());
            fReport.Append(device, QStringLiteral("fetched"), fields);
        }
        // The answer holds the offset, the whole size and at most kFileBlock bytes from the
        // offset, encoded.
        return Reply(request, "DATA", {QByteArray::number(offset), QByteArray::number(file->second.size()),
                                       vanta::EncodeData(QByteArrayView(file->second).sliced(offset).first(
                                           std::min<qint64>(vanta::kFileBlock, file->second.size() - offset)))});
    }
    if (request.verb == "CMD") {
        QJsonObject fields = where;
        fields.insert(QStringLiteral("text"), text(request.Field(0)));
        fReport.Append(device, QStringLiteral("command"), fields);
        return Reply(request, "OK", {"done: " + request.Field(0)});
    }
    if (request.verb == "VERSION") {
        fReport.Append(device, QStringLiteral("version"), where);
        return Reply(request, "OK", {QStringLiteral("VANTA-SIM %1 terminal %2 1.0").arg(device).arg(request.terminal).toUtf8()});
    }
    return Error(request, kProtocol, "unknown request");
}

// FILE claims the terminal for this session. DATA appends blocks in order, and DONE stores the
// file, reports it with its SHA-256 and releases the claim.
std::optional<Frame> tSimDevice::ReceiveFile(tSimSession& session, Terminal& terminal, const Frame& request)
{
    const QString device = fSetup.name;
    if (request.verb == "FILE") {
        const QByteArray name = request.Field(0);
        bool ok = false;
        const qint64 size = request.Field(1).toLongLong(&ok);
        // A name's own entry takes precedence over "*". A name mapped to 0 is therefore accepted
        // even when "*" refuses all the others. A refusal is answered before the name and size are
        // even checked.
        const int refusal = fSetup.faults.refusedFiles.value(name, fSetup.faults.refusedFiles.value("*", 0));
        if (refusal != 0) {
            fReport.Append(device, QStringLiteral("file_refused"),
                           {{"terminal", request.terminal}, {"name", text(name)}, {"code", refusal}});
            return Error(request, refusal, "file refused");
        }
        if (name.isEmpty() || !ok || size < 0)
            return Error(request, kParam, "bad file name or size");
        if (size > kMaxUpload)
            return Error(request, kInvFile, "file too large");
        // Only one session at a time may upload to a terminal. The same session may announce a new
        // file for it, which starts over with empty data.
        const bool mine = session.upload && session.upload->address == request.terminal;
        if (fUploading.contains(request.terminal) && !mine)
            return Error(request, kBusy, "another file is being received");
        fUploading.insert(request.terminal);
        session.upload = tSimSession::Upload{request.terminal, name, size, {}};
        return Reply(request, "OK");
    }
    // DATA and DONE need an upload that this session started for the frame's terminal.
    if (!session.upload || session.upload->address != request.terminal)
        return Error(request, kIllegal, "no file is being received");
    tSimSession::Upload& upload = *session.upload;
    if (request.verb == "DATA") {
        bool ok = false;
        const qint64 offset = request.Field(0).toLongLong(&ok);
        const std::optional<QByteArray> piece = vanta::DecodeData(request.Field(1));
        // A block may start anywhere up to the bytes already held, but not beyond them, so a gap
        // is rejected.
        if (!ok || !piece || offset < 0 || offset > upload.data.size())
            return Error(request, kProtocol, "block out of order");
        // A block sent again because its answer was lost is already here.
        if (offset + piece->size() <= upload.data.size())
            return Reply(request, "OK");
        // A block that overlaps and reaches further replaces the tail. With 1000 bytes held, 400
        // bytes at offset 800 leave 1200.
        upload.data.truncate(offset);
        upload.data += *piece;
        if (upload.data.size() > upload.size)
            return Error(request, kData, "more data than announced");
        return Reply(request, "OK");
    }
    // DONE requires exactly the announced size. The file then replaces any held file of the same
    // name.
    if (upload.data.size() != upload.size)
        return Error(request, kData, "file incomplete");
    terminal.files[upload.name] = upload.data;
    fReport.Append(device, QStringLiteral("file"),
                   {{"terminal", request.terminal},
                    {"name", text(upload.name)},
                    {"size", upload.data.size()},
                    {"sha256", text(QCryptographicHash::hash(upload.data, QCryptographicHash::Sha256).toHex())}});
    fUploading.erase(request.terminal);
    session.upload.reset();
    return Reply(request, "OK");
}

// Runs from the session's destructor, so a session that ends mid-upload frees the terminal for
// other sessions.
void tSimDevice::SessionEnded(tSimSession& session)
{
    std::lock_guard lock(fLock);
    if (session.upload)
        fUploading.erase(session.upload->address);
}

tSimSession::tSimSession(tSimDevice& device) : fDevice(device) {}

tSimSession::~tSimSession()
{
    fDevice.SessionEnded(*this);
}

tSimSession::Output tSimSession::Feed(QByteArrayView bytes)
{
    Output output;
    fLines.Append(bytes);
    // Lines still buffered after BYE or a drop are not processed.
    while (end == End::No) {
        const std::optional<QByteArray> line = fLines.Next();
        if (!line)
            break;
        vanta::LineFault fault = vanta::LineFault::None;
        const std::optional<Frame> request = vanta::DecodeFrame(*line, &fault);
        if (!request) {
            // A line that does not check was damaged on its way: the sender
            // repeats it. One that checks but makes no sense gets an error.
            if (fault == vanta::LineFault::Malformed)
                output.bytes += vanta::EncodeFrame(Frame{0, 0, "ERR", {QByteArray::number(kProtocol), "malformed frame"}});
            continue;
        }
        // Placed after decoding and before answering, so the request that follows the record
        // chosen for the drop gets no answer.
        if (dropOnNextRequest) {
            end = End::Drop;
            break;
        }
        if (const std::optional<Frame> answer = fDevice.Answer(*this, *request))
            output.bytes += vanta::EncodeFrame(*answer);
    }
    // Any line the splitter found too long gets an error, then ends the session.
    if (fLines.TakeOverflows() > 0) {
        output.bytes += vanta::EncodeFrame(Frame{0, 0, "ERR", {QByteArray::number(kProtocol), "line too long"}});
        end = End::Drop;
    }
    output.end = end;
    return output;
}
