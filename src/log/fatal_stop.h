#pragma once

#include <QString>

// A clocking could not be handed over: the operator is shown the key's text
// and the program ends through its orderly shutdown. From then on
// Terminating() is true.
void FatalStop(const QString& key);
