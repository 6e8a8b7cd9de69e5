#pragma once

#include "engine/task.h"

#include <cstdint>

enum class TaskState : uint8_t {
    tsIdle = 0,
    tsOpening = 1,
    tsClosing = 2,
    tsPolling = 3,
    tsWaitCycle = 4,
    tsWaitReopen = 5,
};

const char* TaskStateName(TaskState state);

// The line task of every element that polls terminals over a byte stream:
// serial and modem lines, telephone entries during a call, TCP/IP lines.
class tSerialTask : public TTask {
    Q_OBJECT
public:
    using TTask::TTask;

    TaskState fState = TaskState::tsIdle;
    int fIdleCount = 0;
    bool fForcedPass = false;
    int fForcedLeft = 0;

    void StartCycle() override;
    void Start() override;
    void Stop() override;
    void LineOpened() override;
    void LineClosed() override;
    void FrameArrived(const QByteArray& text) override;
    void CodeArrived(int code) override;
    void TimerExpired() override;
    void PollDone() override;
    void PollNoAnswer() override;
    void PollAddress(int address) override;
    void PollAll() override;
    void TerminalFailed() override;
    void LineFailed() override;
    void ConnectionError(const QString& text) override;
    void AbortExchange() override;
    bool IsPolling() const override;
    bool IsForcedPass() const;

private:
    void SetState(TaskState state);
    void Advance();
    void CheckSinglePassLimit();
    void EndOnError();
    // Single-pass mode: the run failed and this line stops.
    void MarkRunFailed();
    // Telephone entries only: the call is over.
    void HangUp(const QString& text, bool success);
};
