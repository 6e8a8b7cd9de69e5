/*
 * Simulates a card that the monitor drives through two ports. Bytes written to the data port form
 * length-prefixed commands, Execute turns each command into a reply, and the reply is read back
 * one byte at a time while the status port reports busy and empty. A card clock, stepped by
 * Advance or following the steady clock, makes live clockings appear on the terminals. Read,
 * Write, Advance, Report and Configure take fLock, and after a change a compact JSON report goes
 * to the model's report file.
 */
#include "card.h"

#include "card_commands.h"
#include "card_setup.h"
#include "quorvin/card_port.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace lk8800sim {

namespace {

// A setup file is read up to one byte past this limit, so a longer file is caught without reading
// it whole.
constexpr qint64 kMaxSetupFile = 64 * 1024;
// Replies the monitor never reads do not pile up without end: the oldest
// bytes give way.
constexpr qsizetype kMaxOutput = 4096;

// The record goes out as Latin-1, so each of its bytes becomes one character of the report.
QJsonObject ClockingJson(const Clocking& clocking)
{
    return {{"line", clocking.line}, {"terminal", clocking.address}, {"record", QString::fromLatin1(clocking.record)}};
}

QJsonArray ClockingsJson(const auto& clockings)
{
    QJsonArray list;
    for (const Clocking& clocking : clockings)
        list.append(ClockingJson(clocking));
    return list;
}

} // namespace

std::optional<QByteArray> CommandReader::Take(quint8 byte)
{
    // The first byte of a command is its length. A length of 0 completes an empty command at once,
    // because the size check below already holds.
    if (fState == State::AwaitingLength) {
        fExpected = byte;
        fCommand.clear();
        Enter(State::AwaitingBytes);
    } else {
        fCommand += char(byte);
    }
    if (fCommand.size() < fExpected)
        return std::nullopt;
    // Back to awaiting a length, so the next byte written starts a new command.
    Enter(State::AwaitingLength);
    return fCommand;
}

void CommandReader::Enter(State next)
{
    fState = next;
}

Card::Card(CardModel model)
    : fModel(std::move(model)), fNextLiveMs(quint64(fModel.liveMs)), fRealOrigin(std::chrono::steady_clock::now())
{
}

std::unique_ptr<Card> Card::Open(const QByteArray& setup, QString& error)
{
    QByteArray text = setup;
    // A setup starting with '@' names a file whose contents are the setup; any other setup is the
    // text itself.
    if (setup.startsWith('@')) {
        QFile file(QString::fromLocal8Bit(setup.mid(1)));
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
            return nullptr;
        }
        text = file.read(kMaxSetupFile + 1);
        if (text.size() > kMaxSetupFile) {
            error = QStringLiteral("%1 is longer than %2 bytes").arg(file.fileName()).arg(kMaxSetupFile);
            return nullptr;
        }
    }
    CardModel model;
    if (!ApplySetup(text, model, error))
        return nullptr;
    auto card = std::make_unique<Card>(std::move(model));
    // Changed reads the model, so it runs under the lock; here it writes the first report.
    std::lock_guard guard(card->fLock);
    card->Changed();
    return card;
}

bool Card::Configure(const QByteArray& setup, QString& error)
{
    std::lock_guard guard(fLock);
    // The setup is applied to a copy, so a setup that fails leaves the running model untouched.
    CardModel changed = fModel;
    if (!ApplySetup(setup, changed, error))
        return false;
    // Switching to the real clock places the origin so that card time goes on from fCardMs instead
    // of jumping.
    if (changed.realClock && !fModel.realClock)
        fRealOrigin = std::chrono::steady_clock::now() - std::chrono::milliseconds(fCardMs);
    // A new period restarts the schedule one period after the present card time: liveMs 500 at
    // card time 7200 puts the next clocking at 7700.
    if (changed.liveMs != fModel.liveMs)
        fNextLiveMs = fCardMs + quint64(changed.liveMs);
    fModel = std::move(changed);
    Changed();
    return true;
}

quint16 Card::DataPort() const
{
    return QUORVIN_CARD_DATA_PORT(fModel.cardNo);
}

bool Card::TakesBytes() const
{
    // Bytes are refused while the card is absent, never ready, or still busy after the last
    // accepted byte.
    return !fModel.faults.absent && !fModel.faults.neverReady && fBusyReads == 0;
}

int Card::StatusByte()
{
    int status = 0;
    // Busy is judged before the count drops. With readyAfterReads 2, exactly two status reads
    // report busy and the third reports ready.
    if (!TakesBytes())
        status |= QUORVIN_CARD_STATUS_BUSY;
    if (fBusyReads > 0)
        --fBusyReads;
    if (fOutput.isEmpty() || fReplyWaitReads > 0)
        status |= QUORVIN_CARD_STATUS_EMPTY;
    // The reply wait counts down only once a reply is queued.
    if (!fOutput.isEmpty() && fReplyWaitReads > 0)
        --fReplyWaitReads;
    return status;
}

int Card::Read(quint16 port)
{
    std::lock_guard guard(fLock);
    FollowClock();
    if (fModel.faults.absent)
        return 0xFF;
    if (port == DataPort() + 1)
        return StatusByte();
    // An empty queue, or a reply still held back, reads as 0xFF and removes nothing.
    if (port != DataPort() || fOutput.isEmpty() || fReplyWaitReads > 0)
        return 0xFF;
    const quint8 byte = quint8(fOutput.front());
    fOutput.remove(0, 1);
    return byte;
}

int Card::Write(quint16 port, quint8 value)
{
    std::lock_guard guard(fLock);
    FollowClock();
    if (port != DataPort())
        return 0;
    // A byte the card cannot take is counted in lostBytes and never reaches the reader.
    if (!TakesBytes()) {
        ++fModel.lostBytes;
        Changed();
        return 0;
    }
    // Each accepted byte makes the card busy again for readyAfterReads status reads.
    fBusyReads = fModel.readyAfterReads;
    if (const auto command = fReader.Take(value)) {
        // The command's first byte is the code used for fault matching; an empty command uses code
        // 0.
        Answer(command->isEmpty() ? 0 : quint8(command->front()), Execute(fModel, *command));
        Changed();
    }
    return 0;
}

void Card::Answer(quint8 code, QByteArray reply)
{
    const Faults& faults = fModel.faults;
    qsizetype length = reply.size();
    // Faults hit each every-th reply among those whose code matches, or among all replies when
    // onlyCode is negative; fFaultTurn counts only matching replies. A 10-byte reply with
    // lengthDelta 2 and cutBytes 3 goes out as length byte 12 followed by 7 bytes.
    if ((faults.onlyCode < 0 || faults.onlyCode == code) && ++fFaultTurn % faults.every == 0) {
        length = std::clamp<qsizetype>(length + faults.lengthDelta, 0, 255);
        reply.chop(std::min<qsizetype>(faults.cutBytes, reply.size()));
    }
    fOutput += char(length);
    fOutput += reply;
    // Past 4096 bytes, the oldest queued bytes are dropped.
    if (fOutput.size() > kMaxOutput)
        fOutput.remove(0, fOutput.size() - kMaxOutput);
    // The whole queue stays hidden for replyAfterReads status reads.
    fReplyWaitReads = fModel.replyAfterReads;
}

void Card::Advance(quint32 ms)
{
    std::lock_guard guard(fLock);
    // With the real clock the step is ignored, because FollowClock sets card time from the steady
    // clock.
    if (!fModel.realClock)
        fCardMs += ms;
    AddLiveClockings();
    Changed();
}

void Card::FollowClock()
{
    if (fModel.realClock) {
        fCardMs = quint64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                - fRealOrigin)
                              .count());
    }
    AddLiveClockings();
}

// Terminal after terminal, one new clocking each period of card time; a
// terminal whose memory is full lets its turn pass.
void Card::AddLiveClockings()
{
    if (fModel.liveMs == 0 || fCardMs < fNextLiveMs)
        return;
    const quint64 period = quint64(fModel.liveMs);
    // due counts the periods elapsed: next at 1000 with liveMs 1000 and card time 3500 gives due 3
    // and next 4000. The schedule moves on even without terminals, so missed clockings are not
    // made up later.
    const quint64 due = (fCardMs - fNextLiveMs) / period + 1;
    fNextLiveMs += due * period;
    if (fModel.terminals.empty())
        return;
    // Capping the rounds at the total free capacity bounds the loop after a long jump in card
    // time.
    const quint64 room = quint64(fModel.terminals.size()) * kTerminalCapacity;
    for (quint64 i = 0; i < std::min(due, room); ++i) {
        // liveTurn moves on even when a terminal is full, so its turn passes to the next terminal.
        Terminal& terminal = fModel.terminals[fModel.liveTurn++ % fModel.terminals.size()];
        if (terminal.held.size() < std::size_t(kTerminalCapacity))
            terminal.held.push_back(fModel.GeneratedRecord(terminal));
    }
}

QByteArray Card::Report()
{
    std::lock_guard guard(fLock);
    // The clock is brought up to date first, so the report includes the live clockings due by now.
    FollowClock();
    return ReportLocked();
}

// Expects fLock to be held by the caller.
QByteArray Card::ReportLocked() const
{
    QJsonArray terminals;
    for (const Terminal& terminal : fModel.terminals) {
        QJsonArray messages;
        for (const QByteArray& message : terminal.messages)
            messages.append(QString::fromLatin1(message));
        terminals.append(QJsonObject{{"line", terminal.line},
                                     {"terminal", terminal.address},
                                     {"enabled", terminal.enabled},
                                     {"failing", terminal.failing},
                                     {"compressed", terminal.compressed},
                                     {"held", qint64(terminal.held.size())},
                                     {"messages", messages}});
    }
    QJsonObject report{{"card", fModel.cardNo},
                       {"cardMs", qint64(fCardMs)},
                       {"commands", fModel.commands},
                       {"refused", fModel.refused},
                       {"lostBytes", fModel.lostBytes},
                       {"time", fModel.time},
                       {"timeCount", fModel.timeCount},
                       {"auxiliary", ClockingsJson(fModel.auxiliary)},
                       {"copy", ClockingsJson(fModel.copy)},
                       {"deleted", ClockingsJson(fModel.deleted)},
                       {"terminals", terminals}};
    if (const auto& legal = fModel.legal) {
        report.insert("legal", QJsonObject{{"month", legal->month},
                                           {"day", legal->day},
                                           {"hour", legal->hour},
                                           {"minute", legal->minute},
                                           {"newHour", legal->newHour},
                                           {"newMinute", legal->newMinute}});
    }
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

void Card::Changed()
{
    if (fModel.reportFile.isEmpty())
        return;
    const QByteArray report = ReportLocked();
    // An identical report is not written again. fWrittenReport changes only after a committed
    // write, so a failed write is retried on the next change.
    if (report == fWrittenReport)
        return;
    QSaveFile file(fModel.reportFile);
    // QSaveFile replaces the report file only on commit, so a reader never sees a half-written
    // report.
    if (file.open(QIODevice::WriteOnly) && file.write(report) == report.size() && file.commit())
        fWrittenReport = report;
}

} // namespace lk8800sim
