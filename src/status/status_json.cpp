/*
 * Turns a tStatusSnapshot into the compact JSON object that /status.json serves. StatusJson builds
 * the top-level object and passes each element row and each line chart through the helpers in the
 * anonymous namespace. moment and day write a tDateTime as ISO 8601 text, or as null when it is
 * not above 0. The spool object is added only when the snapshot carries spool figures.
 */
#include "status/status_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

QJsonValue moment(platform::tDateTime value)
{
    // Zero or negative means there is no moment, so the key holds null and not a date.
    if (value <= 0)
        return QJsonValue::Null;
    return platform::ToQDateTime(value).toString(Qt::ISODate);
}

QJsonValue day(platform::tDateTime value)
{
    if (value <= 0)
        return QJsonValue::Null;
    return platform::ToQDateTime(value).date().toString(Qt::ISODate);
}

// difference comes from Unreconciled(), worked out in tDeliveryCounts and not from the four fields
// written here.
QJsonObject counts(const tDeliveryCounts& c)
{
    return {{"received", qint64(c.received)},
            {"filed", qint64(c.filed)},
            {"discarded", qint64(c.discarded)},
            {"failed", qint64(c.failed)},
            {"difference", qint64(c.Unreconciled())},
            {"lastClocking", moment(c.lastReceived)}};
}

// clockOffsetSeconds is null when CollectStatus found no estimate for the element. lineNumber is
// -1 only for the root, which has no line.
QJsonObject element(const tStatusElement& e)
{
    return {{"number", e.number},
            {"parent", e.parent},
            {"lineNumber", e.line},
            {"depth", e.depth},
            {"description", e.description},
            {"kind", e.kind},
            {"line", e.isLine},
            {"terminal", e.isTerminal},
            {"state", ElementStateName(e.state)},
            {"errorSince", moment(e.errorSince)},
            {"today", counts(e.today)},
            {"yesterday", counts(e.yesterday)},
            {"clockOffsetSeconds", e.clockOffset ? QJsonValue(qint64(*e.clockOffset)) : QJsonValue::Null},
            {"clockPastLimit", e.clockPastLimit}};
}

QJsonObject line(const tStatusLineChart& chart)
{
    QJsonArray perMinute;
    // One number per minute of the chart window, in the order the counters gave them. The page
    // draws them left to right.
    for (int count : chart.perMinute)
        perMinute.append(count);
    return {{"number", chart.number}, {"description", chart.description}, {"perMinute", perMinute}};
}

QJsonObject spool(const tSpoolFigures& s)
{
    return {{"depth", qint64(s.depth)},
            {"oldestUnsent", moment(s.oldestUnsent)},
            {"link", SpoolLinkName(s.link)},
            {"updated", moment(s.updated)}};
}

} // namespace

QByteArray StatusJson(const tStatusSnapshot& s)
{
    QJsonArray elements;
    for (const tStatusElement& e : s.elements)
        elements.append(element(e));
    QJsonArray lines;
    for (const tStatusLineChart& chart : s.lines)
        lines.append(line(chart));
    // The uptime arithmetic treats tDateTime as days, so the difference is multiplied by 86400 and
    // rounded to the nearest second. For example, a difference of 0.5 gives 43200.
    QJsonObject document{{"generated", moment(s.now)},
                         {"startedAt", moment(s.startedAt)},
                         {"uptimeSeconds", qint64(std::llround((s.now - s.startedAt) * 86400))},
                         {"acquisition", s.acquisition},
                         {"day", day(s.day)},
                         {"yesterday", day(s.yesterday)},
                         {"chartMinutes", tDeliveryCounters::kChartMinutes},
                         {"elements", elements},
                         {"lines", lines}};
    // When there are no spool figures the key is left out rather than set to null. The page's
    // script tests data.spool for exactly this.
    if (s.spool)
        document.insert("spool", spool(*s.spool));
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}
