#pragma once

#include "engine/card_worker.h"
#include "platform/card_port.h"

#include <QString>

#include <functional>
#include <memory>

// What a network needs to talk to its card: the ports and the clock of the
// exchange, or why the card could not be opened (a catalogue text).
struct tCardAccess {
    std::unique_ptr<platform::tCardPort> port;
    std::unique_ptr<tCardClock> clock;
    QString refusal;
};

// The card of a network with this card number, as section [Lk8800] of the
// options file says: "Port" is "simulated" for the simulated card library
// "Lk8800Sim.so" with the setup text of "Setup", else the port device
// ("/dev/port" when empty). The simulated card sits on the network's ports
// whatever its setup says.
tCardAccess OpenCardAccess(int cardNo);

// Tests install a factory of cards of their own; installing returns the
// factory replaced, and an empty one restores the cards of the options.
using tCardAccessFactory = std::function<tCardAccess(int cardNo)>;
tCardAccessFactory SetCardAccessFactory(tCardAccessFactory factory);
