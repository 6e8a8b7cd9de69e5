#pragma once

#include "sim_scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <set>
#include <vector>

class tBusTransport;
class tSimReport;

// One clocking device on the bus, or a sub-terminal behind a concentrator.
struct tSimTerminal {
    int address = 0;
    bool compressed = false;
    // A sub-terminal that the concentrator reports as not working.
    bool failing = false;
    // Clocking records not yet acknowledged, oldest first.
    std::deque<QByteArray> clockings;
    std::vector<tSimTerminal> subs;
};

// Every Nth reply of a kind goes wrong (0: never).
struct tFaults {
    int badCheck = 0;   // a data or status frame with a wrong check character
    int noReply = 0;    // the request is carried out but not answered,
    int noReplyBurst = 1; // for this many answers in a row
    int late = 0;       // the answer comes lateMs later, unless the monitor speaks first
    int lateMs = 0;
    int stale = 0;      // a data frame comes lateMs later whatever the monitor says meanwhile;
                        // its terminal hears nothing until it has gone
    int garbage = 0;    // noise bytes before the answer
    int flood = 0;      // an endless frame of 20000 bytes before the answer
    int busy = 0;       // messages answered "g" this many times first; -1 always
    int drop = 0;       // a data frame broken off in its middle, the connection with it
    int shortFrame = 0; // a data frame that lost its middle: six bytes, too short to be one
    int loseByte = 0;   // a data or status frame with one byte of its middle lost
    int statusZ = 0;    // status requests answered "z" (no status now) this many times first; -1 always
    bool mute = false;  // hears everything, answers nothing
};

// A terminal that keeps clocking: every periodMs one of the terminals (in
// turn, sub-terminals included) gets a new clocking (0: never), until count
// of them were made (0: no end).
struct tLiveClockings {
    int periodMs = 0;
    int nextSerial = 1;
    int count = 0;
    // Stamped with the PC's date and time rather than a fixed day.
    bool realClock = false;
};

// What one bus plays.
struct tBusSetup {
    std::vector<tSimTerminal> terminals;
    tFaults faults;
    tLiveClockings live;
    // The leading codes that make a text frame a row of a file; every other
    // text frame is a message for the display.
    std::set<int> rowCodes;
};

// The terminal side of one half-duplex bus: answers polls, addressing and
// status requests and every frame addressed to a terminal, keeps each
// terminal's clockings until the monitor acknowledges them, and reports what
// it received as it happens.
class tSimBus : public QObject {
    Q_OBJECT
public:
    tSimBus(tBusTransport& transport, tSimScheduler& scheduler, tSimReport& report, tBusSetup setup);
    ~tSimBus() override;

    // The last report line, with the counts only known at the end.
    void End();
    int Remaining() const;
    // The whole bus stops answering, or answers again, from its next reply on.
    void ToggleMute();

private:
    struct tSent {
        int top = -1;          // index of the polled terminal
        int owner = -1;        // index of the sub-terminal whose records went, -1 the terminal's own
        int count = 0;
        QByteArray frame;
    };

    void Receive(const QByteArray& bytes);
    // Takes whatever complete request, letter or frame sits at the start of
    // the buffer; false when it must wait for more bytes.
    bool TakeOne(bool idle);
    void HandleRequest(char address, int count, char letter);
    void HandleLetter(char letter);
    void HandleFrame(const QByteArray& frame);
    void HandleText(const tSimTerminal& terminal, QByteArray body);
    void Poll(int top, int count);
    void Status(int top);
    void Reply(const QByteArray& bytes, bool isFrame = false);
    void Send(const QByteArray& bytes);
    void Restart();
    void StartLive();
    void AddLiveClocking();
    void Fault(const char* kind);

    tSimTerminal* TerminalAt(int top, int owner);
    int FindTop(char addressChar) const;
    static QByteArray Frame(const QByteArray& content);
    static QByteArray Compress(const QByteArray& record);
    static bool FrameChecks(const QByteArray& frame);

    tBusTransport& fTransport;
    tSimReport& fReport;
    std::vector<tSimTerminal> fTerminals;
    tFaults fFaults;
    tLiveClockings fLive;
    std::set<int> fRowCodes;

    QByteArray fInput;
    tSimTimer fIdle;
    tSimTimer fLate;
    tSimTimer fLiveTimer;
    // Answers on their way regardless of what the monitor says (--stale).
    tSimScheduler& fScheduler;
    std::vector<tSimScheduler::tTicket> fStaleAnswers;
    // Terminals still sending such a frame.
    std::set<int> fSendingLate;
    int fLiveTurn = 0;
    int fLiveMade = 0;

    tSent fSent;
    int fAddressed = -1;
    int fBusyAnswers = 0;
    // Per terminal, the status requests answered "z" so far.
    std::vector<int> fStatusRefused;
    int64_t fLiveStartMs;

    int fReplies = 0;
    int fSilentLeft = 0;
    int fFrames = 0;
    int fDataFrames = 0;
    int fShortCount = 0;
    int fLostCount = 0;
    int fPolls = 0;
};
