#pragma once

#include "card_model.h"

#include <QByteArray>

namespace lk8800sim {

// Carries out one command (the bytes that followed its length byte) and
// returns the reply's bytes without their length. A command the card cannot
// carry out is answered with the two bytes 0 and its code.
QByteArray Execute(CardModel& model, const QByteArray& command);

} // namespace lk8800sim
