#pragma once

#include "engine/one_shot_timer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

class tElement;

// The sequencer of one element that polls terminals over a byte stream: it
// opens the line, gives each terminal its turn, runs the reply timeout and
// closes or reopens the line. It knows nothing of the protocol. Its timer
// runs out as a posted timer message, so it lives on the main thread.
class TTask : public QObject {
    Q_OBJECT
public:
    explicit TTask(tElement* element);

    // Not owned: the element owns the task.
    tElement* fElement;
    int fCurrent = -1;
    bool fStopRequested = false;

    // Raises "TMax" when no timer slot is free.
    void StartTimer(int ms);
    void CancelTimer();
    // nullptr when no child is current.
    tElement* CurrentTerminal() const;
    // The next enabled child after the current one, in file order and
    // wrapping round; the current one itself comes last. nullptr leaves the
    // current one as it was.
    tElement* NextTerminal();

    virtual void ClearStop();
    virtual void StartCycle();
    virtual void Start();
    virtual void Stop();
    virtual void LineOpened();
    virtual void LineClosed();
    virtual void FrameArrived(const QByteArray& text);
    virtual void CodeArrived(int code);
    virtual void TimerExpired();
    virtual void PollDone();
    virtual void PollNoAnswer();
    virtual void PollAddress(int address) = 0;
    virtual void PollAll() = 0;
    virtual tElement* ChooseByAddress(int address);
    virtual void TerminalFailed();
    virtual void LineFailed();
    virtual void ConnectionError(const QString& text);
    virtual void AbortExchange();
    virtual bool IsPolling() const;

private:
    // Runs TimerExpired; cancelled when the task goes.
    tOneShotTimer fTimer;
};
