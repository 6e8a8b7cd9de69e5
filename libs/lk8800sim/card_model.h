#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>
#include <initializer_list>
#include <optional>
#include <vector>

namespace lk8800sim {

constexpr int kLines = 6;
// Addresses 0 to 14 hold terminals; 15 in an address byte means all of them.
constexpr int kAddresses = 15;
constexpr int kAll = 15;
// A poll reply's four header bytes and the data must fit one length byte.
constexpr int kMaxWireBytes = 251;
// What the card and each terminal can hold; past that new clockings wait
// where they are instead of being lost.
constexpr int kCopyCapacity = 1000;
constexpr int kTerminalCapacity = 10000;

// One clocking on its way through the card.
struct Clocking {
    int line = 0;
    int address = 0;
    QByteArray record;  // as the terminal's record layout has it
    QByteArray wire;    // as the card sends it in a poll reply
    quint64 id = 0;     // tells two equal records apart
};

struct Terminal {
    int line = 0;
    int address = 0;
    bool compressed = false;  // sends its records as digit pairs, one byte each
    bool failing = false;     // does not answer the card
    bool enabled = true;
    std::deque<QByteArray> held;  // clockings the card has not collected yet
    QList<QByteArray> messages;   // what the card passed on to it
};

// Fault switches on the card's replies and its readiness.
struct Faults {
    bool absent = false;      // nothing answers on the ports
    bool neverReady = false;  // the card never takes a byte
    int cutBytes = 0;         // a reply loses this many of its last bytes
    int lengthDelta = 0;      // added to a reply's length byte
    int every = 1;            // cut and length hit every Nth reply
    int onlyCode = -1;        // ... of this command only (-1: any)
};

// The daylight-saving change the card was given.
struct LegalChange {
    int month = 0, day = 0, hour = 0, minute = 0, newHour = 0, newMinute = 0;
};

enum class Buffer { Auxiliary, Copy };

// Everything the card holds and what reached it; guarded by the card's lock.
struct CardModel {
    int cardNo = 0;
    std::vector<Terminal> terminals;  // ordered by line, then address
    std::deque<Clocking> auxiliary;   // clockings held from before
    std::deque<Clocking> copy;        // clockings collected from the terminals
    // The clocking the last poll handed out: the one a delete removes.
    struct Offer {
        Buffer buffer;
        quint64 id;
    };
    std::optional<Offer> offered;
    quint64 nextClockingId = 1;

    Faults faults;
    int readyAfterReads = 0;  // status reads before the card takes the next byte
    int replyAfterReads = 0;  // status reads before a reply shows waiting
    int liveMs = 0;           // a new clocking every liveMs of card time (0: none)
    int nextBadge = 1;
    std::size_t liveTurn = 0;
    bool realClock = false;
    QString reportFile;

    int commands = 0;
    int refused = 0;
    int lostBytes = 0;
    QString time;  // the date and time last set, "yyyy-MM-dd hh:mm:ss"
    int timeCount = 0;
    std::optional<LegalChange> legal;
    QList<Clocking> deleted;

    Terminal* Find(int line, int address);
    // A clocking of the terminal as the card would hand it out.
    Clocking MakeClocking(const Terminal& terminal, const QByteArray& record);
    // A record in the default layout whose badge is a running number, made
    // now under the real clock, on a fixed day otherwise.
    QByteArray GeneratedRecord(const Terminal& terminal);
};

// Protocol bytes written as numbers.
inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes += char(value);
    return bytes;
}

// Why a record cannot come from the terminal; empty when it can.
QString RecordProblem(const Terminal& terminal, const QByteArray& record);

} // namespace lk8800sim
