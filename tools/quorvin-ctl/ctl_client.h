#pragma once

#include "app/channel_wire.h"

#include <QLocalSocket>
#include <QObject>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <optional>

// How quorvin-ctl ends.
enum class tCtlExit : int {
    Ok = 0,          // the reply says OK, the list came, or the message went out
    Ko = 1,          // the reply says KO
    Unreachable = 2, // no monitor listens, or it went away before replying
    NoReply = 3,     // no reply within the time limit
    Usage = 64,
};

// One run of quorvin-ctl: what to send and how to read the reply.
struct tCtlRequest {
    enum class Kind { Lines, Message, Watch };
    Kind kind = Kind::Lines;
    // Lines: the command's lines; the reply is the first copy-data frame
    // whose first line is the command.
    QStringList lines;
    // Where the reply's status stands; none: any reply is good.
    std::optional<qsizetype> statusLine;
    // False for a command that has no reply: the monitor's answer to the
    // frame ends the run.
    bool waitsForReply = true;
    // Message: the controller's message and its first parameter.
    uint32_t message = 0;
    int32_t parameter = 0;
};

// Reads the command line (without the program name and the options); false
// with the reason when it is not a command quorvin-ctl knows.
bool ParseCtlCommand(const QStringList& words, tCtlRequest& request, QString& error);

// Talks to the monitor on its channel socket until the request has its
// answer, then ends the application with the exit status.
class tCtlClient : public QObject {
    Q_OBJECT
public:
    tCtlClient(tCtlRequest request, int timeoutSeconds, QTextStream& out, QTextStream& err);

    void Start(const QString& socketPath);
    // Interrupted: a watch ends well, anything else has had no reply.
    void Interrupt();

private:
    void connected();
    void readFrames();
    void lost();
    void reply(const QStringList& lines);
    void finish(tCtlExit status);

    tCtlRequest fRequest;
    QTextStream& fOut;
    QTextStream& fErr;
    QLocalSocket fSocket;
    channel_wire::tFrameReader fReader;
    QTimer fTimeLimit;
    uint32_t fHandle;
    bool fConnected = false;
    bool fFinished = false;
};
