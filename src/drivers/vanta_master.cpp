/*
 * Implements the vendor's network master: its structure-file keys, its driver XML, its periodic
 * work while acquisition runs and the driver commands the operator issues. Every exchange with the
 * driver manager runs on a worker that captures only the master's id. Its answer comes back
 * through a posted call that looks the master up again, so a deleted master receives nothing.
 * ScheduleTick starts at most one periodic job at a time, guarded by fBusy, and that job's reply
 * handler clears the flag. Failed answers put the master in error, and good ones clear it.
 */
#include "drivers/vanta_master.h"

#include "config/messages.h"
#include "config/options.h"
#include "delivery/main_thread_post.h"
#include "drivers/driver_common.h"
#include "drivers/driver_manager.h"
#include "drivers/driver_windows.h"
#include "drivers/driver_workers.h"
#include "drivers/file_sender.h"
#include "drivers/vanta_slave.h"
#include "model/key_writer.h"
#include "model/net.h"
#include "model/scanner.h"
#include "model/structure_dialogs.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// Ticks a master waits after a file failed before it tries the next.
constexpr int32_t kFileRetryTicks = 10;
// Seconds the driver waits for each answer of a command.
constexpr int32_t kCommandSeconds = 10;
// Converts minutes into the day fraction that the scheduler adds to fLastCheck: a 15-minute
// interval becomes 15 / 1440, about 0.0104.
constexpr double kMinutesPerDay = 24.0 * 60.0;

// Runs fn on the main thread with the master numbered id, when it is still there.
void OnMaster(int32_t id, std::function<void(tVantaMaster&)> fn)
{
    // The lookup runs on the main thread when the call is delivered. The dynamic_cast also drops
    // an element of another kind that now holds the id.
    PostToMainThread([id, fn = std::move(fn)] {
        tNet* root = NetRoot();
        if (auto* master = dynamic_cast<tVantaMaster*>(root ? root->FindById(id) : nullptr))
            fn(*master);
    });
}

// The identity of a queued file: a new file of the same name is another one.
QString FileStamp(const QString& path)
{
    // Example: a.txt last changed at epoch millisecond 1000 gets the stamp a.txt|1000, and
    // changing the file changes the stamp.
    return path + u'|' + QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch());
}

// The driver's answer to a command, freed once copied.
QString AnswerText(char* answer)
{
    // A null answer shows the RvNoAnswer message. A real answer is copied before the driver's
    // FreeAnswer releases it, so the buffer is freed exactly once here.
    if (!answer)
        return Msg("RvNoAnswer");
    QString text = QString::fromUtf8(answer);
    RvConv().FreeAnswer(answer);
    return text;
}

} // namespace

tVantaMaster::tVantaMaster(tElement* parent, int32_t id, QString descr, QString kind)
    : tVantaElement(parent, id, std::move(descr), std::move(kind))
{
    // A new master starts faulty from now until a good status answer or a successful job clears
    // it.
    fPicture = picture::kVanta;
    fInError = true;
    fErrorSince = platform::Clock::Now();
}

bool tVantaMaster::Edit()
{
    return EditDeviceDialog(*this);
}

bool tVantaMaster::IsAtRemote(const QString& address, const QString& port) const
{
    // Both values compare as text, ignoring case: port 80 matches "80" but not "080".
    return fIp.compare(address, Qt::CaseInsensitive) == 0
        && QString::number(fPort).compare(port, Qt::CaseInsensitive) == 0;
}

int32_t ReadVantaModel(tBaseScan& scanner)
{
    scanner.Expect(u"TERMMODEL", 115);
    // Codes 115 and 116 tell a missing keyword apart from an index outside the model list.
    return scanner.ReadInteger(0, RvModels().size() - 1, 116);
}

QString VantaModelName(int32_t model)
{
    const QStringList& models = RvModels();
    return model >= 0 && model < models.size() ? models[model] : Msg("RvUnknownModel");
}

void tVantaMaster::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::Quoted;
    using key_writer::WriteKey;
    tVantaElement::SaveKeys(file, indent);
    WriteKey(file, indent, QStringLiteral("IPADDRESS"), Quoted(fIp));
    WriteKey(file, indent, QStringLiteral("PORT"), QString::number(fPort));
    WriteKey(file, indent, QStringLiteral("TVRV"), key_writer::Bool(fUseTvrv));
    WriteKey(file, indent, QStringLiteral("USERNAME"), Quoted(fUserName));
    WriteKey(file, indent, QStringLiteral("PASSWORD"), Quoted(fPassword));
    WriteKey(file, indent, QStringLiteral("TERMMODEL"), QString::number(fModel));
    WriteKey(file, indent, QStringLiteral("TERMSTRING"), Quoted(fTermString));
    WriteKey(file, indent, QStringLiteral("TESTINTERVAL"), QString::number(fTestInterval));
}

void tVantaMaster::LoadKeys(tBaseScan& scanner)
{
    // Reads in exactly the order SaveKeys writes, with Expect checking each keyword before its
    // value; changing either method needs the same change in the other.
    tVantaElement::LoadKeys(scanner);
    scanner.Expect(u"IPADDRESS", 110);
    fIp = scanner.ReadText(scan_code::kTextExpected);
    scanner.Expect(u"PORT", 111);
    // Code 112 reports a port outside 0..9999.
    fPort = scanner.ReadInteger(0, 9999, 112);
    scanner.Expect(u"TVRV", 122);
    fUseTvrv = scanner.ReadBool(123);
    scanner.Expect(u"USERNAME", 113);
    fUserName = scanner.ReadText(scan_code::kTextExpected);
    scanner.Expect(u"PASSWORD", 114);
    fPassword = scanner.ReadText(scan_code::kTextExpected);
    fModel = ReadVantaModel(scanner);
    scanner.Expect(u"TERMSTRING", 119);
    fTermString = scanner.ReadText(scan_code::kTextExpected);
    scanner.Expect(u"TESTINTERVAL", 124);
    // The test interval is an index from 0 to 2, which StatusCheckMinutes turns into minutes.
    fTestInterval = scanner.ReadInteger(0, 2, 125);
}

void tVantaMaster::AfterLoad()
{
    // After loading, the master is faulty again and fLastCheck is zero, so the first tick with a
    // nonzero interval asks its status at once.
    fInError = true;
    fErrorSince = platform::Clock::Now();
    fLastCheck = 0;
}

QString tVantaMaster::GetDisplayText() const
{
    // Example: id 5, model name M, port 3000 and description D show as " 5 M   <ip>:3000 D".
    return u' ' + QString::number(fId) + u' ' + VantaModelName(fModel) + QStringLiteral("   ") + fIp + u':'
        + QString::number(fPort) + u' ' + fDescr;
}

std::unique_ptr<tElement> tVantaMaster::NewChild()
{
    return InsertSlave(*this);
}

int tVantaMaster::GetMaxAddress() const
{
    return HighestHeadAddress(*this);
}

tElement* tVantaMaster::FindTerminal(int address)
{
    return FindHead(*this, address);
}

void tVantaMaster::EnableTerminals()
{
    // The heads are switched first, then the master itself, which also reports its state to the
    // configuration library.
    tVantaElement::EnableTerminals();
    Enable();
}

void tVantaMaster::DisableTerminals()
{
    tVantaElement::DisableTerminals();
    Disable();
}

QString tVantaMaster::GetDriverXml(bool a, bool withDialUp)
{
    // The master's rv_id is always 1. Texts go through XmlText, numbers are written as they are,
    // and every line ends in CRLF.
    QString xml = QStringLiteral("  <terminal quorvin_id=\"%1\" rv_id=\"1\">\r\n").arg(fId);
    const auto line = [&xml](const char* tag, const QString& value) {
        xml += QStringLiteral("    <%1>%2</%1>\r\n").arg(QLatin1String(tag), value);
    };
    line("ip", XmlText(fIp));
    line("port", QString::number(fPort));
    line("use_tvrv", fUseTvrv ? QStringLiteral("1") : QStringLiteral("0"));
    line("username", XmlText(fUserName));
    line("password", XmlText(fPassword));
    line("type", QString::number(fModel));
    line("descrizione", XmlText(fDescr));
    // Each child writes its own element inside this terminal before the terminal is closed.
    for (tElement* child : fChildren)
        xml += child->GetDriverXml(a, withDialUp);
    return xml + QStringLiteral("  </terminal>\r\n");
}

void tVantaMaster::ScheduleTick(platform::tDateTime now)
{
    // Nothing runs outside acquisition, for a master switched off in the tree, or while a job of
    // this master is in flight.
    if (!DriverAcquiring() || !EnabledInTree() || fBusy)
        return;
    const int interval = StatusCheckMinutes(fTestInterval);
    // With a zero interval the status is never asked.
    if (interval > 0 && fLastCheck + interval / kMinutesPerDay <= now) {
        fLastCheck = now;
        CheckMasterStatus();
    }
    // The status check runs on a worker of its own: the rest waits for it.
    if (fBusy)
        return;
    // Files go out only while no time send is pending. A pending time send waits until the master
    // is out of error, and the flag stays set until the time is sent.
    if (!fSendTime) {
        SendNextFile();
    } else if (!InError()) {
        SendMasterTime();
        fSendTime = false;
    }
}

void tVantaMaster::CheckMasterStatus()
{
    fBusy = true;
    LogEvent(LogLevel::Summary, fId, Msg("RvStatusReq"));
    const int32_t id = fId;
    StartDriverWorker([id] {
        // The zeroed buffer and strnlen bounded by RV_STATUS_SIZE - 1 keep the status text inside
        // the buffer even when the driver fills it to the end.
        char buffer[RV_STATUS_SIZE] = {};
        const bool ok = RvConv().GetTerminalStatus(DriverManagerHandle(), id, buffer) != 0;
        const QByteArray status(buffer, static_cast<qsizetype>(strnlen(buffer, RV_STATUS_SIZE - 1)));
        // The worker captured only the id, so it may outlive the master; the reply reaches
        // StatusArrived only if the master still exists.
        OnMaster(id, [ok, status](tVantaMaster& master) { master.StatusArrived(ok, status); });
    });
}

void tVantaMaster::StatusArrived(bool ok, const QByteArray& status)
{
    fBusy = false;
    if (!ok) {
        // A master that does not answer is in error until it answers again.
        LogEvent(LogLevel::Error, fId, Msg("RvStatusErr"));
        SetInError();
        return;
    }
    LogEvent(LogLevel::Summary, fId, Msg("RvStatusOK") + u' ' + QString::fromLatin1(status));
    // The master counts as online when the status text starts with the online mark; anything else
    // puts it in error.
    if (status.startsWith(RV_STATUS_ONLINE))
        ClearError();
    else
        SetInError();
    for (tElement* child : fChildren) {
        auto* head = dynamic_cast<tVantaSlave*>(child);
        if (!head || head->fTermAddress > status.size())
            continue;
        // Heads are read by their 1-based address, so address 3 reads status[2]. A child that is
        // not a head, or a head whose address lies past the text, is left alone. Any mark other
        // than offline or online leaves the head as it was.
        const char state = status.at(head->fTermAddress - 1);
        if (state == RV_STATUS_OFFLINE)
            head->SetInError();
        else if (state == RV_STATUS_ONLINE)
            head->ClearError();
    }
}

void tVantaMaster::SendMasterTime()
{
    // fBusy stays set until TimeSent, which blocks every other periodic job meanwhile.
    fBusy = true;
    LogEvent(LogLevel::Summary, fId, Msg("RvTimeSend"));
    const int32_t id = fId;
    StartDriverWorker([id] {
        const RvDateTime local = LocalRvDateTime();
        const bool ok = RvConv().SendDatetime(DriverManagerHandle(), id, &local, kCommandSeconds) != 0;
        OnMaster(id, [ok](tVantaMaster& master) { master.TimeSent(ok); });
    });
}

void tVantaMaster::TimeSent(bool ok)
{
    if (ok) {
        LogEvent(LogLevel::Summary, fId, Msg("RvTimeSent"));
        ClearError();
    } else {
        LogEvent(LogLevel::Error, fId, Msg("RvTimeErr"));
        SetInError();
    }
    fBusy = false;
}

void tVantaMaster::SendNextFile()
{
    // One queued file at a time: a transfer in flight blocks the next one.
    if (fSendingFile)
        return;
    // After a failure, the next ten ticks only count down, and the eleventh looks at the queue
    // again.
    if (fFileRetry > 0) {
        --fFileRetry;
        return;
    }
    std::set<QString> skip;
    // Only stamps that still match the file on disk are skipped, so a file changed since, with a
    // new modification time, is sent again.
    for (const QString& stamp : fSentNotDeleted) {
        const QString path = stamp.section(u'|', 0, 0);
        if (FileStamp(path) == stamp)
            skip.insert(path);
    }
    // The queue is searched under the master's own number and under its heads' numbers.
    const std::optional<tQueuedFile> file = FindFileToSend(OwnAndHeadNumbers(*this), skip);
    if (!file)
        return;
    fBusy = true;
    fSendingFile = true;
    const tFileTransfer job = FileTransfer(file->number, file->path, TargetNameOf(file->path), true);
    // The log carries the master's id and whether logging is on in the tree, both taken now on the
    // main thread.
    const tWorkerLog log{fId, LogEnabledInTree()};
    const int32_t id = fId;
    StartDriverWorker([id, job, log] {
        const tFileTransfer result = SendDriverFile(job, log);
        OnMaster(id, [result](tVantaMaster& master) { master.FileReport(result); });
    });
}

void tVantaMaster::FileReport(const tFileTransfer& result)
{
    if (result.Sent()) {
        LogEvent(LogLevel::Summary, result.number, MsgFormat("RvSendFileOk", {result.path}));
        ClearError();
        fFileRetry = 0;
        if (result.deleteAfter) {
            // The stamp is taken before the removal, while the file still has its modification
            // time.
            const QString stamp = FileStamp(result.path);
            if (QFile::remove(result.path)) {
                LogEvent(LogLevel::Summary, result.number,
                         MsgFormat("RvSendFileDeleted", {result.path}));
            } else {
                LogEvent(LogLevel::Summary, result.number,
                         MsgFormat("RvSendFileNotDeleted", {result.path}));
                // Remembered so that SendNextFile skips this same file instead of sending it again
                // on every tick.
                fSentNotDeleted.insert(stamp);
            }
        }
    } else {
        SetInError();
        LogEvent(LogLevel::Error, result.number, result.ErrorText());
        // A failed send holds the queue back for kFileRetryTicks ticks.
        fFileRetry = kFileRetryTicks;
    }
    // Both flags are cleared only here, whatever the outcome.
    fSendingFile = false;
    fBusy = false;
}

void tVantaMaster::DriverSendFile(const QString& file, const QString& target, tDriverDone done, int32_t number)
{
    // Without the driver manager, or while it is collecting, done gets false at once and no worker
    // starts.
    if (!SupportsDriverCommands()) {
        done(false);
        return;
    }
    // The driver manager is reconfigured before each command.
    ReconfigureDriverManager();
    const tFileTransfer job = FileTransfer(number, file, target, false);
    const tWorkerLog log{number, LogEnabledInTree()};
    const int32_t id = fId;
    StartDriverWorker([id, job, log, done = std::move(done)] {
        const tRvConvEntries& rv = RvConv();
        std::optional<tFileTransfer> result;
        // A command outside acquisition needs the driver started around it and stopped again after
        // the send.
        if (rv.StartAll(DriverManagerHandle())) {
            result = SendDriverFile(job, log);
            rv.StopAll(DriverManagerHandle());
        } else {
            log(LogLevel::Detail, Msg("RvStartAllFailed"));
        }
        // done gets true once the worker has finished, whether or not the file went through; the
        // outcome goes through FileReport and the log.
        PostToMainThread([id, result, done] {
            tNet* root = NetRoot();
            auto* master = dynamic_cast<tVantaMaster*>(root ? root->FindById(id) : nullptr);
            if (master && result)
                master->FileReport(*result);
            done(true);
        });
    });
}

void tVantaMaster::DriverReceiveFile(const QString& remoteName, const QString& localFile, tDriverDone done,
                                     int32_t number)
{
    if (!SupportsDriverCommands()) {
        done(false);
        return;
    }
    ReconfigureDriverManager();
    const tWorkerLog log{number, LogEnabledInTree()};
    log(LogLevel::Detail, Msg("RvGetFile"));
    StartDriverWorker([number, remoteName, localFile, log, done = std::move(done)] {
        // The local path is encoded for the file system, and the remote name as UTF-8.
        const bool ok = RvConv().GetFile(DriverManagerHandle(), number, QFile::encodeName(localFile).constData(),
                                         remoteName.toUtf8().constData(), kCommandSeconds)
            != 0;
        log(LogLevel::Detail, Msg(ok ? QStringLiteral("RvGetFileOK") : QStringLiteral("RvGetFileKO")));
        // Only the boolean outcome comes back, and done runs on the main thread.
        PostToMainThread([ok, done] { done(ok); });
    });
}

void tVantaMaster::DriverSendCommand(const QString& command, int32_t number, tDriverDone done)
{
    AskTerminal(number, command, "RvCommandReceived", "RvCommandResult", std::move(done));
}

void tVantaMaster::DriverRequestVersion(int32_t number, tDriverDone done)
{
    AskTerminal(number, std::nullopt, "RvVersionReceived", "RvVersionResult", std::move(done));
}

void tVantaMaster::AskTerminal(int32_t number, const std::optional<QString>& command, const char* captionKey,
                               const char* promptKey, tDriverDone done)
{
    if (!SupportsDriverCommands()) {
        done(false);
        return;
    }
    ReconfigureDriverManager();
    // The key pointers are captured as they are, so they must outlive the worker; both callers
    // pass string literals.
    StartDriverWorker([number, command, captionKey, promptKey, done = std::move(done)] {
        const tRvConvEntries& rv = RvConv();
        // With a command, the command is executed; without one, the terminal's version is asked.
        // Both use the same timeout.
        char* answer = command
            ? rv.ExecCommand(DriverManagerHandle(), number, command->toUtf8().constData(), kCommandSeconds)
            : rv.GetTerminalVersion(DriverManagerHandle(), number, kCommandSeconds);
        const QString text = AnswerText(answer);
        PostToMainThread([text, captionKey, promptKey, done] {
            // The answer, or the no-answer message, is shown on the main thread before done gets
            // true.
            ShowResult(Msg(QString::fromLatin1(captionKey)), Msg(QString::fromLatin1(promptKey)), text);
            done(true);
        });
    });
}
