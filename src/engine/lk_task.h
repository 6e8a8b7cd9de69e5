#pragma once

#include "engine/card_worker.h"
#include "engine/protocol_frames.h"
#include "log/event_log.h"
#include "platform/message_result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>

class tElement;
class tLkTask;

// One command for the network card. The task sends the first command of its
// queue, waits fWait, reads the reply for up to fTimeout and hands it to the
// command, which has left the queue by then.
class tLkCommand {
public:
    tLkCommand(uint8_t code, int line, int terminal, int waitMs, int timeoutMs);
    virtual ~tLkCommand() = default;
    tLkCommand(const tLkCommand&) = delete;
    tLkCommand& operator=(const tLkCommand&) = delete;

    uint8_t fCode;
    int fLine;      // 15: all lines
    int fTerminal;  // 15: all terminals of the line
    QByteArray fData;
    int fWait;
    int fTimeout;

    // Logs the sending; the bytes to send.
    virtual QByteArray Execute(tLkTask& task) = 0;
    // Judges task.fReply.
    virtual void HandleReply(tLkTask& task) = 0;

protected:
    // The command with the address byte of fLine and fTerminal.
    QByteArray AddressedCommand() const;
};

// Where rows for the terminals come from: the files queued for them and the
// data library. Their catalogue keys, and whom to tell of a row's end.
struct tRowSource {
    const char* checkKey;      // the terminal's answer is judged
    const char* refusedKey;    // the terminal refused the row
    const char* discardedKey;  // the row cannot be sent
    void (*taken)(int32_t owner);      // none for a file, whose next row follows
    void (*abandoned)(int32_t owner);
};
extern const tRowSource kFileRows;
extern const tRowSource kDataRows;

// What the task does: waiting for its first start, resting between two looks
// at a card that failed its test or a network that is disabled, testing the
// card, exchanging a command with it, stopped. The card's turns run on the
// worker; the task waits for their outcome.
enum class tLkState : uint8_t { NotStarted, Resting, TestingCard, Exchanging, NoCard, Stopped };

const char* LkStateName(tLkState state);

// The command queue of a network card. All its logic, its queue and its logs
// are on the main thread; the exchanges with the card run on the card's own
// worker thread, which the task opens at its first start.
class tLkTask : public QObject {
    Q_OBJECT
public:
    static constexpr int kCardRetryMs = 400;
    static constexpr int kDisabledRetryMs = 200;

    explicit tLkTask(tElement& network);
    ~tLkTask() override;

    std::deque<std::unique_ptr<tLkCommand>> fQueue;
    bool fCardOk = false;
    bool fReadAux = true;
    bool fStopRequested = false;
    int fIdleCount = 0;
    bool fStatusPending = false;
    int fStatusCountdown = 0;
    QByteArray fReply;
    // The reply's length byte; -1 when the card did not answer.
    int fReplyLength = -1;

    tLkState State() const { return fState; }
    tElement& Network() const { return fNetwork; }

    void Start();
    void Stop();
    void ClearStop();
    // Goes on at once when the task is only resting.
    void Resume();
    void SecondTick();
    void Queue(std::unique_ptr<tLkCommand> command);
    // Disables each line on the card and enables its terminals again as the
    // tree has them.
    void QueueInitial();
    // The card number changed: the card is opened anew at the next start.
    void CloseCard();

    // A poll's reply: the clocking it carries is delivered and deleted on the card.
    void TakeClocking(bool auxiliary);
    // A status reply: the terminals' error states follow it.
    void ApplyStatus();

    // Under the network's number.
    void Log(LogLevel level, const QString& text) const;

protected:
    bool event(QEvent* e) override;

private:
    void SetState(tLkState state);
    void NextCommand();
    bool OpenCard();
    void TestCard();
    void CardTested(const tCardOutcome& outcome);
    void RunFirst();
    void CommandAnswered(const tCardOutcome& outcome);
    void CardSilent();
    void LogTurn(const tCardOutcome& outcome) const;
    void Rest(int ms);
    bool EndsThePass() const;
    void MarkRunFailed();
    bool QueueFileRow();
    bool QueueDbRow();
    // Queues the row for the terminal, or abandons it when it cannot be sent.
    void QueueRow(const tRowSource& source, frames::tRowResult result, const QByteArray& row, const tElement& line,
                  const tElement& terminal);
    void DeliverClocking(tElement& terminal, const QByteArray& record);
    void DiscardUnknown(const QByteArray& record);

    tElement& fNetwork;
    tLkState fState = tLkState::NotStarted;
    std::unique_ptr<tCardWorker> fWorker;
    // What the first test after opening the card reads and drops beforehand.
    int fOpeningDrainMs = 0;
    uint64_t fArming = 0;
};

// The commands of the card, by what they ask.
std::unique_ptr<tLkCommand> MakePoll(bool auxiliary);
std::unique_ptr<tLkCommand> MakeMessage(int line, int terminal, const QByteArray& text, tClientHandle owner,
                                        int32_t reportAs);
std::unique_ptr<tLkCommand> MakeRowMessage(const tRowSource& source, int line, int terminal, const QByteArray& row,
                                           int32_t owner);
std::unique_ptr<tLkCommand> MakeTime();
std::unique_ptr<tLkCommand> MakeLegal();
std::unique_ptr<tLkCommand> MakeEnable(int line, int terminal);
std::unique_ptr<tLkCommand> MakeDisable(int line, int terminal);
std::unique_ptr<tLkCommand> MakeDisableLine(int line);
std::unique_ptr<tLkCommand> MakeDelete();
std::unique_ptr<tLkCommand> MakeStatus();
