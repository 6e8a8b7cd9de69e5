/*
 * Counts per element what became of each received clocking, for today and yesterday, and keeps a
 * three-hour chart of receipts per minute. The daily figures are stored in a profile-style file.
 * Savers count through CountDelivery, which uses an atomically published pointer. Every public
 * method takes fLock and runs rollOver first, so the day boundary is applied before anything is
 * counted or read. write rebuilds the whole file; Count calls it at most once per
 * kSaveEverySeconds and Save forces it. The per-minute chart lives only in memory.
 */
#include "delivery/delivery_counters.h"

#include "config/files.h"
#include "config/profile_file.h"
#include "platform/durable_file.h"

#include <QDate>
#include <QFile>

#include <atomic>
#include <cmath>

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr double kMinutesPerDay = 1440;

const QString kToday = QStringLiteral("Today");
const QString kYesterday = QStringLiteral("Yesterday");
const QString kDayKey = QStringLiteral("Day");

std::atomic<tDeliveryCounters*> installed{nullptr};

platform::tDateTime midnightOf(platform::tDateTime moment)
{
    // Whole numbers of tDateTime are days, so flooring gives that day's midnight.
    return std::floor(moment);
}

QString dayText(platform::tDateTime day)
{
    const platform::DateFields d = platform::DecodeDate(day);
    return QDate(d.year, d.month, d.day).toString(Qt::ISODate);
}

std::optional<platform::tDateTime> parseDay(const QString& text)
{
    const QDate date = QDate::fromString(text, Qt::ISODate);
    platform::tDateTime day = 0;
    // A date the platform cannot encode is treated like unreadable text.
    if (!date.isValid() || !platform::TryEncodeDate(date.year(), date.month(), date.day(), day))
        return std::nullopt;
    return day;
}

// "received,filed,discarded,failed,last clocking" with the last clocking as
// ISO 8601 local time, empty when none came.
QString countsText(const tDeliveryCounts& c)
{
    // A last clocking of 0 means none came and is written as an empty last field.
    const QString last = c.lastReceived > 0
        ? platform::ToQDateTime(c.lastReceived).toString(Qt::ISODate)
        : QString();
    return QStringLiteral("%1,%2,%3,%4,%5").arg(c.received).arg(c.filed).arg(c.discarded).arg(c.failed).arg(last);
}

std::optional<tDeliveryCounts> parseCounts(const QString& text)
{
    const QStringList fields = text.split(u',');
    // Exactly five fields are needed, for example "12,10,1,1," when no clocking time is kept. Any
    // other count drops the element.
    if (fields.size() != 5)
        return std::nullopt;
    tDeliveryCounts c;
    int64_t* targets[] = {&c.received, &c.filed, &c.discarded, &c.failed};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        *targets[i] = fields[i].toLongLong(&ok);
        // A negative or non-numeric count rejects the whole line, not just that field.
        if (!ok || *targets[i] < 0)
            return std::nullopt;
    }
    if (!fields[4].isEmpty()) {
        const QDateTime last = QDateTime::fromString(fields[4], Qt::ISODate);
        if (!last.isValid())
            return std::nullopt;
        c.lastReceived = platform::FromQDateTime(last);
    }
    return c;
}

// A day as the file keeps it; a section without a readable day is no day.
tDeliveryDay readDay(const ProfileDocument& file, const QString& section)
{
    tDeliveryDay result;
    const std::optional<platform::tDateTime> day = parseDay(file.Value(section, kDayKey).value_or(QString()));
    if (!day)
        return result;
    result.day = *day;
    for (const QString& key : file.Keys(section)) {
        bool numeric = false;
        // Non-numeric keys such as "Day" are skipped.
        const int32_t elementNo = key.toInt(&numeric);
        if (!numeric)
            continue;
        if (const std::optional<tDeliveryCounts> counts = parseCounts(file.Value(section, key).value_or(QString())))
            result.elements[elementNo] = *counts;
    }
    return result;
}

void writeDay(ProfileDocument& file, const QString& section, const tDeliveryDay& day)
{
    // A day of 0 writes no section, so a later readDay finds no day there.
    if (day.day <= 0)
        return;
    file.SetValue(section, kDayKey, dayText(day.day));
    for (const auto& [elementNo, counts] : day.elements)
        file.SetValue(section, QString::number(elementNo), countsText(counts));
}

} // namespace

tDeliveryCounters::tDeliveryCounters(QString path) : fPath(std::move(path))
{
    load();
}

void tDeliveryCounters::load()
{
    QFile file(fPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // At most 1 MiB (1048576 bytes) is read. rollOver then ages figures that were saved on an
    // earlier day.
    const ProfileDocument document = ProfileDocument::Parse(file.read(1 << 20));
    fToday = readDay(document, kToday);
    fYesterday = readDay(document, kYesterday);
    rollOver(platform::Clock::Now());
}

// A new day moves today's figures to yesterday, or drops both when the
// program did not count on the day before.
void tDeliveryCounters::rollOver(platform::tDateTime now)
{
    const platform::tDateTime today = midnightOf(now);
    // With today at day 200: figures last counted on 199 become yesterday. Figures counted on 198
    // are dropped, unless yesterday already holds day 199.
    if (fToday.day == today)
        return;
    if (fToday.day == today - 1)
        fYesterday = std::move(fToday);
    else if (fYesterday.day != today - 1)
        fYesterday = {};
    fToday = {today, {}};
    // The new, empty day counts as a change, so the next save writes it.
    fChanged = true;
}

void tDeliveryCounters::Count(int32_t elementNo, tDeliveryOutcome outcome)
{
    const platform::tDateTime now = platform::Clock::Now();
    std::lock_guard lock(fLock);
    rollOver(now);
    tDeliveryCounts& counts = fToday.elements[elementNo];
    switch (outcome) {
    case tDeliveryOutcome::Received: {
        ++counts.received;
        counts.lastReceived = now;
        // The minute count modulo 180 picks a slot in a ring that covers three hours.
        const auto minute = static_cast<int64_t>(std::floor(now * kMinutesPerDay));
        MinuteSlots& chart = fMinutes[elementNo];
        const auto slot = static_cast<std::size_t>(minute % kChartMinutes);
        // A slot last used 180 or more minutes ago is cleared before counting.
        if (chart.minute[slot] != minute) {
            chart.minute[slot] = minute;
            chart.count[slot] = 0;
        }
        ++chart.count[slot];
        break;
    }
    case tDeliveryOutcome::Filed:
        ++counts.filed;
        break;
    case tDeliveryOutcome::Discarded:
        ++counts.discarded;
        break;
    case tDeliveryOutcome::Failed:
        ++counts.failed;
        break;
    }
    fChanged = true;
    // Writes only when 5 seconds have passed since the last write attempt.
    if ((now - fLastWrite) * kSecondsPerDay >= kSaveEverySeconds)
        write();
}

tDeliveryDay tDeliveryCounters::Today()
{
    std::lock_guard lock(fLock);
    rollOver(platform::Clock::Now());
    return fToday;
}

tDeliveryDay tDeliveryCounters::Yesterday()
{
    std::lock_guard lock(fLock);
    rollOver(platform::Clock::Now());
    return fYesterday;
}

std::map<int32_t, std::vector<int>> tDeliveryCounters::ReceivedPerMinute()
{
    const auto current = static_cast<int64_t>(std::floor(platform::Clock::Now() * kMinutesPerDay));
    std::lock_guard lock(fLock);
    std::map<int32_t, std::vector<int>> result;
    for (const auto& [elementNo, chart] : fMinutes) {
        std::vector<int> counts(kChartMinutes, 0);
        for (int i = 0; i < kChartMinutes; ++i) {
            // Runs from the current minute minus 179 up to the current minute, so index 0 is the
            // oldest and index 179 the current one.
            const int64_t minute = current - (kChartMinutes - 1) + i;
            const auto slot = static_cast<std::size_t>(minute % kChartMinutes);
            if (chart.minute[slot] == minute)
                counts[static_cast<std::size_t>(i)] = chart.count[slot];
        }
        result[elementNo] = std::move(counts);
    }
    return result;
}

bool tDeliveryCounters::Save()
{
    std::lock_guard lock(fLock);
    rollOver(platform::Clock::Now());
    // When nothing has changed, the result is success without touching the file.
    return !fChanged || write();
}

bool tDeliveryCounters::write()
{
    ProfileDocument document;
    writeDay(document, kToday, fToday);
    writeDay(document, kYesterday, fYesterday);
    QString error;
    // Stamped before the write, so Count's five-second wait also applies after a failed attempt.
    fLastWrite = platform::Clock::Now();
    if (!platform::ReplaceFile(fPath, document.Serialize(), error))
        return false;
    // fChanged stays set after a failure, so a later Save or Count writes again.
    fChanged = false;
    return true;
}

void InstallDeliveryCounters(tDeliveryCounters* counters)
{
    installed.store(counters);
}

tDeliveryCounters* DeliveryCounters()
{
    return installed.load();
}

void CountDelivery(int32_t elementNo, tDeliveryOutcome outcome)
{
    if (tDeliveryCounters* counters = installed.load())
        counters->Count(elementNo, outcome);
}

QString DeliveryCountersFileName()
{
    return ProgramFolder() + QStringLiteral("Quorvin.Cnt");
}
