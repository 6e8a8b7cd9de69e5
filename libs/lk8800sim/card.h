#pragma once

#include "card_model.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace lk8800sim {

// Gathers one command from the bytes written to the data port: a length
// byte, then that many bytes.
class CommandReader {
public:
    enum class State { AwaitingLength, AwaitingBytes };

    // The whole command once its last byte has arrived.
    std::optional<QByteArray> Take(quint8 byte);

private:
    void Enter(State next);

    State fState = State::AwaitingLength;
    int fExpected = 0;
    QByteArray fCommand;
};

// The simulated card behind its data and status ports. Every entry takes the
// card's lock, so one thread can run the exchange while another configures
// the card or reads its report.
class Card {
public:
    explicit Card(CardModel model);

    // The card a setup text describes; "@" and a file name read the text
    // from that file. Null with the reason in error when it describes none.
    static std::unique_ptr<Card> Open(const QByteArray& setup, QString& error);

    // More setup items, all or nothing.
    bool Configure(const QByteArray& setup, QString& error);

    // A byte read from an I/O port; 0xFF where nothing answers.
    int Read(quint16 port);
    // Always 0: a byte nobody takes is lost, as on the bus.
    int Write(quint16 port, quint8 value);

    // Card time moves only when told, unless the card follows the real clock.
    void Advance(quint32 ms);

    // What reached the card and what it holds, as JSON.
    QByteArray Report();

private:
    quint16 DataPort() const;
    int StatusByte();
    bool TakesBytes() const;
    void Answer(quint8 code, QByteArray reply);
    void FollowClock();
    void AddLiveClockings();
    // Rewrites the report file when there is one and the report changed.
    void Changed();
    QByteArray ReportLocked() const;

    std::mutex fLock;
    CardModel fModel;
    CommandReader fReader;
    QByteArray fOutput;        // reply bytes not read yet
    int fBusyReads = 0;        // status reads left before the card takes a byte
    int fReplyWaitReads = 0;   // status reads left before the reply shows waiting
    int fFaultTurn = 0;
    quint64 fCardMs = 0;
    quint64 fNextLiveMs = 0;
    std::chrono::steady_clock::time_point fRealOrigin;
    QByteArray fWrittenReport;
};

} // namespace lk8800sim
