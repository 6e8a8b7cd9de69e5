/*
 * Builds the commands the card task queues. Each tLkCommand carries a code, a line and terminal
 * address, an optional payload, and the wait and reply times the task posts with it. The task
 * calls Execute when the command reaches the front of its queue, to log and build the frame bytes,
 * and calls HandleReply after the exchange, with the reply in task.fReply. Poll replies go to
 * TakeClocking and status replies to ApplyStatus, text commands report delivery to their owner,
 * and switch commands ignore the answer.
 */
#include "config/messages.h"
#include "config/options.h"
#include "delivery/data_library.h"
#include "engine/card_frames.h"
#include "engine/file_queue.h"
#include "engine/lk_task.h"
#include "model/element.h"
#include "platform/clock.h"

namespace {

constexpr int kWaitMs = 100;
constexpr int kShortTimeoutMs = 3000;
constexpr int kMessageTimeoutMs = 5000;
constexpr int kTimeTimeoutMs = 10000;
// A mask of the two low bits, both of which must be set: a third byte of 0x07 counts as delivered,
// 0x01 does not.
constexpr int kDelivered = 3;
constexpr int kLegalEcho = 7;

// The terminal took what the card passed on: the third reply byte says so.
bool Delivered(const QByteArray& reply)
{
    // A shorter reply, including the empty one of an unanswered exchange, counts as not delivered.
    return reply.size() >= 3 && (reply[2] & kDelivered) == kDelivered;
}

void LogAnswer(const tLkTask& task, bool ok)
{
    task.Log(LogLevel::Summary, ok ? Msg("AnsOk") : Msg("AnsNotOk"));
}

class tCommandPoll final : public tLkCommand {
public:
    // A poll addresses all lines and terminals at once; only the code differs between the
    // auxiliary and the copy variant.
    explicit tCommandPoll(bool auxiliary)
        : tLkCommand(auxiliary ? card_frames::kPollAuxiliary : card_frames::kPollCopy, card_frames::kAll,
                     card_frames::kAll, kWaitMs, kShortTimeoutMs),
          fAuxiliary(auxiliary)
    {
    }

    QByteArray Execute(tLkTask& task) override
    {
        task.Log(LogLevel::Detail, fAuxiliary ? Msg("ReadAux") : Msg("ReadCopy"));
        return card_frames::Poll(fAuxiliary);
    }
    // TakeClocking clears the task's fReadAux when an auxiliary poll finds nothing, so later polls
    // use the copy variant.
    void HandleReply(tLkTask& task) override { task.TakeClocking(fAuxiliary); }

private:
    bool fAuxiliary;
};

// A text for a terminal's display, a row of a queued file or of the data
// library: the card passes the bytes on to the terminal.
class tTextCommand : public tLkCommand {
public:
    tTextCommand(int line, int terminal, const QByteArray& text)
        : tLkCommand(card_frames::kMessage, line, terminal, kWaitMs, kMessageTimeoutMs)
    {
        // The payload goes into the inherited fData, which AddressedCommand frames together with
        // the address byte.
        fData = text;
    }

    QByteArray Execute(tLkTask& task) override
    {
        task.Log(LogLevel::Summary, Msg("LkTrasm"));
        return AddressedCommand();
    }
};

class tCommandMessage final : public tTextCommand {
public:
    tCommandMessage(int line, int terminal, const QByteArray& text, tClientHandle owner, int32_t reportAs)
        : tTextCommand(line, terminal, text), fOwner(owner), fReportAs(reportAs)
    {
    }

    void HandleReply(tLkTask& task) override
    {
        const bool shown = Delivered(task.fReply);
        LogAnswer(task, shown);
        // The owner hears the result under fReportAs, which QueueMessage sets to the target
        // terminal's id or to the card's own.
        ReplyMessageResult(fOwner, fReportAs, shown);
    }

private:
    tClientHandle fOwner;
    int32_t fReportAs;
};

// A row of a queued file or of the data library; its owner hears whether
// the terminal took it.
class tCommandRowMessage final : public tTextCommand {
public:
    tCommandRowMessage(const tRowSource& source, int line, int terminal, const QByteArray& row, int32_t owner)
        : tTextCommand(line, terminal, row), fSource(source), fOwner(owner)
    {
    }

    void HandleReply(tLkTask& task) override
    {
        // The source's message keys let file rows and data-library rows log their own texts.
        task.Log(LogLevel::Summary, Msg(QString::fromLatin1(fSource.checkKey)));
        if (Delivered(task.fReply)) {
            task.Log(LogLevel::Summary, Msg("AnsOk"));
            // taken may be null, as it is for file rows; then nobody is told of a success.
            if (fSource.taken)
                fSource.taken(fOwner);
            return;
        }
        task.Log(LogLevel::Summary, Msg(QString::fromLatin1(fSource.refusedKey)));
        // Called without a null check, so every source must supply abandoned; kFileRows and
        // kDataRows both do.
        fSource.abandoned(fOwner);
    }

private:
    // Held by reference; the task passes kFileRows or kDataRows, which have static lifetime.
    const tRowSource& fSource;
    int32_t fOwner;
};

class tCommandTime final : public tLkCommand {
public:
    tCommandTime()
        : tLkCommand(card_frames::kMessage, card_frames::kAll, card_frames::kAll, kWaitMs, kTimeTimeoutMs)
    {
    }

    QByteArray Execute(tLkTask& task) override
    {
        task.Log(LogLevel::Summary, Msg("LkSendTime"));
        const platform::tDateTime now = platform::Clock::Now();
        // Date and time come from one clock reading, so the two cannot disagree across midnight.
        return card_frames::Time(platform::DecodeDate(now), platform::DecodeTime(now));
    }
    // Any reply longer than two bytes counts as an answer; its content is not checked.
    void HandleReply(tLkTask& task) override { LogAnswer(task, task.fReply.size() > 2); }
};

class tCommandLegal final : public tLkCommand {
public:
    tCommandLegal()
        : tLkCommand(card_frames::kLegal, card_frames::kAll, card_frames::kAll, kWaitMs, kTimeTimeoutMs)
    {
    }

    QByteArray Execute(tLkTask& task) override
    {
        const platform::DateFields day = platform::DecodeDate(Options().LegalDay);
        const platform::TimeFields change = platform::DecodeTime(Options().LegalTime);
        const platform::TimeFields newTime = platform::DecodeTime(Options().LegalNewTime);
        // The month and day appear twice in the log text, and year % 100 keeps only the year's
        // last two digits.
        task.Log(LogLevel::Summary, MsgFormat("SendLegal", {day.month, day.day, change.hour, change.minute,
                                                            day.year % 100, day.month, day.day, newTime.hour,
                                                            newTime.minute}));
        return card_frames::Legal(day, change, newTime);
    }
    // Success means a reply of exactly kLegalEcho bytes.
    void HandleReply(tLkTask& task) override { LogAnswer(task, task.fReply.size() == kLegalEcho); }
};

// Enabling and disabling: the card answers, and nothing depends on it.
class tSwitchCommand final : public tLkCommand {
public:
    tSwitchCommand(uint8_t code, int line, int terminal, QString text)
        : tLkCommand(code, line, terminal, kWaitMs, kShortTimeoutMs), fText(std::move(text))
    {
    }

    QByteArray Execute(tLkTask& task) override
    {
        task.Log(LogLevel::Summary, fText);
        return AddressedCommand();
    }
    void HandleReply(tLkTask&) override {}

private:
    QString fText;
};

class tCommandDelete final : public tLkCommand {
public:
    // A wait of 0, unlike the kWaitMs of every other command.
    tCommandDelete() : tLkCommand(card_frames::kDelete, card_frames::kAll, card_frames::kAll, 0, kShortTimeoutMs) {}

    QByteArray Execute(tLkTask& task) override
    {
        task.Log(LogLevel::Detail, Msg("DelTran"));
        return card_frames::Delete();
    }
    void HandleReply(tLkTask& task) override
    {
        task.Log(LogLevel::Detail, Msg("CheckDel"));
        // The card confirms by echoing the delete code as the first reply byte; an empty reply
        // counts as a failure.
        const bool deleted = !task.fReply.isEmpty() && static_cast<uint8_t>(task.fReply[0]) == card_frames::kDelete;
        task.Log(LogLevel::Summary, deleted ? Msg("DelOk") : Msg("DelNotOk"));
    }
};

class tCommandStatus final : public tLkCommand {
public:
    tCommandStatus()
        : tLkCommand(card_frames::kStatus, card_frames::kAll, card_frames::kAll, kWaitMs, kShortTimeoutMs)
    {
    }

    QByteArray Execute(tLkTask& task) override
    {
        task.Log(LogLevel::Detail, Msg("GetStatus"));
        return card_frames::Status();
    }
    void HandleReply(tLkTask& task) override { task.ApplyStatus(); }
};

} // namespace

tLkCommand::tLkCommand(uint8_t code, int line, int terminal, int waitMs, int timeoutMs)
    : fCode(code), fLine(line), fTerminal(terminal), fWait(waitMs), fTimeout(timeoutMs)
{
}

QByteArray tLkCommand::AddressedCommand() const
{
    // AddressByte packs line and terminal into one byte; kAll in either position addresses all of
    // them, as MakeDisableLine does for the terminal.
    return card_frames::Command(fCode, card_frames::AddressByte(fLine, fTerminal), fData);
}

std::unique_ptr<tLkCommand> MakePoll(bool auxiliary)
{
    return std::make_unique<tCommandPoll>(auxiliary);
}

std::unique_ptr<tLkCommand> MakeMessage(int line, int terminal, const QByteArray& text, tClientHandle owner,
                                        int32_t reportAs)
{
    return std::make_unique<tCommandMessage>(line, terminal, text, owner, reportAs);
}

// Constants with static lifetime, so the row commands can keep references to them.
const tRowSource kFileRows{"TestRow", "AnsNeg", "FileDiscarded", nullptr, FileQueueFailed};
const tRowSource kDataRows{"TestDbRow", "AnsDbNeg", "DbDiscard", DataSended, DataDiscard};

std::unique_ptr<tLkCommand> MakeRowMessage(const tRowSource& source, int line, int terminal, const QByteArray& row,
                                           int32_t owner)
{
    return std::make_unique<tCommandRowMessage>(source, line, terminal, row, owner);
}

std::unique_ptr<tLkCommand> MakeTime()
{
    return std::make_unique<tCommandTime>();
}

std::unique_ptr<tLkCommand> MakeLegal()
{
    return std::make_unique<tCommandLegal>();
}

std::unique_ptr<tLkCommand> MakeEnable(int line, int terminal)
{
    // The log text names the terminal before the line.
    return std::make_unique<tSwitchCommand>(card_frames::kEnable, line, terminal,
                                            MsgFormat("AbTerm", {terminal, line}));
}

std::unique_ptr<tLkCommand> MakeDisable(int line, int terminal)
{
    return std::make_unique<tSwitchCommand>(card_frames::kDisable, line, terminal,
                                            MsgFormat("DisabTerm", {terminal, line}));
}

std::unique_ptr<tLkCommand> MakeDisableLine(int line)
{
    return std::make_unique<tSwitchCommand>(card_frames::kDisable, line, card_frames::kAll,
                                            MsgFormat("DisabLine", {line}));
}

std::unique_ptr<tLkCommand> MakeDelete()
{
    return std::make_unique<tCommandDelete>();
}

std::unique_ptr<tLkCommand> MakeStatus()
{
    return std::make_unique<tCommandStatus>();
}
