/*
 * Sets the machine's real-time clock through clock_settime, unless a setter installed by
 * ReplaceLocalClockSetter stands in, in which case only that setter runs. While the clock service
 * is frozen, the system setter moves the service instead of the machine. It turns an invalid date
 * or a refused clock_settime into strerror text.
 */
#include "platform/system_clock.h"

#include <QDateTime>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

namespace platform {
namespace {

bool setSystemClock(tDateTime value, QString& refusal)
{
    // A frozen service is moved and counts as set, without any system call.
    if (Clock::IsFrozen()) {
        Clock::Freeze(value);
        return true;
    }
    const QDateTime local = ToQDateTime(value);
    if (!local.isValid()) {
        refusal = QString::fromLocal8Bit(std::strerror(EINVAL));
        return false;
    }
    const qint64 msec = local.toMSecsSinceEpoch();
    timespec ts{};
    // Milliseconds split into seconds and nanoseconds: 5123 ms gives tv_sec 5 and tv_nsec 123 000
    // 000.
    ts.tv_sec = static_cast<time_t>(msec / 1000);
    ts.tv_nsec = static_cast<long>(msec % 1000) * 1000000L;
    if (clock_settime(CLOCK_REALTIME, &ts) == 0)
        return true;
    refusal = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

LocalClockSetter& setter()
{
    // Starts empty, which sends SetLocalClock to the system setter.
    static LocalClockSetter current;
    return current;
}

} // namespace

bool SetLocalClock(tDateTime value, QString* refusal)
{
    QString reason;
    // reason is copied out only on failure and only when the caller asked for it.
    const bool set = setter() ? setter()(value, reason) : setSystemClock(value, reason);
    if (!set && refusal)
        *refusal = reason;
    return set;
}

LocalClockSetter ReplaceLocalClockSetter(LocalClockSetter replacement)
{
    // Returns the previous setter; installing an empty one brings the system path back.
    return std::exchange(setter(), std::move(replacement));
}

} // namespace platform
