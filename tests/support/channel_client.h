#pragma once

#include "app/channel_wire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// Lines as a channel reply shows them, for test failures.
inline void PrintTo(const QStringList& lines, std::ostream* out)
{
    *out << '[' << lines.join(QStringLiteral(" | ")).toStdString() << ']';
}

// A program on the other end of the command channel, as tests play it: it
// sends frames, answers the monitor's copy-data frames as a client must, and
// keeps what it received.
class ChannelClient {
public:
    explicit ChannelClient(uint32_t handle = 7) : fHandle(handle) {}

    bool Connect(const QString& socketPath)
    {
        fSocket.connectToServer(socketPath);
        return fSocket.waitForConnected(5000);
    }

    void Send(const QByteArray& bytes)
    {
        fSocket.write(bytes);
        fSocket.flush();
    }
    void Hello() { Send(channel_wire::EncodeControl(channel_wire::tControl::Connect, fHandle)); }
    void Goodbye() { Send(channel_wire::EncodeControl(channel_wire::tControl::Disconnect, fHandle)); }
    void SendLines(const QStringList& lines)
    {
        Send(channel_wire::EncodeCopyData(fHandle, channel_wire::tDataKind::List, channel_wire::JoinLines(lines)));
    }
    void SendMessage(uint32_t number, int32_t first, int32_t second = 0)
    {
        Send(channel_wire::EncodeUserMessage(number, first, second));
    }

    // Runs the event loop until done() holds or the deadline passes; the
    // deadline only keeps a broken run from hanging the suite.
    bool WaitUntil(const std::function<bool()>& done, int deadlineMs = 20000)
    {
        QDeadlineTimer deadline(deadlineMs);
        QTimer wakeUp;
        wakeUp.start(10);
        for (;;) {
            read();
            if (done())
                return true;
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    // The next copy-data frame's lines; empty when none came in time.
    QStringList NextLines(int deadlineMs = 20000)
    {
        if (!WaitUntil([this] { return fTaken < texts.size(); }, deadlineMs))
            return {};
        return texts[fTaken++];
    }
    bool WaitClosed(int deadlineMs = 20000)
    {
        return WaitUntil([this] { return fSocket.state() == QLocalSocket::UnconnectedState; }, deadlineMs);
    }
    bool Closed() const { return fSocket.state() == QLocalSocket::UnconnectedState; }

    QLocalSocket& Socket() { return fSocket; }

    // What came, in order of kind: the lines of each copy-data frame, with
    // the sender's handle and kind; control frames; answers.
    std::vector<QStringList> texts;
    std::vector<channel_wire::tCopyDataFrame> data;
    std::vector<channel_wire::tControlFrame> controls;
    int answers = 0;

private:
    void read()
    {
        if (fSocket.isOpen())
            fReader.Append(fSocket.readAll());
        while (std::optional<channel_wire::tFrame> frame = fReader.Next()) {
            if (const auto* copy = std::get_if<channel_wire::tCopyDataFrame>(&*frame)) {
                data.push_back(*copy);
                texts.push_back(channel_wire::SplitLines(copy->bytes));
                answer();
            } else if (const auto* control = std::get_if<channel_wire::tControlFrame>(&*frame)) {
                controls.push_back(*control);
            } else if (std::holds_alternative<channel_wire::tAnswerFrame>(*frame)) {
                ++answers;
            }
        }
    }

    // The monitor may have sent its last frames and closed by the time an
    // answer goes out. Qt closes a socket whose write fails, dropping what the
    // kernel still holds for it, so the answer goes straight to the socket
    // unless Qt has bytes of its own waiting to go first.
    void answer()
    {
        const QByteArray bytes = channel_wire::EncodeAnswer(1);
        if (fSocket.socketDescriptor() < 0)
            return;
        if (fSocket.bytesToWrite() > 0) {
            Send(bytes);
            return;
        }
        ::send(static_cast<int>(fSocket.socketDescriptor()), bytes.constData(), static_cast<size_t>(bytes.size()),
               MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    uint32_t fHandle;
    QLocalSocket fSocket;
    channel_wire::tFrameReader fReader;
    size_t fTaken = 0;
};

// A program that connects and writes but never reads: nothing Qt buffers on
// its side, so what the monitor sends piles up in the monitor.
class RawClient {
public:
    explicit RawClient(const QString& path)
    {
        fFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path - 1));
        fConnected = ::connect(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fFd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return fConnected; }
    // Small pieces go in one write, so that the monitor reads them together.
    // While the socket is full this thread's events run, in case the monitor
    // is on it. False once the monitor has closed the connection.
    bool Write(const QByteArray& bytes)
    {
        QDeadlineTimer deadline(20000);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = ::send(fFd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done),
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                done += sent;
                continue;
            }
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

private:
    int fFd = -1;
    bool fConnected = false;
};
