#pragma once

#include "engine/reply_assembler.h"
#include "engine/serial_task.h"
#include "model/element.h"
#include "platform/clock.h"

#include <memory>

// A line that polls its terminals over one byte stream with a line task: a
// serial port, a terminal server's TCP connection. The base owns the task and
// with it the reply timer, the pause and interval, the error accounting and
// the cutting of the stream into replies; a transport supplies only opening,
// closing, writing and the bytes it receives.
//
// The dialogue is half-duplex: a terminal speaks only when asked. Bytes that
// arrive while no request waits for its reply, or that wait on the line when
// it opens or when a request is about to go out, belong to an exchange that
// is over; they are dropped (counted, and logged at detail level) so that they
// can never be taken for the reply to the next request.
class tPolledLine : public tElement {
public:
    static constexpr int kForcedPauseMs = 60;

    tPolledLine(tElement* parent, int32_t id, QString descr, QString kind);
    ~tPolledLine() override;

    // Milliseconds: the pause after a terminal with nothing to send, the reply
    // timeouts for data and for short answers, the wait with no terminal enabled.
    int32_t fPauseTime = 500;
    int32_t fDataTime = 4000;
    int32_t fEotTime = 400;
    int32_t fInterval = 10000;

    std::unique_ptr<tSerialTask> fTask;
    // The reply being received since the last send or wait.
    tReplyAssembler fReplies;

    // Bytes dropped because no exchange was waiting for them.
    qint64 StaleBytes() const { return fStaleBytes; }
    bool AwaitingReply() const { return fAwaitingReply; }

    // A started line that has had no reply for longer than its limit is
    // stalled: an adapter pulled out, a terminal server that takes the
    // connection and never answers. Any reply counts, even one the protocol
    // refuses: it proves the line carries bytes both ways.
    platform::tDateTime LastExchange() const { return fLastExchange; }
    // Option StallTime, else ten times the interval and at least a minute.
    int StallLimitSeconds() const;
    bool Stalled() const { return fStalled; }
    // The line's task runs: opening, polling, waiting for its next pass.
    bool Started() const;
    // Runs on the main thread once a second; logs the stall once, and the
    // recovery once. A stopped line is never stalled.
    void CheckStalled(platform::tDateTime now);

    tElement* FindTerminal(int address) override;
    int GetMaxAddress() const override;
    // A serial line or a terminal server takes its terminals from the
    // terminal dialog and is changed in the device dialog.
    std::unique_ptr<tElement> NewChild() override;
    bool Edit() override;

    void Start() override;
    void Stop() override;
    void ChildStopped() override;
    // Enabling a stopped line while acquisition runs starts it at once.
    void Enable() override;
    void Disable() override;
    void PrepareStart() override;

    void PollDone() override;
    void PollNoAnswer() override;
    void PollAddress(int address) override;
    void PollAll() override;
    void TerminalFailed() override;
    void LineFailed() override;
    void ConnectionError(const QString& text) override;

    int SendAndWait(const QByteArray& text, int timeoutMs, const tCharSet& endChars) override;
    QByteArray ReadReply() override;
    void WaitReply(int timeoutMs) override;
    void StopTimer() override;

    int GetPauseTime() override;
    int GetDataTime() override;
    int GetEotTime() override;
    int GetInterval() override;

protected:
    // A line that is silent by design (a modem line between its calls) is
    // never reported stalled.
    virtual bool MayStall() const;
    // The task whose exchanges the line carries, whose timer runs the reply
    // timeout and which is handed the replies: the line's own, unless the
    // line lends itself to another element's task for a while (a modem line
    // to the telephone entry whose call is up).
    virtual tSerialTask& ExchangeTask();
    // Requests and waits go out only while this holds.
    virtual bool CanExchange() const;
    // Puts a request on the line now; what the transport's write returns.
    virtual int WriteRequest(const QByteArray& bytes) = 0;
    // Whatever the transport holds that the line was not handed yet.
    virtual QByteArray TakeWaiting() = 0;
    // What the protocol is given when the reply timer runs out.
    virtual QByteArray ReplyOnTimeout() = 0;
    // A code was cut from the stream, before the task hears of it.
    virtual void CodeReceived(const tReplyAssembler::Piece& piece);
    // Sends a request the protocol gave: at once through Transmit, or later
    // by a transport that must wait before it may write.
    virtual int Dispatch(const QByteArray& text, int timeoutMs);

    // The request goes out: the reply timer runs from the moment it is on the line.
    int Transmit(const QByteArray& text, int timeoutMs);
    // The transport is open: what waits on it is stale, the task takes over.
    void TransportOpened();
    // Bytes the transport received.
    void BytesArrived(const QByteArray& bytes);

private:
    void DropStale(const QByteArray& bytes);

    bool fAwaitingReply = false;
    platform::tDateTime fLastExchange = 0;
    bool fStalled = false;
    // The last reply before the stall.
    platform::tDateTime fStalledFrom = 0;
    // The parent started or stopped this line and waits to hear it stopped.
    bool fStopOwed = false;
    qint64 fStaleBytes = 0;
};
