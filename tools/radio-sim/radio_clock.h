#pragma once

#include "radio_telegram.h"

#include <QDateTime>
#include <QObject>

#include <deque>

class tBusTransport;
class tSimReport;
class tSimScheduler;

// A radio clock on a serial line: each poll character of its format is
// answered with a telegram of the clock's time, or with the fault queued for
// that poll. The clock runs on the scheduler's time from the time it is set
// to.
class tRadioClock : public QObject {
    Q_OBJECT
public:
    tRadioClock(tBusTransport& line, const tSimScheduler& scheduler, tSimReport& report, tTelegramFormat format,
                const QDateTime& now);

    tTelegramFormat Format() const { return fFormat; }
    QDateTime Now() const;
    void SetNow(const QDateTime& now);
    // The next count polls, after those already given a fault, get this one.
    void QueueFault(tTelegramFault fault, int count);

private:
    void Receive(const QByteArray& bytes);
    tTelegramFault NextFault();

    tBusTransport& fLine;
    const tSimScheduler& fScheduler;
    tSimReport& fReport;
    tTelegramFormat fFormat;
    QDateTime fSetTo;
    int64_t fSetAtMs = 0;
    std::deque<std::pair<tTelegramFault, int>> fFaults;
};

// One command as the simulator reads it on its standard input:
//   fault KIND [COUNT]       the next COUNT polls (1) get the fault KIND
//   time yyyy-MM-dd hh:mm:ss the clock's time from now on
// False with the reason when the line is none of them.
bool RunRadioCommand(const QString& line, tRadioClock& clock, QString& error);
