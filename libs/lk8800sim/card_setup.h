#pragma once

#include "card_model.h"

#include <QByteArray>
#include <QString>

namespace lk8800sim {

// Applies the items of a setup text to model, in order. On the first bad
// item it stops with the reason in error and model half changed, so callers
// apply to a copy. Items are "key=value", separated by blanks, ";" or line
// ends; "#" starts a comment that runs to the end of the line.
bool ApplySetup(const QByteArray& text, CardModel& model, QString& error);

} // namespace lk8800sim
