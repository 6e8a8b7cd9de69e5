#pragma once

#include "engine/line.h"
#include "engine/port_factory.h"
#include "engine/reply_assembler.h"
#include "engine/serial_task.h"

#include <memory>

// A serial port with terminals on it; LINE is the port number counted from 0.
// Its task polls the terminals while acquisition runs; the received bytes are
// cut here into the replies and codes the protocol judges.
class tSerialLine : public tLine {
public:
    static constexpr int kRetryDelayMs = 3000;
    static constexpr int kForcedPauseMs = 60;

    tSerialLine(tElement* parent, int32_t id, QString descr, QString kind);
    ~tSerialLine() override;

    // Bits per second: 1200, 2400, 4800 or 9600.
    int32_t fSpeed = 2400;
    // 'O', 'E' or 'N'.
    QChar fParity = u'O';
    int32_t fDataBits = 7;
    int32_t fStopBits = 1;
    // Milliseconds: the pause after a terminal with nothing to send, the reply
    // timeouts for data and for short answers, the wait with no terminal enabled.
    int32_t fPauseTime = 500;
    int32_t fDataTime = 4000;
    int32_t fEotTime = 400;
    int32_t fInterval = 10000;

    std::unique_ptr<tSerialTask> fTask;
    // Destroyed before the task: its events call this line.
    std::unique_ptr<TCustomComm> fPort;
    // The reply being received since the last send.
    tReplyAssembler fReplies;

    int CheckLineNumber(int32_t n) const override;
    QString GetDisplayText() const override;

    void Start() override;
    void Stop() override;
    void ChildStopped() override;
    // Enabling a stopped line while acquisition runs starts it at once.
    void Enable() override;
    void Disable() override;
    void PrepareStart() override;

    int PollDone() override;
    int PollNoAnswer() override;
    int PollAddress(int address) override;
    int PollAll() override;
    int TerminalFailed() override;
    int LineFailed() override;
    void ConnectionError(const QString& text) override;

    void OpenLine() override;
    void CloseLine() override;
    int SendAndWait(const QByteArray& text, int timeoutMs, const tCharSet& endChars) override;
    QByteArray ReadReply() override;
    void WaitReply(int timeoutMs) override;
    void StopTimer() override;
    void SetAnswerChar(uint8_t c) override;

    int GetPauseTime() override;
    int GetDataTime() override;
    int GetEotTime() override;
    int GetInterval() override;
    int GetRetryDelay() override;

    // The port's received-bytes event.
    void DataArrived(int count);
    // The port's carrier-detect event; a plain serial line ignores it.
    virtual void ModemStatusChanged();

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
};
