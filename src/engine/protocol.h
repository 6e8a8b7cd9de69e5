#pragma once

#include "platform/message_result.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <cstdint>

class tElement;

// Developer traces of the terminal dialogue; never part of the event log.
Q_DECLARE_LOGGING_CATEGORY(lcProtocol)

// The dialogue with one terminal. The terminal owns it and turns its element
// operations into these calls; everything the protocol needs of the line it
// asks the terminal, which forwards line operations up the tree.
class tProtocol {
public:
    explicit tProtocol(tElement* terminal) : fTerminal(terminal) {}
    virtual ~tProtocol() = default;
    tProtocol(const tProtocol&) = delete;
    tProtocol& operator=(const tProtocol&) = delete;

    virtual void Reset() {}
    virtual void ClearStop() {}
    // The terminal's turn begins, or goes on with the next exchange.
    virtual void NextAction() {}
    virtual void Stop() {}
    // A reply ended by an expected letter, or the bytes left when the reply
    // timer ran out (empty: no reply).
    virtual void FrameReceived(const QByteArray&) {}
    // A terminal announced data: its address digit, or -1 for "poll all".
    virtual void CodeReceived(int) {}
    // The line lost its connection during the exchange.
    virtual void Abort() {}

    // The element number of the terminal a clocking record belongs to, read
    // from the record's terminal field; 0 when it names no terminal here.
    int32_t FindTerminalId(const QByteArray& record) const;

protected:
    // Not owned: the terminal owns the protocol.
    tElement* fTerminal;
};

// The element that carries out a display message for element: the
// concentrator that owns it, or the element itself.
tElement& DisplayTarget(tElement& element);
// Queues text for the display of element, for owner to hear the outcome (0:
// nobody waits). A terminal behind a concentrator gets it through the
// concentrator, addressed by its full address.
void QueueForDisplay(tElement& element, tClientHandle owner, const QString& text);

// Queues a text for the display of element elementNo, with no one waiting
// for the outcome.
void InviaRisposta(int32_t elementNo, const QString& text);
