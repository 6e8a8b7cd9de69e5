/*
 * Builds a tStatusSnapshot from the element tree, the delivery counters and the clock estimates.
 * CollectStatus walks the tree once through ForEach and makes one row per element: its state from
 * stateOf, its counts for today and yesterday, and its clock estimate. It also adds each element's
 * per-minute receipts to the chart of the line found by lineOf, merged by addChart. Null counters
 * or clocks leave those parts empty, and a null root leaves only the header figures.
 */
#include "status/status_snapshot.h"

#include "engine/polled_line.h"
#include "model/element.h"

#include <algorithm>

namespace {

std::optional<bool> stalledOf(const tElement& element)
{
    // Only tPolledLine elements have a stalled flag. For every other element the result is empty,
    // and the metrics then write no stalled sample.
    if (const auto* line = dynamic_cast<const tPolledLine*>(&element))
        return line->Stalled();
    return std::nullopt;
}

tElementState stateOf(const tElement& element, bool acquiring)
{
    // The order of the tests sets which state wins: disabled over stalled, stalled over in error,
    // in error over busy. For example, a disabled line that is also stalled shows as disabled.
    if (!element.EnabledInTree())
        return tElementState::Disabled;
    // A line silent past its limit says more than "in error": nothing has
    // come back for a while, whatever its terminals report.
    if (stalledOf(element).value_or(false))
        return tElementState::Stalled;
    if (element.InError())
        return tElementState::InError;
    if (element.fBusy)
        return tElementState::Busy;
    // acquiring is the caller's check that the acquisition text is "running". Any other text gives
    // Idle.
    return acquiring ? tElementState::Polling : tElementState::Idle;
}

// The line an element's clockings travel on: the nearest line above it, or
// for devices reached on their own the branch of the root they hang from.
const tElement* lineOf(const tElement* element)
{
    // The element itself counts, so a line is its own line.
    for (const tElement* e = element; e; e = e->fParent) {
        if (e->IsLine())
            return e;
    }
    // With no line above it, the element climbs to the ancestor just below the root. For root > A
    // > B, both A and B give A.
    const tElement* branch = element;
    while (branch->fParent && branch->fParent->fParent)
        branch = branch->fParent;
    return branch;
}

void addChart(std::vector<tStatusLineChart>& lines, const tElement& line, const std::vector<int>& perMinute)
{
    auto it = std::find_if(lines.begin(), lines.end(),
                           [&line](const tStatusLineChart& chart) { return chart.number == line.fId; });
    if (it == lines.end()) {
        // A new chart starts at zeros with the length of the first series added to it. Later
        // series are cut to that length, or leave its tail alone when shorter.
        lines.push_back({line.fId, line.fDescr, std::vector<int>(perMinute.size(), 0)});
        // push_back may have moved the elements, so the iterator is taken again from the new end.
        it = lines.end() - 1;
    }
    for (std::size_t i = 0; i < perMinute.size() && i < it->perMinute.size(); ++i)
        it->perMinute[i] += perMinute[i];
}

} // namespace

QString ElementStateName(tElementState state)
{
    switch (state) {
    case tElementState::Polling:
        return QStringLiteral("polling");
    case tElementState::Idle:
        return QStringLiteral("idle");
    case tElementState::Busy:
        return QStringLiteral("busy");
    case tElementState::InError:
        return QStringLiteral("error");
    case tElementState::Stalled:
        return QStringLiteral("stalled");
    case tElementState::Disabled:
        return QStringLiteral("disabled");
    }
    // Reached only by a value outside the listed states, which gets an empty name.
    return {};
}

tStatusSnapshot CollectStatus(tElement* root, tDeliveryCounters* counters, tClockWatch* clocks,
                              const QString& acquisition, platform::tDateTime startedAt,
                              std::optional<tSpoolFigures> spool)
{
    tStatusSnapshot s;
    s.now = platform::Clock::Now();
    s.startedAt = startedAt;
    s.acquisition = acquisition;
    s.spool = std::move(spool);
    tDeliveryDay today;
    tDeliveryDay yesterday;
    std::map<int32_t, std::vector<int>> perMinute;
    // Without counters, today and yesterday keep their defaults and no charts are built.
    if (counters) {
        today = counters->Today();
        yesterday = counters->Yesterday();
        perMinute = counters->ReceivedPerMinute();
    }
    const std::map<int32_t, tClockWatch::tEstimate> clockOffsets
        = clocks ? clocks->Estimates() : std::map<int32_t, tClockWatch::tEstimate>{};
    s.day = today.day;
    s.yesterday = yesterday.day;
    if (!root)
        return s;
    // Only the acquisition text "running" counts as acquiring.
    const bool acquiring = acquisition == QLatin1String("running");
    root->ForEach([&](tElement* e) {
        tStatusElement row;
        row.number = e->fId;
        row.parent = e->fParent ? e->fParent->fId : -1;
        // depth counts the ancestors: 0 for the root and 1 for its children. The page indents by
        // depth - 1.
        for (const tElement* p = e->fParent; p; p = p->fParent)
            ++row.depth;
        row.description = e->fDescr;
        row.kind = e->fKind;
        row.isLine = e->IsLine();
        row.isTerminal = e->IsTerminal();
        row.state = stateOf(*e, acquiring);
        row.stalled = stalledOf(*e);
        row.errorSince = e->ErrorSince();
        // Elements with no counts for the day keep the defaults of tDeliveryCounts.
        if (const auto it = today.elements.find(e->fId); it != today.elements.end())
            row.today = it->second;
        if (const auto it = yesterday.elements.find(e->fId); it != yesterday.elements.end())
            row.yesterday = it->second;
        if (const auto it = clockOffsets.find(e->fId); it != clockOffsets.end()) {
            row.clockOffset = it->second.offsetSeconds;
            row.clockPastLimit = it->second.pastLimit;
        }
        // The root has no line, so it gets -1 and no chart. For every other element lineOf returns
        // an element.
        const tElement* line = e->fParent ? lineOf(e) : nullptr;
        row.line = line ? line->fId : -1;
        s.elements.push_back(std::move(row));
        // Several terminals on one line add into a single chart, summed minute by minute.
        if (const auto it = perMinute.find(e->fId); it != perMinute.end() && line)
            addChart(s.lines, *line, it->second);
    });
    return s;
}
