#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <vector>

class tBusTransport;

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
    int garbage = 0;    // noise bytes before the answer
    int busy = 0;       // messages answered "g" this many times first; -1 always
    int drop = 0;       // a data frame broken off in its middle, the connection with it
    bool mute = false;  // hears everything, answers nothing
};

// A terminal that keeps clocking: every periodMs one of the terminals (in
// turn, sub-terminals included) gets a new clocking (0: never).
struct tLiveClockings {
    int periodMs = 0;
    int nextSerial = 1;
};

// The terminal side of one half-duplex bus: answers polls, addressing and
// status requests and every frame addressed to a terminal, keeps each
// terminal's clockings until the monitor acknowledges them, and writes what
// it received to a report.
class tSimBus : public QObject {
    Q_OBJECT
public:
    tSimBus(tBusTransport& transport, std::vector<tSimTerminal> terminals, tFaults faults, QString reportFile,
            tLiveClockings live = {});

    void WriteReport() const;
    int Remaining() const;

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
    void Poll(int top, int count);
    void Status(int top);
    void Reply(const QByteArray& bytes, bool isFrame = false);
    void Send(QByteArray bytes);
    void Changed();
    void Restart();
    void AddLiveClocking();

    tSimTerminal* TerminalAt(int top, int owner);
    int FindTop(char addressChar) const;
    static QByteArray Frame(const QByteArray& content);
    static QByteArray Compress(const QByteArray& record);
    static bool FrameChecks(const QByteArray& frame);

    tBusTransport& fTransport;
    std::vector<tSimTerminal> fTerminals;
    tFaults fFaults;
    QString fReportFile;

    QByteArray fInput;
    QTimer fIdle;
    QTimer fLate;
    QTimer fLive;
    tLiveClockings fLiveSetup;
    int fLiveTurn = 0;
    int fDataFrames = 0;
    int fDrops = 0;
    int fConnections = 0;
    QByteArray fLateBytes;

    tSent fSent;
    int fAddressed = -1;
    int fBusyAnswers = 0;
    int fPolled = -1;

    int fReplies = 0;
    int fSilentLeft = 0;
    int fFrames = 0;
    int fMessages = 0;

    int fPolls = 0;
    int fNaks = 0;
    int fBadFramesReceived = 0;
    int fInjected = 0;
    QJsonArray fAcknowledged;
    QJsonArray fTimes;
    QJsonArray fLegal;
    QJsonArray fTexts;
};
