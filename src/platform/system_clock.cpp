#include "platform/system_clock.h"

#include <QDateTime>

#include <ctime>
#include <utility>

namespace platform {
namespace {

void setSystemClock(tDateTime value)
{
    if (Clock::IsFrozen()) {
        Clock::Freeze(value);
        return;
    }
    const QDateTime local = ToQDateTime(value);
    if (!local.isValid())
        return;
    const qint64 msec = local.toMSecsSinceEpoch();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(msec / 1000);
    ts.tv_nsec = static_cast<long>(msec % 1000) * 1000000L;
    clock_settime(CLOCK_REALTIME, &ts);
}

LocalClockSetter& setter()
{
    static LocalClockSetter current;
    return current;
}

} // namespace

void SetLocalClock(tDateTime value)
{
    if (setter())
        setter()(value);
    else
        setSystemClock(value);
}

LocalClockSetter ReplaceLocalClockSetter(LocalClockSetter replacement)
{
    return std::exchange(setter(), std::move(replacement));
}

} // namespace platform
