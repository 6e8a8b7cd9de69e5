/*
 * Switches the program's clock service to a simulated clock driven by environment variables.
 * InstallTestClock parses the start moment, freezes the service there, and replaces the local
 * clock setter so that each setting moves the frozen clock and is printed on stderr. Each later
 * TestClockSecond advances the clock one second and prints the minute whenever it changes.
 * SecondTickMs gives the real milliseconds between those calls, and all state lives in one
 * function-local struct.
 */
#include "platform/test_clock.h"

#include "platform/clock.h"
#include "platform/system_clock.h"

#include <QDateTime>

#include <cstdio>

namespace platform {
namespace {

constexpr int kRealSecondMs = 1000;

struct tTestClock {
    bool on = false;
    int secondMs = kRealSecondMs;
    // Starts empty, so the first second always prints its minute.
    QString lastMinute;
};

tTestClock& testClock()
{
    static tTestClock clock;
    return clock;
}

void tell(const QString& line)
{
    // Flushed at once so a test reading standard error sees each line as it happens.
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

bool InstallTestClock()
{
    const QString start = qEnvironmentVariable("QUORVIN_TEST_CLOCK");
    if (start.isEmpty())
        return false;
    const QDateTime at = QDateTime::fromString(start, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!at.isValid()) {
        tell(QStringLiteral("test clock: \"%1\" is no yyyy-MM-dd hh:mm:ss, the real clock runs").arg(start));
        return false;
    }
    tTestClock& clock = testClock();
    clock.on = true;
    bool ok = false;
    const int secondMs = qEnvironmentVariableIntValue("QUORVIN_TEST_SECOND_MS", &ok);
    // A missing, non-numeric, zero or negative value falls back to 1000: "0" gives 1000, "50"
    // gives 50.
    clock.secondMs = ok && secondMs > 0 ? secondMs : kRealSecondMs;
    Clock::Freeze(FromQDateTime(at));
    // From here on, every SetLocalClock moves the frozen service and prints the new moment; it
    // never fails.
    ReplaceLocalClockSetter([](tDateTime value, QString&) {
        Clock::Freeze(value);
        tell(QStringLiteral("test clock set to ") + ToQDateTime(value).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
        return true;
    });
    return true;
}

int SecondTickMs()
{
    return testClock().secondMs;
}

void TestClockSecond()
{
    tTestClock& clock = testClock();
    // With the switch off, every call returns at once and the clock service is untouched.
    if (!clock.on)
        return;
    Clock::Advance(1);
    const QString minute = ToQDateTime(Clock::Now()).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    if (minute != clock.lastMinute) {
        clock.lastMinute = minute;
        tell(QStringLiteral("test clock at ") + minute);
    }
}

} // namespace platform
