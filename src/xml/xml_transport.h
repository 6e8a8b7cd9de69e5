#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// One HTTP exchange of the XML client with a terminal, through a sender of
// the HTTP library.
struct tHttpCall {
    QString address;                         // the terminal's address
    int port = 0;                            // its HTTP port
    bool post = true;                        // POST, or GET
    QByteArray path;
    QList<QPair<uint8_t, QByteArray>> headers; // kind (QUORHTTP_HEADER_*), value
    QByteArray body;
    int timeoutSeconds = 10;                 // the sender's two time-outs
    int waitSeconds = 6;                     // how long the caller waits for the end
};

struct tHttpOutcome {
    enum class End { Completed, Failed, Refused, NoEnd };
    End end = End::NoEnd;
    int error = 0;     // the completion's error code (Completed: 0)
    int status = 0;    // the answer's HTTP status
    QByteArray body;   // the answer's body as it came
};

// What the client's exchanges need of the world: the UDP state request, the
// HTTP exchanges, and the pause between two attempts. The program's own goes
// through the network and the HTTP library; tests put in their own.
class tXmlTransport {
public:
    virtual ~tXmlTransport() = default;
    // Sends message to address:port and waits at most waitMs for the reply:
    // the reply, empty when none came in time; nothing on a network error
    // (unknown address, socket error, an empty datagram).
    virtual std::optional<QByteArray> StateRequest(const QString& address, int port, const QByteArray& message,
                                                   int waitMs) = 0;
    virtual tHttpOutcome Http(const tHttpCall& call) = 0;
    // False when the program is ending.
    virtual bool Pause(int ms) = 0;
};

// Runs the client's exchanges: each on a thread of its own in the program,
// one after the other on the caller's thread in tests.
class tXmlBackend {
public:
    virtual ~tXmlBackend() = default;
    virtual void Run(std::function<void(tXmlTransport&)> exchange) = 0;
    // Program end: exchanges under way are cut short and waited for.
    virtual void Stop() = 0;
};

// The backend in force; the program's own until a test installs another.
tXmlBackend& XmlBackend();
std::unique_ptr<tXmlBackend> InstallXmlBackend(std::unique_ptr<tXmlBackend> backend);
// The program's exchanges on the caller's thread, as the editor's buttons
// run them.
std::unique_ptr<tXmlTransport> MakeCallerTransport();
