#pragma once

#include <memory>

class QSocketNotifier;

// SIGTERM and SIGINT end a simulator's event loop, so that it closes its
// report before it goes. A signal handler may only write to a descriptor; the
// event loop reads the other end.
class tEndingSignals {
public:
    tEndingSignals();
    ~tEndingSignals();
    // False when the descriptors could not be made.
    bool Install();

private:
    std::unique_ptr<QSocketNotifier> fNotifier;
};
