/*
 * Turns quorvin-ctl's command words into a request and carries it to the monitor over its local
 * socket. ParseCtlCommand builds a Lines, Message or Watch request. tCtlClient sends that request
 * once the socket connects, then reads frames until one of them settles the run. Every ending goes
 * through finish, which stops the time limit, says goodbye on a watch and leaves the event loop
 * with the status; fFinished keeps the first status and turns every later call into nothing. The
 * time limit runs only for Lines requests, counted from when the lines go out.
 */
#include "ctl_client.h"

#include <QCoreApplication>

using namespace channel_wire;

namespace {

const QString kOk = QStringLiteral("OK");

// Builds a Lines request; statusLine is the index of the reply line that must read OK, and none
// accepts any reply whose first line matches.
tCtlRequest lines(QStringList commandLines, std::optional<qsizetype> statusLine)
{
    tCtlRequest request;
    request.lines = std::move(commandLines);
    request.statusLine = statusLine;
    return request;
}

// Builds a request that sends one controller message with its parameter and expects nothing back.
tCtlRequest message(uint32_t number, int32_t parameter)
{
    tCtlRequest request;
    request.kind = tCtlRequest::Kind::Message;
    request.message = number;
    request.parameter = parameter;
    return request;
}

} // namespace

bool ParseCtlCommand(const QStringList& words, tCtlRequest& request, QString& error)
{
    const QString command = words.value(0);
    const QStringList arguments = words.mid(1);
    // Checks the count of words after the command; on too few it sets error, as in "sendfile needs
    // 2 argument(s)", and the caller returns false.
    auto needs = [&](qsizetype count) {
        if (arguments.size() >= count)
            return true;
        error = QStringLiteral("%1 needs %2 argument(s)").arg(command).arg(count);
        return false;
    };
    if (command == u"termlist") {
        request = lines({QStringLiteral("TERMLIST")}, std::nullopt);
    } else if (command == u"connect" || command == u"isready") {
        // The command goes out in capitals as its only line, and the reply's second line (index 1)
        // carries OK or KO.
        request = lines({command.toUpper()}, 1);
    } else if (command == u"sendmsg") {
        if (!needs(3))
            return false;
        // The display code travels as three digits in front of the text.
        const QString code = arguments[1];
        // A code of one to three characters is padded on the left with zeros: sendmsg 12 7 hello
        // world sends the lines SENDMSG, 12 and "007hello world".
        if (code.isEmpty() || code.size() > 3) {
            error = QStringLiteral("the code is one to three digits: %1").arg(code);
            return false;
        }
        request = lines({QStringLiteral("SENDMSG"), arguments[0],
                         code.rightJustified(3, u'0') + arguments.mid(2).join(u' ')},
                        1);
    } else if (command == u"sendfile") {
        if (!needs(2))
            return false;
        // For sendfile the status stands on the reply's third line (index 2).
        request = lines({QStringLiteral("SENDFILE"), arguments[0], arguments[1]}, 2);
    } else if (command == u"setlegal") {
        if (!needs(1))
            return false;
        // No reply exists: the monitor's answer to the frame is enough.
        request = lines({QStringLiteral("SETLEGAL"), arguments[0]}, std::nullopt);
        request.waitsForReply = false;
    } else if (command == u"stop") {
        // stop and sendtime are controller messages rather than command lines: stop carries the
        // parameter 1, sendtime 0.
        request = message(kStopMessage, 1);
    } else if (command == u"sendtime") {
        request = message(kSendTimeMessage, 0);
    } else if (command == u"watch") {
        request.kind = tCtlRequest::Kind::Watch;
    } else {
        error = command.isEmpty() ? QStringLiteral("no command") : QStringLiteral("unknown command: %1").arg(command);
        return false;
    }
    return true;
}

// The process id serves as the handle in every frame this client sends.
tCtlClient::tCtlClient(tCtlRequest request, int timeoutSeconds, QTextStream& out, QTextStream& err)
    : fRequest(std::move(request)), fOut(out), fErr(err),
      fHandle(static_cast<uint32_t>(QCoreApplication::applicationPid()))
{
    connect(&fSocket, &QLocalSocket::connected, this, &tCtlClient::connected);
    connect(&fSocket, &QLocalSocket::readyRead, this, &tCtlClient::readFrames);
    connect(&fSocket, &QLocalSocket::disconnected, this, &tCtlClient::lost);
    // An error on a connected socket is left to the disconnected signal, so lost runs once for it;
    // an error before any connection ends the run here.
    connect(&fSocket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        if (fSocket.state() != QLocalSocket::ConnectedState)
            lost();
    });
    fTimeLimit.setSingleShot(true);
    // The limit is in milliseconds, so 60 seconds becomes 60000; it starts only when the lines are
    // written.
    fTimeLimit.setInterval(timeoutSeconds * 1000);
    connect(&fTimeLimit, &QTimer::timeout, this, [this] {
        fErr << "quorvin-ctl: no reply within " << fTimeLimit.interval() / 1000 << " s\n";
        finish(tCtlExit::NoReply);
    });
}

void tCtlClient::Start(const QString& socketPath)
{
    fSocket.setServerName(socketPath);
    // The connection completes later, in connected or through errorOccurred.
    fSocket.connectToServer();
}

void tCtlClient::Interrupt()
{
    finish(fRequest.kind == tCtlRequest::Kind::Watch ? tCtlExit::Ok : tCtlExit::NoReply);
}

void tCtlClient::connected()
{
    fConnected = true;
    switch (fRequest.kind) {
    case tCtlRequest::Kind::Message:
        // A message has no reply to wait for: it is written and flushed, and the run ends with Ok
        // at once.
        fSocket.write(EncodeUserMessage(fRequest.message, fRequest.parameter, 0));
        fSocket.flush();
        finish(tCtlExit::Ok);
        return;
    case tCtlRequest::Kind::Watch:
        // Listed for "STOPPING" by any monitor; one that knows "WATCH" adds
        // the terminals' error states.
        fSocket.write(EncodeControl(tControl::Connect, fHandle));
        fSocket.write(EncodeCopyData(fHandle, tDataKind::List, JoinLines({QStringLiteral("WATCH")})));
        fSocket.flush();
        fErr << "quorvin-ctl: watching the monitor at " << fSocket.serverName() << '\n';
        fErr.flush();
        return;
    case tCtlRequest::Kind::Lines:
        // Only a Lines request arms the time limit; the break lets the shared flush below send the
        // lines.
        fSocket.write(EncodeCopyData(fHandle, tDataKind::List, JoinLines(fRequest.lines)));
        fTimeLimit.start();
        break;
    }
    fSocket.flush();
}

void tCtlClient::readFrames()
{
    // A read may hold part of a frame or several frames; the reader keeps any rest until the next
    // readyRead, and the loop stops as soon as a frame has finished the run.
    fReader.Append(fSocket.readAll());
    while (!fFinished) {
        const std::optional<tFrame> frame = fReader.Next();
        if (!frame)
            break;
        if (const auto* data = std::get_if<tCopyDataFrame>(&*frame)) {
            // Every copy-data frame is answered with 1 before its lines are looked at, whether or
            // not it is our reply.
            fSocket.write(EncodeAnswer(1));
            reply(SplitLines(data->bytes));
        } else if (const auto* control = std::get_if<tControlFrame>(&*frame)) {
            // Only a disconnect control matters here; any other control frame is passed over.
            if (control->parameter == static_cast<uint32_t>(tControl::Disconnect)) {
                const bool watching = fRequest.kind == tCtlRequest::Kind::Watch;
                if (!watching)
                    fErr << "quorvin-ctl: the monitor ended before it replied\n";
                finish(watching ? tCtlExit::Ok : tCtlExit::Unreachable);
            }
        } else if (std::holds_alternative<tAnswerFrame>(*frame) && !fRequest.waitsForReply) {
            finish(tCtlExit::Ok);
        }
    }
    // Checked after the loop: a frame the reader cannot decode ends the run as unreachable, unless
    // it has already finished.
    if (fReader.Error() != tFrameError::None) {
        fErr << "quorvin-ctl: the monitor sent a frame that cannot be read\n";
        finish(tCtlExit::Unreachable);
    }
}

void tCtlClient::reply(const QStringList& lines)
{
    // A watch prints every text the monitor sends and never finishes here.
    if (fRequest.kind == tCtlRequest::Kind::Watch) {
        for (const QString& line : lines)
            fOut << line << '\n';
        fOut.flush();
        return;
    }
    // Other texts (a notice, the reply to another program's request) are not ours.
    if (!fRequest.waitsForReply || lines.value(0) != fRequest.lines.value(0))
        return;
    for (const QString& line : lines)
        fOut << line << '\n';
    fOut.flush();
    // With no status line any matching reply is Ok; otherwise connect's reply CONNECT, OK gives
    // Ok, while CONNECT, KO or a missing second line gives Ko.
    const bool ok = !fRequest.statusLine || lines.value(*fRequest.statusLine) == kOk;
    finish(ok ? tCtlExit::Ok : tCtlExit::Ko);
}

void tCtlClient::lost()
{
    // finish's own disconnect may raise disconnected; the run has its status by then.
    if (fFinished)
        return;
    // The monitor ended: an answer written after it closed may cost the
    // disconnect it sent, so the watch ends as it would on that.
    if (fConnected && fRequest.kind == tCtlRequest::Kind::Watch) {
        finish(tCtlExit::Ok);
        return;
    }
    fErr << "quorvin-ctl: cannot reach the monitor at " << fSocket.serverName() << ": " << fSocket.errorString()
         << '\n';
    finish(tCtlExit::Unreachable);
}

void tCtlClient::finish(tCtlExit status)
{
    if (fFinished)
        return;
    // Set before anything is written, so a lost connection caused by the goodbye below finds the
    // run already over.
    fFinished = true;
    fTimeLimit.stop();
    // Only a connected socket gets the last writes: a watch tells the monitor it leaves, and flush
    // pushes out what is pending, such as a message or an answer.
    if (fSocket.state() == QLocalSocket::ConnectedState) {
        if (fRequest.kind == tCtlRequest::Kind::Watch)
            fSocket.write(EncodeControl(tControl::Disconnect, fHandle));
        fSocket.flush();
    }
    fErr.flush();
    // Makes exec in main return this status as the program's exit code.
    QCoreApplication::exit(static_cast<int>(status));
}
