#pragma once

#include "engine/protocol.h"
#include "engine/protocol_frames.h"
#include "model/element.h"

#include <cstdint>

// What the protocol waits for.
enum class ProtoState : uint8_t {
    psIdle = 0,      // nothing
    psPause = 1,     // the pause after a terminal had nothing to send
    psPoll = 2,      // a data frame, or "z"
    psAck = 3,       // "s" after our acknowledgement
    psTimeAddr = 4,  // "e"
    psTimeData = 5,  // "e" or "z"
    psTimeEnd = 6,   // anything
    psDstAddr = 7,   // "e"
    psDstData = 8,   // "e" or "z"
    psDstEnd = 9,    // anything
    psMsgAddr = 10,  // "e"
    psMsgData = 11,  // "e", "g" or "z"
    psMsgWait = 12,  // 200 ms after a message was shown
    psFileAddr = 13, // "e"
    psFileRow = 14,  // "e", "g" or "z"
    psDbAddr = 15,   // "e"
    psDbRow = 16,    // "e", "g" or "z"
    psInfo = 17,     // a status frame, or "z"
    psFailPause = 19 // the pause after a terminal that kept sending bad frames
};

const char* ProtoStateName(ProtoState state);

// The framed half-duplex dialogue with one polled terminal: at each turn it
// picks the exchange (a queued file row, a data-library row, a message, the
// daylight-saving table, the date and time, a status request or a poll),
// sends it through the line with a reply timeout and the letters that end the
// reply, judges the reply, retries, delivers clockings, and tells the line
// task how the turn ended.
class tStandardProtocol : public tProtocol {
public:
    explicit tStandardProtocol(tElement* terminal);

    ProtoState fState = ProtoState::psIdle;
    int fTries = 0;
    char fAddrChar = '0';
    int32_t fLogId = 0;
    QByteArray fRow;
    frames::tRowResult fRowResult = frames::tRowResult::NoRow;
    int32_t fRowOwner = 0;
    int fRowSub = -1;
    QByteArray fAnswer;
    bool fStopRequested = false;
    // "g" (busy) answers taken in this exchange.
    int fBusyAnswers = 0;

    // A terminal answering "busy" for ever must not hold its line.
    static constexpr int kMaxBusyAnswers = 10;

    void Reset() override;
    void ClearStop() override;
    void NextAction() override;
    void Stop() override;
    void FrameReceived(const QByteArray& text) override;
    void CodeReceived(int code) override;
    void Abort() override;

    // 20 attempts on a dial-up line, 10 over TCP/IP, else 3.
    int MaxTries() const;
    // Records asked for in one poll.
    int PollCount() const;
    // " (n)", n the attempt under way.
    QString AttemptSuffix() const;

    // Checks a frame of the terminal, logging the first fault found.
    bool CheckFrame(const QByteArray& reply) const;
    // Splits a data frame into the payload to deliver. discard: the payload
    // cannot be delivered as clockings and must be acknowledged and handed
    // to the discard entry. False: the frame is bad.
    bool ParseTransactions(const QByteArray& reply, QByteArray& payload, bool& discard, int& recordLength,
                           int& recordCount);

private:
    // The one place the state changes.
    void SetState(ProtoState state);
    void Send(ProtoState state, const QByteArray& frame, int timeoutMs, const tCharSet& endSet);
    void LogError(const char* key) const;
    void LogError(const char* key, int32_t elementNo) const;
    void LogAttempt(const char* key) const;
    bool Retry();
    // Counts a "busy" answer; false once the terminal has been busy too often.
    bool BusyAgain();
    // The frame's address names another terminal of the line: a late answer
    // to an earlier request, not this terminal's reply.
    bool FromAnotherTerminal(const QByteArray& frame) const;
    // Waits on in state for the reply the stale frame was mistaken for.
    void IgnoreStale(ProtoState state, const QByteArray& frame);
    // Gave up on a terminal whose answers were all bad: it is in error, and
    // its turn ends after the pause, not at once, so that a terminal sending
    // garbage cannot keep its line busy.
    void FailAfterPause();

    void FetchFileRow();
    bool FetchDbRow();
    void FileStep();

    void StartPoll();
    void DoAddress();
    void SendTime();
    void DoLegal();
    void SendLegal();
    void DoMsg();
    void SendMsg();
    void DoFile();
    void DoRow();
    void DoDb();
    void DoDbRow();
    void StartInfo();
    void Acknowledge();
    void AfterAck();

    void FileFailed();
    void DbFailed();
    void MsgFailed();
    void ReportMessage(bool shown);
    void Fail();
    void FailLine();

    void PollReply(const QByteArray& reply);
    void AckReply(const QByteArray& reply);
    void AddrReply(const QByteArray& reply, void (tStandardProtocol::*next)(), void (tStandardProtocol::*again)());
    void DataReply(const QByteArray& reply, void (tStandardProtocol::*resend)(), void (tStandardProtocol::*readdress)(),
                   ProtoState endState);
    void EndReply(bool& flag);
    void MsgDataReply(const QByteArray& reply);
    void RowAddrReply(const QByteArray& reply, void (tStandardProtocol::*next)(), void (tStandardProtocol::*again)(),
                      void (tStandardProtocol::*failed)());
    void FileRowReply(const QByteArray& reply);
    void DbRowReply(const QByteArray& reply);
    void InfoReply(const QByteArray& reply);
    void ApplyStatus(const QByteArray& frame);

    // A data or status frame cut short by a "z" among its bytes: what came
    // so far, completed by the bytes that follow.
    QByteArray fPartial;
};
