#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

class tElement;

// One virtual timer (see timer_manager.h) of an element that runs a handler
// once when it runs out. Re-arming or cancelling makes a timer message already
// posted for an earlier arming stale, so a handler never runs for an exchange
// that is over. Main thread only, as the manager.
class tOneShotTimer : public QObject {
    Q_OBJECT
public:
    tOneShotTimer(tElement* owner, std::function<void()> handler);
    // Cancels the timer.
    ~tOneShotTimer() override;

    // Raises "TMax" when no timer slot is free; the owner is then in error
    // and its log says which option to raise, for an element without its
    // timer would never act again.
    void Start(int ms);
    void Cancel();
    bool Armed() const { return fArming != 0; }

protected:
    bool event(QEvent* e) override;

private:
    tElement* fOwner;
    std::function<void()> fHandler;
    // The arming whose timer message is awaited; 0 when none is.
    uint64_t fArming = 0;
};
