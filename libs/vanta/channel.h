#pragma once

#include "wire.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// Blocking byte streams for the libraries' own threads: a TCP connection to a
// master or a serial port with a modem. Every wait has a deadline and ends
// early when another thread raises one of the wakes it was given.
namespace vanta {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Raised by one thread to end another's waits; stays raised until cleared.
class Wake {
public:
    Wake();
    ~Wake();
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    void Raise();
    void Clear();
    bool Raised() const;
    int Descriptor() const { return fFd; }

private:
    int fFd;
};

using WakeList = std::vector<const Wake*>;

enum class ReadEnd { Line, TimedOut, Woken, Closed };

class Channel {
public:
    // Takes the descriptor, which must be non-blocking.
    explicit Channel(int descriptor);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // False when the bytes could not all be written before the deadline, the
    // peer is gone or a wake was raised.
    bool Write(QByteArrayView bytes, Clock::time_point deadline, const WakeList& wakes);
    // The next line (without its end) once it is complete.
    ReadEnd ReadLine(QByteArray& line, Clock::time_point deadline, const WakeList& wakes);
    // Forgets the bytes received and not yet read as lines.
    void DiscardInput();

private:
    int fFd;
    LineSplitter fLines;
};

// A connected non-blocking TCP socket, or -1 with the reason in error.
int ConnectTcp(const QString& host, int port, milliseconds limit, const WakeList& wakes, QString& error);

struct SerialSetup {
    int speed = 9600;
    int dataBits = 8;
    char parity = 'N';
    int stopBits = 1;
};

// "9600,8N1"; nothing when the text is not such a setup.
std::optional<SerialSetup> ReadSerialSetup(const QString& text);
// The serial device opened raw and non-blocking with the setup, or -1.
int OpenSerial(const QString& device, const SerialSetup& setup, QString& error);

} // namespace vanta
