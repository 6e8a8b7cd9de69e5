#include "status/status_page.h"

#include "config/messages.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The catalogue keys the page's script shows, under the names it uses.
constexpr const char* kLabels[][2] = {
    {"title", "StatusTitle"},           {"acquisition", "StatusAcquisition"},
    {"uptime", "StatusUptime"},         {"updated", "StatusUpdated"},
    {"element", "StatusElement"},       {"state", "StatusState"},
    {"received", "StatusReceived"},     {"filed", "StatusFiled"},
    {"discarded", "StatusDiscarded"},   {"failed", "StatusFailed"},
    {"difference", "StatusDifference"}, {"lastClocking", "StatusLastClocking"},
    {"since", "StatusSince"},           {"chart", "StatusChart"},
    {"today", "StatusToday"},           {"yesterday", "StatusYesterday"},
    {"spool", "StatusSpool"},           {"spoolDepth", "StatusSpoolDepth"},
    {"spoolOldest", "StatusSpoolOldest"}, {"spoolLink", "StatusSpoolLink"},
    {"unreachable", "StatusUnreachable"}, {"polling", "StatusPolling"},
    {"idle", "StatusIdle"},             {"busy", "StatusBusy"},
    {"error", "StatusInError"},         {"stalled", "StatusStalled"},
    {"disabled", "StatusNotEnabled"},
    {"running", "StatusRunning"},       {"stopping", "StatusStopping"},
    {"stopped", "StatusStopped"},       {"clock", "StatusClock"},
    {"clockHint", "StatusClockHint"},   {"clockOk", "StatusClockOk"},
    {"clockMinutes", "StatusClockMinutes"}, {"clockSeconds", "StatusClockSeconds"},
};

// The script writes every text with textContent, never as markup, so names
// from the installation cannot inject anything.
constexpr const char* kPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>Quorvin</title>
<style>
body{font-family:sans-serif;margin:1.2em;color:#222;background:#fafafa}
h1{font-size:1.3em;margin:0 0 .4em}
#summary span{margin-right:1.5em}
#alert{color:#fff;background:#b00;padding:.3em .6em;display:none}
table{border-collapse:collapse;margin:.8em 0;background:#fff}
th,td{border:1px solid #ccc;padding:.2em .6em;text-align:left}
td.n{text-align:right;font-variant-numeric:tabular-nums}
tr.line td{background:#eef;font-weight:bold}
td.state-error,td.state-stalled{color:#b00;font-weight:bold}
td.state-disabled{color:#a0a}
td.state-busy{color:#a60}
td.state-polling{color:#070}
td.diff.nonzero,td.clock.past{background:#fdd;color:#b00;font-weight:bold}
.chart{margin:.4em 0 1em}
.chart svg{background:#fff;border:1px solid #ccc}
</style></head>
<body>
<h1 id="title"></h1>
<div id="alert"></div>
<div id="summary"><span id="acquisition"></span><span id="uptime"></span><span id="updated"></span></div>
<table id="tree"><thead><tr></tr></thead><tbody></tbody></table>
<div id="spool"></div>
<h2 id="chartTitle" style="font-size:1.1em"></h2>
<div id="charts"></div>
<script>
"use strict";
const L = /*LABELS*/;
const columns = ["element","state","received","filed","discarded","failed","difference","lastClocking","clock"];
function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
}
function clock(iso) { return iso ? iso.replace("T", " ") : ""; }
function duration(s) {
  const d = Math.floor(s / 86400), h = Math.floor(s % 86400 / 3600), m = Math.floor(s % 3600 / 60);
  return (d ? d + "d " : "") + h + "h " + String(m).padStart(2, "0") + "m";
}
// The estimate is only good to a minute: under a minute reads as right.
function clockOffset(e) {
  const s = e.clockOffsetSeconds;
  if (!e.terminal || s === null || s === undefined) return "";
  if (!e.clockPastLimit && Math.abs(s) < 60) return L.clockOk;
  const sign = s > 0 ? "+" : "\u2212", m = Math.round(Math.abs(s) / 60);
  return sign + (m ? m + " " + L.clockMinutes : Math.abs(s) + " " + L.clockSeconds);
}
function svg(tag, attrs) {
  const e = document.createElementNS("http://www.w3.org/2000/svg", tag);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  return e;
}
function chart(line, minutes) {
  const w = 720, h = 120, top = Math.max(1, ...line.perMinute);
  const box = el("div", null, "chart");
  box.appendChild(el("div", line.number + " " + line.description));
  const s = svg("svg", {width: w, height: h + 16, viewBox: "0 0 " + w + " " + (h + 16), "data-line": line.number});
  const step = w / minutes;
  line.perMinute.forEach((n, i) => {
    if (!n) return;
    const bh = n / top * (h - 4);
    s.appendChild(svg("rect", {x: (i * step).toFixed(1), y: (h - bh).toFixed(1),
      width: Math.max(1, step - 0.5).toFixed(1), height: bh.toFixed(1), fill: "#36c"}));
  });
  s.appendChild(svg("line", {x1: 0, y1: h, x2: w, y2: h, stroke: "#888"}));
  const lbl = svg("text", {x: 2, y: h + 13, "font-size": 11, fill: "#555"});
  lbl.textContent = "-" + Math.round(minutes / 60) + "h";
  s.appendChild(lbl);
  const max = svg("text", {x: w - 2, y: 11, "font-size": 11, fill: "#555", "text-anchor": "end"});
  max.textContent = String(top);
  s.appendChild(max);
  box.appendChild(s);
  return box;
}
function render(data) {
  document.getElementById("alert").style.display = "none";
  document.getElementById("acquisition").textContent =
    L.acquisition + ": " + (L[data.acquisition === "idle" ? "stopped" : data.acquisition] || data.acquisition);
  document.getElementById("uptime").textContent = L.uptime + ": " + duration(data.uptimeSeconds);
  document.getElementById("updated").textContent = L.updated + ": " + clock(data.generated);
  const head = document.querySelector("#tree thead tr");
  head.replaceChildren(...columns.map(c => el("th", L[c])));
  head.lastChild.title = L.clockHint;
  const rows = [];
  for (const e of data.elements) {
    if (e.parent < 0) continue;
    const tr = el("tr", null, e.terminal ? "terminal" : (e.line ? "line" : "device"));
    tr.dataset.element = e.number;
    const name = el("td", e.number + " " + e.description + " (" + e.kind + ")");
    name.style.paddingLeft = (0.6 + 1.2 * (e.depth - 1)) + "em";
    tr.appendChild(name);
    const st = el("td", L[e.state] || e.state, "state state-" + e.state);
    if (e.errorSince) st.textContent += " " + L.since + " " + clock(e.errorSince);
    tr.appendChild(st);
    // A line's cells add up its terminals'.
    const t = e.terminal ? e.today : data.elements.filter(x => x.terminal && x.lineNumber === e.number)
      .reduce((sum, x) => { for (const k of ["received","filed","discarded","failed","difference"]) sum[k] += x.today[k];
        return sum; }, {received: 0, filed: 0, discarded: 0, failed: 0, difference: 0, lastClocking: null});
    for (const k of ["received","filed","discarded","failed"]) tr.appendChild(el("td", t[k], "n " + k));
    tr.appendChild(el("td", t.difference, "n diff" + (t.difference ? " nonzero" : "")));
    tr.appendChild(el("td", clock(t.lastClocking), "last"));
    tr.appendChild(el("td", clockOffset(e), "clock" + (e.clockPastLimit ? " past" : "")));
    tr.title = L.yesterday + ": " + e.yesterday.received + " / " + e.yesterday.filed + " / " +
      e.yesterday.discarded + " / " + e.yesterday.failed;
    rows.push(tr);
  }
  document.querySelector("#tree tbody").replaceChildren(...rows);
  const spool = document.getElementById("spool");
  spool.replaceChildren();
  if (data.spool) {
    spool.appendChild(el("h2", L.spool));
    spool.lastChild.style.fontSize = "1.1em";
    const s = data.spool;
    for (const [k, v] of [["spoolDepth", s.depth], ["spoolOldest", clock(s.oldestUnsent)], ["spoolLink", s.link]])
      spool.appendChild(el("div", L[k] + ": " + v, "spool-" + k));
  }
  document.getElementById("chartTitle").textContent = L.chart;
  document.getElementById("charts").replaceChildren(...data.lines.map(l => chart(l, data.chartMinutes)));
  document.body.dataset.refreshed = String(Number(document.body.dataset.refreshed || 0) + 1);
}
function refresh() {
  fetch("/status.json", {cache: "no-store"}).then(r => r.json()).then(render).catch(() => {
    const a = document.getElementById("alert");
    a.textContent = L.unreachable;
    a.style.display = "block";
  }).finally(() => setTimeout(refresh, 5000));
}
document.title = L.title;
document.getElementById("title").textContent = L.title;
refresh();
</script>
</body></html>
)HTML";

} // namespace

// Builds the page again on each call, so the catalogue texts are read on every request for "/".
// kLabels pairs each name the script uses with a catalogue key; for example, L.received holds
// Msg("StatusReceived").
QByteArray StatusPage()
{
    // Each value is the catalogue text from Msg. For a state with no label, the script falls back
    // to the raw name through L[e.state] || e.state.
    QJsonObject labels;
    // Each name in kLabels occurs once, so no entry overwrites another in the object. The state
    // names match the texts ElementStateName writes, so L[e.state] finds them. The script shows
    // acquisition "idle" with L.stopped, and "running" and "stopping" under their own names.
    for (const auto& [name, key] : kLabels)
        labels.insert(QLatin1String(name), Msg(QString::fromLatin1(key)));
    // The script in this copy scales each chart to its busiest minute, with at least 1 as the top.
    // Its 720 pixels are spread over chartMinutes, so 1440 minutes give a step of 0.5 and bars
    // drawn 1 pixel wide.
    QByteArray page(kPage);
    // "</" inside the script would end it early whatever the catalogue says.
    QByteArray json = QJsonDocument(labels).toJson(QJsonDocument::Compact);
    // An escaped slash reads as a plain slash in JavaScript, so the labels keep their values while
    // "</script>" can never appear in the page. For example, a text a</b is embedded as a<\/b.
    json.replace("</", "<\\/");
    // The placeholder stands where the script expects an expression, in const L = ..., so the
    // compact JSON object becomes an object literal. The placeholder occurs once in kPage.
    page.replace("/*LABELS*/", json);
    // Served as text/html by AnswerStatusRequest. The script reads the keys StatusJson writes,
    // such as uptimeSeconds, chartMinutes and lineNumber, so renaming a JSON key needs the same
    // change in the script.
    return page;
}
