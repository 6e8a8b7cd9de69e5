/*
 * A terminal that drives a line task through one state machine. Start sends a poll and resets the
 * try count. ReceiveFrame first sets the state to Idle and then branches on the previous state: a
 * "z" starts a pause, an empty frame counts as a silent poll, and any other reply ends the poll.
 * The end of a pause, or Stop during a pause, hands the turn back with PollNoAnswer. Every frame
 * and code is recorded for the tests to inspect.
 */
#pragma once

#include "model/element.h"

#include <QStringList>

// A terminal with just enough protocol to drive a line task: it polls with
// "P" and its address, takes "z" for nothing to send (then waits the pause),
// any other reply for data, and gives up after maxTries silent polls. Every
// step goes into the shared journal as "<address> <what>".
class tScriptTerminal : public tElement {
public:
    // Idle is between exchanges, Poll is waiting for the poll's reply, and Pause is waiting out
    // the pause after "z".
    enum class State { Idle, Poll, Pause };

    tScriptTerminal(tElement* parent, int32_t id, int address, QStringList& journal)
        : tElement(parent, id, QStringLiteral("T%1").arg(address), QStringLiteral("GENERIC")), fAddress(address),
          fJournal(journal)
    {
    }

    int fAddress;
    int maxTries = 1;
    State state = State::Idle;
    bool stopRequested = false;
    QList<QByteArray> frames;
    QList<int> codes;

    int GetAddress() const override { return fAddress; }
    bool IsTerminal() const override { return true; }

    void ResetProtocol() override { note("reset"); }
    void PrepareStart() override { stopRequested = false; }

    void Start() override
    {
        note("poll");
        // The try count is reset on every Start, so maxTries counts silent polls within each
        // round.
        fTries = maxTries;
        poll();
    }

    void Stop() override
    {
        note("stop");
        stopRequested = true;
        // A stop during a pause ends the pause at once instead of waiting for the pause reply.
        if (state == State::Pause) {
            state = State::Idle;
            PollNoAnswer();
        }
    }

    void ReceiveFrame(const QByteArray& frame) override
    {
        frames << frame;
        // The state drops to Idle before any branch runs, and the branches that keep waiting set
        // it again.
        const State was = std::exchange(state, State::Idle);
        if (was == State::Pause) {
            note("pause over");
            PollNoAnswer();
        } else if (was == State::Poll && frame.contains('z')) {
            note("nothing");
            ClearError();
            state = State::Pause;
            WaitReply(fParent->GetPauseTime());
        } else if (was == State::Poll && frame.isEmpty()) {
            note("timeout");
            // With the default maxTries of 1, the first silence already fails the terminal.
            if (--fTries > 0) {
                poll();
            } else {
                SetInError();
                TerminalFailed();
            }
        } else if (was == State::Poll) {
            note("data");
            ClearError();
            PollDone();
        }
    }

    void ReceiveCode(int code) override
    {
        codes << code;
        // A code that arrives during a poll is only recorded.
        if (state == State::Poll)
            return;
        state = State::Idle;
        StopTimer();
        // A code of -1 polls every terminal, and any other code polls that address.
        if (code != -1)
            PollAddress(code);
        else
            PollAll();
    }

    void ReplyTimeout() override { note("aborted"); }

private:
    void poll()
    {
        state = State::Poll;
        tCharSet ends;
        ends.set('y');
        ends.set('z');
        // Either y or z ends the reply, and the wait lasts the parent's data time.
        SendAndWait("P" + QByteArray::number(fAddress), fParent->GetDataTime(), ends);
    }
    void note(const char* what) { fJournal << QStringLiteral("%1 %2").arg(fAddress).arg(QLatin1String(what)); }

    int fTries = 1;
    QStringList& fJournal;
};
