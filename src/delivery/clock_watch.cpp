/*
 * Estimates each terminal's clock offset from the stamps of its clockings, and logs when that
 * estimate crosses the limit or comes back within it. Observe is reached from saver threads
 * through WatchClock. Under fLock it keeps, per terminal, a ring of 60 per-minute smallest
 * differences and takes the smallest recent one as the estimate. Estimates reads the same rings
 * for display. The installed watch is published through an atomic pointer, so callers find it
 * without a lock.
 */
#include "delivery/clock_watch.h"

#include "config/files.h"
#include "config/messages.h"
#include "config/profile_file.h"
#include "log/event_log.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr double kMinutesPerDay = 1440;

std::atomic<tClockWatch*> installed{nullptr};

// The terminal's date and time the record carries; nothing when they do not
// read as a date and a time.
std::optional<platform::tDateTime> stampOf(const QByteArray& record, const tRecordLayout& layout)
{
    try {
        const tRecordReader reader(record, 0, layout);
        // The date counts in days, so minutes are added as a fraction of a day: 750 minutes adds
        // 750/1440, about 0.52.
        return reader.Date() + reader.Minutes() / kMinutesPerDay;
    } catch (const tMsgError&) {
        return std::nullopt;
    }
}

int64_t minuteOf(platform::tDateTime moment)
{
    // Every moment within one minute floors to the same number, which indexes the ring and marks
    // its slots.
    return static_cast<int64_t>(std::floor(moment * kMinutesPerDay));
}

bool past(int64_t offsetSeconds, int limitSeconds)
{
    // A limit of 0 turns every check off. Otherwise either sign counts, so an offset of -121 or
    // +121 passes a limit of 120.
    return limitSeconds > 0 && std::llabs(offsetSeconds) > limitSeconds;
}

} // namespace

tClockWatch::tClockWatch(tRecordLayout layout, int limitSeconds) : fLayout(layout), fLimitSeconds(limitSeconds)
{
}

std::optional<int64_t> tClockWatch::estimate(const Terminal& terminal, int64_t currentMinute)
{
    std::optional<int64_t> smallest;
    for (std::size_t i = 0; i < terminal.minute.size(); ++i) {
        // Slots stamped 60 or more minutes ago are stale and are skipped. An untouched slot holds
        // minute 0 and is skipped once the current minute reaches 60.
        if (currentMinute - terminal.minute[i] < kWindowMinutes && (!smallest || terminal.smallest[i] < *smallest))
            smallest = terminal.smallest[i];
    }
    return smallest;
}

// What the page shows between clockings: the estimate may have left the
// limit since the last one, but a clock behind is not shown past the limit
// before it has been logged so.
bool tClockWatch::shownPastLimit(const Terminal& terminal, int64_t offsetSeconds) const
{
    return past(offsetSeconds, fLimitSeconds) && (offsetSeconds < 0 || terminal.pastLimit);
}

void tClockWatch::Observe(int32_t elementNo, const QByteArray& record)
{
    const std::optional<platform::tDateTime> stamp = stampOf(record, fLayout);
    if (!stamp)
        return;
    const platform::tDateTime now = platform::Clock::Now();
    // Rounded to whole seconds; positive when the stamp lies before now.
    const int64_t difference = std::llround((now - *stamp) * kSecondsPerDay);
    const int64_t currentMinute = minuteOf(now);
    // Minute 125 uses slot 5, which minute 65 held before it.
    const auto slot = static_cast<std::size_t>(currentMinute % kWindowMinutes);
    int64_t offset = 0;
    bool nowPast = false;
    {
        std::lock_guard lock(fLock);
        Terminal& terminal = fTerminals[elementNo];
        // A slot left from an older minute is overwritten; a slot of the same minute keeps only
        // the smaller difference.
        if (terminal.minute[slot] != currentMinute || difference < terminal.smallest[slot]) {
            terminal.minute[slot] = currentMinute;
            terminal.smallest[slot] = difference;
        }
        // The dereference holds because the slot just written carries the current minute, so
        // estimate finds at least that slot.
        offset = *estimate(terminal, currentMinute);
        // behindSince keeps the first receipt minute at which a positive estimate went past the
        // limit. An estimate within the limit, or ahead, clears it.
        if (past(offset, fLimitSeconds) && offset > 0) {
            if (!terminal.behindSince)
                terminal.behindSince = currentMinute;
        } else {
            terminal.behindSince.reset();
        }
        // A clock ahead counts at once. A clock behind since minute 100 counts from its first
        // receipt in minute 115 onwards.
        nowPast = past(offset, fLimitSeconds)
                  && (offset < 0 || currentMinute - *terminal.behindSince >= kConfirmMinutes);
        // Only a change of state is logged, so each crossing is logged once in each direction.
        if (nowPast == terminal.pastLimit)
            return;
        terminal.pastLimit = nowPast;
    }
    // Logged after the lock has been released.
    LogEvent(LogLevel::Error, elementNo,
             MsgFormat(nowPast ? QStringLiteral("ClockOffsetPast") : QStringLiteral("ClockOffsetBack"),
                       {elementNo, qlonglong(offset), fLimitSeconds}));
}

std::map<int32_t, tClockWatch::tEstimate> tClockWatch::Estimates()
{
    const int64_t currentMinute = minuteOf(platform::Clock::Now());
    std::lock_guard lock(fLock);
    std::map<int32_t, tEstimate> result;
    for (const auto& [elementNo, terminal] : fTerminals) {
        // Terminals with no clocking in the last hour are left out.
        if (const std::optional<int64_t> offset = estimate(terminal, currentMinute))
            result[elementNo] = {*offset, shownPastLimit(terminal, *offset)};
    }
    return result;
}

void InstallClockWatch(tClockWatch* watch)
{
    installed.store(watch);
}

tClockWatch* ClockWatch()
{
    return installed.load();
}

void WatchClock(int32_t elementNo, const QByteArray& record)
{
    if (tClockWatch* watch = installed.load())
        watch->Observe(elementNo, record);
}

int ClockOffsetLimitFromOptions()
{
    const std::optional<QString> text
        = ProfileFile(OptionsFileName()).Load().Value(QStringLiteral("Status"), QStringLiteral("ClockOffsetLimit"));
    const std::optional<int> limit = text ? ProfileFile::ParseInteger(*text) : std::nullopt;
    // Zero is kept and silences logging; a negative or unparsable value gives 120.
    return limit && *limit >= 0 ? *limit : tClockWatch::kDefaultLimitSeconds;
}
