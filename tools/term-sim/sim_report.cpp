/*
 * Writes each event as one compact JSON line stamped with the scheduler's clock.
 */
#include "sim_report.h"

#include "sim_scheduler.h"

#include <QJsonDocument>

tSimReport::tSimReport(const QString& fileName, const tSimScheduler& clock) : fFile(fileName), fClock(clock)
{
    if (!fileName.isEmpty())
        fFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void tSimReport::Write(const QString& event, QJsonObject fields)
{
    if (!fFile.isOpen())
        return;
    // Inserted after the caller's fields, so "event" and "ms" replace any the caller passed.
    fields.insert(QStringLiteral("event"), event);
    fields.insert(QStringLiteral("ms"), static_cast<qint64>(fClock.NowMs()));
    fFile.write(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
    fFile.flush();
}
