#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>

// Runs the event loop until done() or the deadline; it sleeps until something
// happens, and a periodic wake-up keeps the deadline honest.
inline void RunUntil(const std::function<bool()>& done, int deadlineMs)
{
    QDeadlineTimer deadline(deadlineMs);
    QTimer wakeUp;
    wakeUp.start(20);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The median of three rounds of a measurement: one slow round on a shared
// machine does not decide a figure.
inline double MedianOfThree(const std::function<double()>& measure)
{
    double rounds[3] = {measure(), measure(), measure()};
    std::sort(std::begin(rounds), std::end(rounds));
    return rounds[1];
}

// One figure beside the limit measured in the same run, with its ratio.
inline void PrintBesideLimit(const char* figure, double value, const char* limit, double limitValue, const char* unit)
{
    std::printf("%-44s %12.0f %s\n", figure, value, unit);
    std::printf("%-44s %12.0f %s  (figure is %.0f %% of it)\n", limit, limitValue, unit,
                limitValue > 0 ? 100.0 * value / limitValue : 0.0);
}
