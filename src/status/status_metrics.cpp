/*
 * Writes a snapshot in the Prometheus text exposition format. tMetricWriter collects the text:
 * Family writes a metric's HELP and TYPE lines, each Sample adds one line after them, and Take
 * hands the whole text over. Each element series carries element, line and description labels. The
 * four daily counter families come from the kCounters table through a member pointer, so each is
 * written by the same loop with the same element filter.
 */
#include "status/status_metrics.h"

#include <cmath>

namespace {

class tMetricWriter {
public:
    void Family(const char* name, const char* type, const char* help)
    {
        fText += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }

    void Sample(const char* name, const QByteArray& labels, double value)
    {
        fText += name;
        if (!labels.isEmpty())
            fText += '{' + labels + '}';
        // Printed in 'g' form with 15 significant digits, so whole counts up to 15 digits print
        // exactly and 1 prints as "1".
        fText += ' ' + QByteArray::number(value, 'g', 15) + '\n';
    }

    // Moves the text out and leaves the writer empty. StatusMetrics calls it once, at the end.
    QByteArray Take() { return std::move(fText); }

private:
    QByteArray fText;
};

QByteArray labelValue(const QString& text)
{
    QByteArray value = text.toUtf8();
    // The backslash is escaped first so the backslashes added for quotes and newlines are not
    // doubled again. For example, a"b becomes a\"b, and a\b becomes a\\b.
    value.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return value;
}

QByteArray elementLabels(const tStatusElement& e)
{
    return "element=\"" + QByteArray::number(e.number) + "\",line=\"" + QByteArray::number(e.line)
        + "\",description=\"" + labelValue(e.description) + '"';
}

double secondsBetween(platform::tDateTime from, platform::tDateTime to)
{
    // Treats the tDateTime difference as days and rounds to whole seconds. For example, a gap of
    // 1/1440 gives 60.
    return std::round((to - from) * 86400);
}

struct CounterFamily {
    const char* name;
    const char* help;
    // A pointer to a member of tDeliveryCounts, read as e.today.*field, so one loop serves all
    // four counter families.
    int64_t tDeliveryCounts::*field;
};

constexpr CounterFamily kCounters[] = {
    {"quorvin_clockings_received_total", "Clockings received from the element today.", &tDeliveryCounts::received},
    {"quorvin_clockings_filed_total", "Clockings the library filed (answered 0) today.", &tDeliveryCounts::filed},
    {"quorvin_clockings_discarded_total", "Clockings the library discarded today.", &tDeliveryCounts::discarded},
    {"quorvin_clockings_failed_total", "Clockings the library did not take today.", &tDeliveryCounts::failed},
};

} // namespace

QByteArray StatusMetrics(const tStatusSnapshot& s)
{
    tMetricWriter out;
    // The gauges for uptime and acquisition carry no labels, since there is one of each per
    // monitor.
    out.Family("quorvin_up_seconds", "gauge", "Seconds since the monitor started.");
    out.Sample("quorvin_up_seconds", {}, secondsBetween(s.startedAt, s.now));
    out.Family("quorvin_acquiring", "gauge", "1 while acquisition runs.");
    out.Sample("quorvin_acquiring", {}, s.acquisition == QLatin1String("running") ? 1 : 0);

    for (const CounterFamily& family : kCounters) {
        out.Family(family.name, "counter", family.help);
        for (const tStatusElement& e : s.elements) {
            // Only terminals, and other elements that received something today, get samples. The
            // unreconciled gauge below uses the same filter, so its series match these.
            if (e.isTerminal || e.today.received > 0)
                out.Sample(family.name, elementLabels(e), double(e.today.*family.field));
        }
    }
    out.Family("quorvin_clockings_unreconciled", "gauge",
               "Clockings received today that the library neither filed nor discarded.");
    for (const tStatusElement& e : s.elements) {
        if (e.isTerminal || e.today.received > 0)
            out.Sample("quorvin_clockings_unreconciled", elementLabels(e), double(e.today.Unreconciled()));
    }
    out.Family("quorvin_element_in_error", "gauge", "1 while the element is in error.");
    for (const tStatusElement& e : s.elements) {
        // Every element except the root, whose parent is -1, gets an in-error sample of 0 or 1.
        if (e.parent >= 0)
            out.Sample("quorvin_element_in_error", elementLabels(e), e.state == tElementState::InError ? 1 : 0);
    }
    out.Family("quorvin_line_stalled", "gauge", "1 while a started line has had no reply for longer than its limit.");
    for (const tStatusElement& e : s.elements) {
        // Only elements whose stalled flag has a value get a sample. CollectStatus gives it a
        // value only for polled lines.
        if (e.stalled)
            out.Sample("quorvin_line_stalled", elementLabels(e), *e.stalled ? 1 : 0);
    }
    out.Family("quorvin_element_error_seconds", "gauge", "Seconds the element has been in error.");
    for (const tStatusElement& e : s.elements) {
        if (e.errorSince > 0)
            out.Sample("quorvin_element_error_seconds", elementLabels(e), secondsBetween(e.errorSince, s.now));
    }
    out.Family("quorvin_terminal_clock_offset_seconds", "gauge",
               "PC minus terminal clock, the smallest over the clockings of the last hour.");
    for (const tStatusElement& e : s.elements) {
        // Elements without a clock estimate get no sample rather than a 0, which would read as a
        // clock that is right.
        if (e.clockOffset)
            out.Sample("quorvin_terminal_clock_offset_seconds", elementLabels(e), double(*e.clockOffset));
    }
    if (s.spool) {
        out.Family("quorvin_spool_depth", "gauge", "Rows the database forwarder has not sent yet.");
        out.Sample("quorvin_spool_depth", {}, double(s.spool->depth));
        out.Family("quorvin_spool_oldest_unsent_seconds", "gauge", "Age of the oldest row not sent yet; 0 when none.");
        // An oldestUnsent of 0 means nothing is waiting, so the age is 0 rather than a span
        // measured from 0.
        out.Sample("quorvin_spool_oldest_unsent_seconds", {},
                   s.spool->oldestUnsent > 0 ? secondsBetween(s.spool->oldestUnsent, s.now) : 0);
        out.Family("quorvin_spool_link_up", "gauge", "1 while the forwarder reaches its database.");
        out.Sample("quorvin_spool_link_up", {}, s.spool->link == tSpoolFigures::Link::Up ? 1 : 0);
    }
    return out.Take();
}
